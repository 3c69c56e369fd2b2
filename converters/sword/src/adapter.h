// The mapping of a SWORD module as read onto the program's own module: its
// kind, metadata, provenance and licence lines, and every record placed as a
// verse, a commentary range, a keyed entry (dictionary, lexicon, devotional,
// general book, introduction or textual variant) or a map picture, with its
// markup converted to stored markup. Problems that do not stop the mapping
// become the module's warnings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "module/module.h"
#include "module/writer.h"
#include "reader.h"
#include "reference/verse_ref.h"
#include "rich.h"

namespace orvane_sword::adapter {

// Builds the engine module for `module`, with `id` as its id (else the
// section name in ASCII lower case). Reads manifest.json from the folder
// above the module library for the download's provenance, and the map
// pictures of a map module. Fails with the first problem's sentence, among
// them "Locked, not opened", "Missing source manifest directory", "Source
// manifest.json is required alongside the module directory: {}", "Module is
// absent from source manifest", "Missing source checksum", "Invalid source
// checksum", "Missing source archive filename", the verse-key sentences of
// `reference`, "Map picture must be a local module file", "Missing map
// folder" and "No supported map pictures in this module" (after
// check_verses). The verses' markup is not checked here: module::write checks
// every text it stores, and only when it fails need check_verses say which
// verse was at fault.
[[nodiscard]] Result<::module::Module> build(const Module& module,
                                             const std::optional<std::string>& id);

// build(module, id), with the plain line of each verse that the conversion
// made with its markup, for module::write_produced: every text rich::convert
// writes is stored markup.
struct Built {
  ::module::Module module;
  ::module::ProducedVerses produced;
};
[[nodiscard]] Result<Built> build_produced(const Module& module,
                                           const std::optional<std::string>& id);

// Fails with "{VerseRef debug form}: {validator's sentence}" for the first
// verse of `module` whose markup the validator refuses.
[[nodiscard]] Result<void> check_verses(const ::module::Module& module);

// One markup text for a converted record: its headings as h elements, then
// its text with each note anchor replaced by the note with its body.
std::string inlined(const rich::Converted& converted);

// The verse a SWORD verse key names ("I Samuel 3:10"): the book name is
// everything before the last space. Fails with "Invalid source reference:
// {key}" (no space), "Missing verse" (no ":" after the last space), "Unknown
// source book: {name}", "Invalid chapter" or "Invalid verse" (not an
// unsigned 32-bit decimal with an optional "+").
[[nodiscard]] Result<::reference::VerseRef> reference(std::string_view key);

// The debug form of a verse reference used in messages:
// VerseRef { book: "GEN", chapter: 1, verse: 1, part: "" }
std::string debug_text(const ::reference::VerseRef& verse);

// `text` in double quotes, with a backslash before a double quote or a
// backslash and escapes for control characters (\n, \r, \t, \0, \u{…}).
std::string string_literal(std::string_view text);

}  // namespace orvane_sword::adapter
