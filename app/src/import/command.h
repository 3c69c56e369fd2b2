// The import command as the IPC dispatcher calls it: import_source reads a
// file or folder the user chose with import::read and writes it as a new
// module file into the data folder's modules tree. The dispatcher reads the
// `path` argument (a missing or non-text one fails the call with its own
// argument error before anything here runs), runs the command on the
// blocking pool, one job per call, and answers the value or the error's
// text. The command sends no event: the shell's periodic module scan lists
// the new module.
#pragma once

#include <filesystem>
#include <string_view>

#include "error/error.h"
#include "json/json.h"

namespace import {

// The answer when nothing can be found at the path.
inline constexpr std::string_view source_not_found =
    "Source file or folder was not found. Check the path and try again.";
// The outer sentence of a failed write.
inline constexpr std::string_view save_failed = "Could not save the imported book";

// Imports the source at `path` into (data folder)/modules/(kind's
// folder)/(id)-(32 hexadecimal digits).(kind): the id import::read gave, a
// hyphen and a new random UUID without its hyphens, so that every import
// makes a new module file, even of the same source. Answers {"path": the
// module file (invalid UTF-8 shown as U+FFFD), "title": the module's title,
// "warnings": the import's warnings in order}.
//
// Fails with source_not_found when the path cannot be looked up (symbolic
// links followed); with the import's whole error chain when the source
// cannot be read; with save_failed around the write's error chain when the
// module cannot be written (nothing is left behind: the writer removes its
// temporary file). Calls share nothing and may run at once.
[[nodiscard]] Result<Json> import_source(const std::filesystem::path& data_folder,
                                         std::string_view path);

}  // namespace import
