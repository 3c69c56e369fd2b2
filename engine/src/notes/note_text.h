// The text a search of notes looks at (title, folder, html, label, and
// whether the note is deleted), read straight from a stored body without
// building the rest of the note: a search over a large collection would
// otherwise spend nearly all its time reading editor documents it never
// looks at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "notes/item.h"

namespace notes {

// The searched fields of one note. The views point into the body read or
// into the scanner or note they came from.
struct NoteText {
  std::string_view title;
  std::string_view folder;
  std::string_view html;
  std::string_view label;
  bool deleted = false;
};

// The searched fields of a note read in full.
NoteText note_text_of(const Item& item);

// Reads NoteText from a body in the store's own compact form: the thirteen
// keys in the order body_text writes them, no white space between tokens,
// strings valid UTF-8 with escapes decoded as JSON defines them. The
// passage and document values are passed over by matching brackets outside
// strings. Any other text gives nothing and is left to the general reader
// (item_from_text). On a body the general reader reads, an answer holds
// exactly the fields it reads; a body the scanner takes may still be one
// the general reader refuses (a document that is not JSON, say), so a
// caller keeping a note reads it in full.
class NoteTextScanner {
 public:
  // The fields of `body`, valid until the next scan and while `body` lives.
  std::optional<NoteText> scan(std::string_view body);

 private:
  bool literal(std::string_view expected);
  bool string(std::string_view& out, std::string& decoded);
  bool skip_string();
  bool skip_value();
  bool number();

  std::string_view text_;
  std::size_t at_ = 0;
  // Fields that held escapes, decoded; reused from note to note.
  std::string title_, folder_, html_, label_, other_;
};

}  // namespace notes
