// Services shared by the readers of other Bible programs' SQLite databases
// (MySword, theWord, e-Sword) and of the verse tags that theWord and MySword
// texts share. Each runs on the caller's thread; a connection opened here
// belongs to its caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "markup/note.h"
#include "module/module.h"
#include "sqlite/database.h"

namespace import {

// The sentences of the shared helpers.
inline constexpr std::string_view invalid_book_number = "Invalid source book number";
inline constexpr std::string_view unknown_book_number = "Unknown source book number";
inline constexpr std::string_view missing_source_text = "Missing source text";
inline constexpr std::string_view source_text_not_unicode =
    "Source text is not valid Unicode";

namespace mysword {

// Opens an outside database read-only and restricted (sqlite::open_restricted)
// and refuses it with "Locked, not opened" when its schema names anything
// "sqliteplus_license" in any letter case (a table, index or view).
[[nodiscard]] Result<sqlite::Connection> open(const std::filesystem::path& path);

// The names of the columns of the table `table` in table order; empty when
// there is no such table (or view). `table` is a fixed name of the caller.
[[nodiscard]] Result<std::vector<std::string>> columns(sqlite::Connection& connection,
                                                       std::string_view table);

// Whether the database holds a table (not a view) of exactly this name,
// compared as SQLite compares names, ignoring ASCII case. A view is never
// read as a table: its query may not end.
[[nodiscard]] Result<bool> has_table(sqlite::Connection& connection,
                                     std::string_view table);

// One cell of the current row as text: text must be valid UTF-8 ("Source
// text is not valid Unicode", with where the bad bytes start), a blob is
// "Locked, not opened", anything else "Missing source text"; a column past
// the row's last is the database layer's error.
[[nodiscard]] Result<std::string> text(const sqlite::Statement& row, int column);

// The book code of a 1-based book number in the fixed order of the 92
// books: 0 is "Invalid source book number", above 92 "Unknown source book
// number".
[[nodiscard]] Result<std::string_view> book(std::uint64_t number);

// The code of a 1-based book number, or none for 0 or above 92.
std::optional<std::string_view> book_code(std::uint64_t number);

}  // namespace mysword

namespace theword {

// The verse tags shared by theWord and MySword into stored markup: <FI> and
// <Fi> italic, <FR> and <Fr> words of Jesus (a `red` element, nested with
// the others as markup::html nests its elements), <FO> and <Fo> bold, <CM>
// and <CL> line breaks, each written exactly so; a note between <RF> and
// <Rf> becomes a footnote (marker "+") anchored where it stood, never verse
// text. Every other tag is dropped and its text kept. Never fails.
// Requires: `verse` is valid UTF-8.
markup::Text inline_tags(std::string_view verse);

}  // namespace theword

// The markup of an RTF text with the bodies of its notes appended after it,
// in order, with nothing between them (their markers and kinds dropped).
// Never fails. Requires: `rtf` is valid UTF-8.
std::string rich_with_notes(std::string_view rtf);

}  // namespace import
