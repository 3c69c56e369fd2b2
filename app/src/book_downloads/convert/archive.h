// A downloaded book archive on disk: unpacking a zip archive under fixed
// limits, listing the unpacked files, and checking them against the
// checksum lists ("signature.txt.asc") the archive carries.
//
// No state between calls; safe from any thread, each call on its own
// folders. Everything is created inside the caller's destination folder,
// whose removal is the caller's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "book_downloads/records.h"
#include "error/error.h"

namespace book_downloads::convert {

inline constexpr std::uint64_t max_archive_entries = 9'999;
inline constexpr std::uint64_t max_entry_bytes = 50'000'000;
inline constexpr std::uint64_t max_expanded_bytes = 150'000'000;

// Unpacks the zip archive at `archive` into the existing folder
// `destination`, entry by entry in central-directory order. Refuses, before
// the entry is written: more than 9,999 entries ("Too many files in book
// archive"); a cancel ("Download cancelled"); an entry declaring more than
// 50,000,000 bytes, declared sizes totalling more than 150,000,000, an entry
// whose data runs past 50,000,000 bytes whatever it declared, or more than
// 150,000,000 bytes written in all ("Expanded book is too large"); a Unix
// symbolic link ("Book archive contains a link"); a name with a colon, a
// backslash, a root or a ".." that leaves the destination ("Unsafe filename
// in book archive"). A file that exists already (a repeated name) fails
// with the system's error; the zip reader's failures with its text. What
// was written before a failure stays.
[[nodiscard]] Result<void> unzip(const std::filesystem::path& archive,
                                 const std::filesystem::path& destination,
                                 const CancelFlag& cancel);

// Appends every entry under `folder` that is not a folder (symbolic links
// followed), depth first, in the file system's order. A folder that cannot
// be read fails with the system's error; what was appended stays.
[[nodiscard]] Result<void> files(const std::filesystem::path& folder,
                                 std::vector<std::filesystem::path>& list);

// Checks every file that the checksum lists among `list` (each file named
// "signature.txt.asc") name, relative to the list's folder, against its
// SHA-256. Sum lines are 64 hexadecimal digits, two spaces and a name
// (leading "*" dropped), read until the OpenPGP signature block begins.
// Fails with "Checksum filename escapes the book archive" (a name resolving
// outside `root`), "A file inside the book failed its checksum check", "The
// source checksum list has changed" (a list without one usable line), or
// the system's error (a missing or unreadable file).
[[nodiscard]] Result<void> verify_checksums(
    const std::filesystem::path& root, const std::vector<std::filesystem::path>& list);

// The whole of a file in the work folder (a downloaded book, one of its
// unpacked files, the converter's output), read only when it is a regular
// file and at most max_expanded_bytes long, more than anything there holds
// ("Expanded book is too large" beyond). A missing file fails with the
// system's "No such file or directory (os error 2)".
[[nodiscard]] Result<std::string> read_work_file(const std::filesystem::path& path);

// read_work_file, refused with the system's EILSEQ error unless the bytes
// are UTF-8.
[[nodiscard]] Result<std::string> read_work_text(const std::filesystem::path& path);

}  // namespace book_downloads::convert
