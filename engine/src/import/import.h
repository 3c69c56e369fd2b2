// The one entry of the import of outside Bible formats: a file or folder
// made for another Bible program, or in an open format, recognised and read
// into an in-memory module. Nothing is written: the caller stores the result
// with module::write, always as a new module file.
//
// Recognition, in order:
//   a folder     its USFM book files ("usfm" or "sfm" in any letter case),
//                read in the byte order of their names into one Bible, with
//                the folder's "copr.htm" as its licence and its one ".vrs"
//                file as its verse numbering;
//   a file       by extension: theWord ("ot", "nt", "ont", "twm"; the locked
//                "otx", "ntx", "ontx" are refused), MySword ("mybible");
//                then by its first 64 KiB: a SQLite database (e-Sword),
//                Zefania XML, an Unbound Bible table ("#columns"); then, as
//                Unicode text, OSIS XML (the first character "<") or USFM
//                (holding "\id ").
// A source is a regular file or a folder (symbolic links followed); a source
// that is not a SQLite database, and a folder's book files together, may
// hold at most 256 MiB.
//
// Safe from any thread: a call touches only its own source and module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "module/module.h"

namespace import {

// The most bytes a source that is not a database may hold, and a folder's
// book files together.
inline constexpr std::uint64_t max_source_bytes = 256ull * 1024 * 1024;

// The sentences of the entry itself; the importers add their own.
inline constexpr std::string_view invalid_source_name = "Invalid source filename";
inline constexpr std::string_view not_file_or_folder =
    "Source must be a regular file or a folder";
inline constexpr std::string_view source_too_large =
    "Source is too large to import (over 256 MiB)";
inline constexpr std::string_view locked_source = "Locked, not opened";
inline constexpr std::string_view unsupported_source = "Unsupported source format";
inline constexpr std::string_view not_unicode = "Source must be Unicode text";
inline constexpr std::string_view no_folder_verses =
    "No scripture verses in source folder";
inline constexpr std::string_view no_source_content = "No verses or entries in source";
inline constexpr std::string_view several_numberings =
    "More than one verse numbering file; cannot choose safely";
inline constexpr std::string_view format_not_built =
    "This format is recognised but cannot be imported yet";

// Reads the source at `path` into a module: kind "bible" (the importer may
// change it), the title the path's last component without its extension,
// the id `id` unchanged when given, else the slug of the title, the source
// the path's last component (invalid UTF-8 shown as U+FFFD) and the
// versification "source:" followed by the id unless the source says
// better. `as_bible` asks the e-Sword reader to read a topics file holding
// the book of Jubilees as a Bible.
//
// Fails with the first problem's sentence, with the causes the importer
// gives; a failed import leaves nothing behind. A source yielding no verse,
// entry, commentary or resource fails ("No verses or entries in source"; a
// folder: "No scripture verses in source folder"), and so does one holding
// the same verse twice ("verse GEN 1:1 appears more than once").
[[nodiscard]] Result<module::Module> read(const std::filesystem::path& path,
                                          std::optional<std::string_view> id,
                                          bool as_bible);

}  // namespace import
