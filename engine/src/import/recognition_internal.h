// How import::read tells what a source file is: by its extension, then by
// its head (its first 64 KiB). Kept apart from the reading so that each
// rule can be tested by itself.
#pragma once

#include <optional>
#include <string_view>

namespace import {

// The kinds of source file the entry tells apart, each read by one importer.
enum class Format {
  TheWord,        // ".ot", ".nt", ".ont", ".twm"
  LockedTheWord,  // ".otx", ".ntx", ".ontx": refused unread
  MySword,        // ".mybible"
  ESword,         // any other SQLite database
  Zefania,        // Zefania XML, by its head
  Unbound,        // a head holding "#columns"
  Text,           // anything else: OSIS or USFM when it is Unicode text
};

// The format of a file whose name has the extension `extension` (the bytes
// after its last dot; none without one) and which begins with `head`. The
// extension is compared in ASCII lower case; one that is not UTF-8 counts as
// none. Then the head decides, the first rule that matches winning: a SQLite
// database, Zefania XML, "#columns" anywhere in it; else Text.
Format recognise(std::optional<std::string_view> extension, std::string_view head);

// Whether `head` begins as a SQLite database does.
bool is_sqlite(std::string_view head);

}  // namespace import
