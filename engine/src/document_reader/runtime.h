// The reader's run-time folder: the libraries the reader child loads to read
// PDF documents and recognise text in pictures, and the recognition
// languages' data (tessdata). It lies beside the program: reader-runtime
// in the program's folder, else ../lib/tavrell-orvane/reader-runtime.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace document_reader {

inline constexpr std::string_view runtime_missing =
    "Bundled document reader is missing; reinstall Tavrell Orvane";

// The first candidate folder, relative to the running program's folder,
// whose tessdata/eng.traineddata is a regular file (English is required in
// every installation). Fails with the system's error when the program's
// own path cannot be read, "Missing executable folder", or runtime_missing.
[[nodiscard]] Result<std::filesystem::path> runtime();

// The recognition languages, in their fixed order, whose data file is a
// regular file in `runtime`/tessdata ("script/Hebrew" in its script
// folder).
std::vector<std::string> installed_languages(const std::filesystem::path& runtime);

}  // namespace document_reader
