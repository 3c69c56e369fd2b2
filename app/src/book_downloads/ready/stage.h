// Staging a module file downloaded from the program's own library: it
// needs no conversion, only a copy where the installation expects a
// finished module, and a line in its metadata saying where it came from:
//   "{source}; {url}; module format revision {version, or "not stated"};
//    downloaded at Unix time {seconds}; sha256={digest}"
// (one line, fields joined by "; ").
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "book_downloads/records.h"
#include "error/error.h"

namespace book_downloads::ready {

// The provenance line of `book`, downloaded at `seconds` with `digest`.
std::string provenance(const Book& book, std::uint64_t seconds, std::string_view digest);

// Copies `download` to (work folder)/converted/(kind's folder)/(source_id).
// (kind), creating the folders, and answers that path. The copy must open
// as a module of the program's format (ModuleReader::open's sentence
// otherwise) before anything is written to it; then, unless the cancel
// flag is set ("Download cancelled"), the provenance line is appended to
// its stored source and its import time set to now (module::record_download,
// which refuses a file holding triggers or views). Fails with the kind
// lookup's, the file system's, the reader's or the recorder's sentence; a
// failure leaves what was staged in the work folder, for the caller's
// removal of the folder.
[[nodiscard]] Result<std::filesystem::path> stage(const Book& book,
                                                  const std::filesystem::path& download,
                                                  const std::filesystem::path& work,
                                                  std::string_view digest,
                                                  const CancelFlag& cancel);

}  // namespace book_downloads::ready
