// Module files for browser tests: a test describes a module as JSON and the
// host writes it with the engine's own module writer, into the modules
// folder of the host's data folder, as an installed module.
//
// The JSON form (members not listed are refused, so a misspelt key shows):
//   {"metadata": {"id", "kind", "title", and optionally "short_name",
//                 "language", "direction", "versification", "licence",
//                 "source", "content_version", "imported_at", "machine_read"},
//    "books":      [{"code", "name"}],   optional: else each verse's book,
//                                        named by its code, in verse order
//    "verses":     [{"book", "chapter", "verse", optionally "part",
//                    "end_verse" (default: verse), "markup", "paragraph",
//                    "headings": [markup], "notes": [{marker, kind, markup}]}],
//    "entries":    [{"key", "markup", optionally "sort_key" (default: key),
//                    "strong"}],
//    "commentary": [{"start": {book, chapter, verse}, "end": {...}, "markup"}],
//    "resources":  [resource JSON form],
//    "warnings":   [text]}
// Metadata the JSON leaves out takes Metadata::make's defaults.
#pragma once

#include <filesystem>

#include "error/error.h"
#include "json/json.h"
#include "module/module.h"

namespace test_host {

// Reads a module from its JSON form. Fails with one sentence naming the
// first member that cannot be read.
[[nodiscard]] Result<module::Module> module_from_json(const Json& value);

// Reads the JSON form and writes the module under `modules_root` (the
// modules folder of a data folder); answers the written file's path.
[[nodiscard]] Result<std::filesystem::path> write_module(
    const std::filesystem::path& modules_root, const Json& value);

}  // namespace test_host
