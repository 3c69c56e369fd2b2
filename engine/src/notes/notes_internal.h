// What the parts of the notes store share: the checks every stored note
// passes, and the one statement shape that writes a row with the summary
// SQLite computes from its body.
#pragma once

#include <string>
#include <string_view>

#include "error/error.h"
#include "notes/item.h"

namespace notes {

// One note's body as a backup holds it.
struct Body {
  std::string text;
  bool stored = false;  // the store holds this very text under the same id
};

// Writes a row, replacing one of the same id; ?1 id, ?2 revision, ?3 body.
inline constexpr std::string_view replace_row =
    "INSERT OR REPLACE INTO items(id,revision,body,summary) "
    "VALUES(?1,?2,?3,json_remove(?3,'$.html','$.document'))";

// Writes a row unless one of the same id exists; same parameters.
inline constexpr std::string_view insert_new_row =
    "INSERT OR IGNORE INTO items(id,revision,body,summary) "
    "VALUES(?1,?2,?3,json_remove(?3,'$.html','$.document'))";

// The checks a note passes before it is stored, in their order: "Invalid
// note identity", "Unknown note kind", "Invalid editor document" (also for a
// document nested too deep to be read back), "Note is too large" (html or
// the document's compact text over its limit). The html is measured as
// given, before it is cleaned.
[[nodiscard]] Result<void> check_record(const Item& item);

}  // namespace notes
