// What a module is: its Metadata record, the nine module kinds and the
// folder each kind lives in under a modules root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/json.h"

namespace module {

// The version text of the program that writes module files.
inline constexpr std::string_view importer_version = "1.0.4";

// The licence of a module whose source states none.
inline constexpr std::string_view default_licence =
    "Not specified by source; personal use only";

// The longest text of any metadata field, and of a book's name: metadata
// goes to the interface in every catalogue, so one crafted file must not
// make every catalogue huge.
inline constexpr std::size_t max_metadata_text_bytes = 65536;
inline constexpr std::string_view metadata_text_too_long =
    "Module metadata text exceeds the limit of 64 KiB";

struct Metadata {
  std::string id;     // "a"–"z", "0"–"9" and "-"; also the file's name
  std::string kind;   // one of the nine kinds; also the file's extension
  std::string title;  // never empty or only white space
  std::string short_name;
  std::string language;       // subtags of 1 to 8 ASCII letters or digits, "-" between
  std::string direction;      // "ltr" or "rtl"
  std::string versification;  // a numbering scheme name, "org" for example
  std::string licence;
  std::string source;  // download provenance lines are appended to it
  std::string content_version;
  std::uint64_t imported_at = 0;  // seconds since 1970-01-01 00:00 UTC
  std::string importer_version;
  bool machine_read = false;  // text read by recognition from a document

  // A Metadata with that id, kind and title and the defaults for the rest:
  // the title as short name, language "und", direction "ltr", numbering
  // "org", default_licence, no source, content version "1", the current
  // time (0 before 1970), this program's importer_version, not machine-read.
  static Metadata make(std::string_view id, std::string_view kind,
                       std::string_view title);

  // The rules every stored module obeys, checked in this order; the first
  // broken one fails with its sentence:
  //   "Module id must contain lowercase letters, digits and hyphens",
  //   "Unknown module kind: {kind}", "Module title is required",
  //   "Invalid module direction", "Invalid language tag",
  //   metadata_text_too_long (a text field over max_metadata_text_bytes).
  [[nodiscard]] Result<void> validate() const;

  bool operator==(const Metadata&) const = default;
};

// The folder of a module kind under a modules root ("bible" → "bibles"),
// compared exactly; any other text fails with "Unknown module kind: {kind}".
[[nodiscard]] Result<std::string_view> folder(std::string_view kind);

// The JSON form: the thirteen fields as members in declaration order.
Json to_json(const Metadata& metadata);

}  // namespace module
