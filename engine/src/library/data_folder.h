// The program's data folder: the tree of module folders it keeps there.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "error/error.h"

namespace library {

// The folders of a modules root, in the order they are created and scanned.
// A scan visits every one but "notes", where the notes database lives.
// Fixed data, never changed.
inline constexpr std::array<std::string_view, 13> kind_folders = {
    "bibles",        "commentaries", "dictionaries", "lexicons",  "cross-references",
    "topics",        "books",        "devotionals",  "harmonies", "maps",
    "reading-plans", "library",      "notes"};

// The folder of `kind_folders` that a scan never visits.
inline constexpr std::string_view notes_folder = "notes";

}  // namespace library

namespace orvane_engine {

// Creates (data_folder)/modules/(each of library::kind_folders), in that
// order, with every missing parent and mode 0777 before the process's
// file-creation mask, and clears each of the temporary module files that
// killed writers left in it (module::write). Folders that exist already are
// no error. The first
// failure is returned as the system's error ("Permission denied (os error
// 13)") and the folders after it are not attempted.
[[nodiscard]] Result<void> initialize(const std::filesystem::path& data_folder);

}  // namespace orvane_engine
