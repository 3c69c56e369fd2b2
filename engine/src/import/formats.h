// The importers that import::read hands a recognised source to, one per
// format, each in a file of its own beside this one.
//
// Every importer receives the module under construction, already holding
// the default metadata, and either the source's path or its whole text. It
// appends books, verses, entries, commentary ranges, resources and warnings
// (through import::warn), may replace the metadata's kind, title, short
// name, language, direction, versification, licence and content version,
// appends the name of its format to the source, and answers success or one
// error. The first error ends the import and the module is discarded.
//
// Each runs on the caller's thread and touches nothing but its source and
// the module it is given.
#pragma once

#include <filesystem>
#include <string_view>

#include "error/error.h"
#include "markup/note.h"
#include "module/module.h"

namespace import {

// e-Sword databases: Bibles, commentaries, dictionaries, topics,
// devotionals, map collections and harmonies. `as_bible` reads a topics
// file that holds the book of Jubilees as a Bible.
[[nodiscard]] Result<void> esword(const std::filesystem::path& path,
                                  module::Module& module, bool as_bible);

namespace mysword {
// MySword databases (".mybible").
[[nodiscard]] Result<void> read(const std::filesystem::path& path,
                                module::Module& module);
}  // namespace mysword

namespace theword {
// theWord text Bibles (".ot", ".nt", ".ont") and modules (".twm").
[[nodiscard]] Result<void> read(const std::filesystem::path& path,
                                module::Module& module);
}  // namespace theword

namespace zefania {
// Whether a file's head (its first 64 KiB) is a Zefania XML Bible.
bool is_zefania(std::string_view head);
// Zefania XML Bibles, read as a stream in their declared encoding.
[[nodiscard]] Result<void> read(const std::filesystem::path& path,
                                module::Module& module);
}  // namespace zefania

// OSIS XML Bibles, given as the whole text (valid UTF-8).
[[nodiscard]] Result<void> osis(std::string_view text, module::Module& module);

namespace unbound {
// Unbound Bible tables (tab-separated, with a "#columns" line).
[[nodiscard]] Result<void> read(const std::filesystem::path& path,
                                module::Module& module);
}  // namespace unbound

// One USFM book, given as the whole text of its file (valid UTF-8): its
// book, one verse per verse marker with its notes, and the headings before
// verses. A text without chapter or verse markers adds nothing. Fails with
// "Missing book identity" (no "\id" followed by three capitals or digits),
// "Verse precedes chapter", the number reader's sentences for a bad chapter
// or verse number, "Unclosed source marker" and "Nested source notes are
// unsupported".
// Requires: `text` is valid UTF-8.
[[nodiscard]] Result<void> usfm(std::string_view text, module::Module& module);

// The marked-up text of one USFM verse, heading, note body or word as
// stored markup, with the notes met in it. Character styles become b, i,
// sc, red and foreign elements, line and paragraph breaks l and p, "\f",
// "\fe" and "\x" notes, "\w" words with their Strong's numbers, lemma and
// morphology, and "\fig" its caption; other markers are dropped and their
// text kept. Strong's numbers that are not G or H and digits are left out;
// `dropped_strong`, when given and still empty, receives the first.
// Requires: `text` is valid UTF-8.
[[nodiscard]] Result<markup::Text> usfm_inline(std::string_view text,
                                               std::string* dropped_strong = nullptr);

}  // namespace import
