// The library's own copies: files and folders the user brought into the
// library, copied into library-files of the data folder (the scan indexes
// that folder as one more library folder). A copy is made under a
// ".partial-{uuid}" name, which neither the list nor the scan shows, and
// appears whole under its final name by one rename that never replaces an
// entry. Index::bring_in, Index::copied and Index::remove_copied (index.h)
// work on it; copy_tree is the folder copy.
//
// No lock is taken: the temporary names and the one rename keep half-made
// copies out of sight of a scan or a list running meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/json.h"

namespace documents {

inline constexpr std::string_view inside_data_folder =
    "That is already inside the program data folder";
inline constexpr std::string_view holds_data_folder =
    "That folder holds Tavrell Orvane's own data folder. Choose a folder inside it "
    "instead";
inline constexpr std::string_view not_file_or_folder =
    "Only files and folders can be brought into the library";
inline constexpr std::string_view copy_gone = "That copy is already gone";
inline constexpr std::string_view not_own_copy =
    "Only copies in the library's own folder can be removed here";

// What one bring-in made.
struct Copied {
  std::vector<std::string> paths;  // the final path of each copy, in source order
  std::uint64_t files = 0;         // files copied
  std::uint64_t skipped = 0;       // files in source folders of a kind not wanted

  bool operator==(const Copied&) const = default;
};

// One entry of the copies folder.
struct CopiedEntry {
  std::string name;
  std::string path;
  bool folder = false;  // symbolic links followed

  bool operator==(const CopiedEntry&) const = default;
};

// {"files","paths","skipped"} and {"folder","name","path"}.
Json to_value(const Copied& copied);
Json to_value(const CopiedEntry& entry);

// Copies the folder `source` into the new folder `destination` (one level
// is created; it must not exist yet): sub-folders always, regular files
// whose Unicode lower-cased extension is one of `kinds` and README files;
// other regular files are left out and counted in `skipped`; symbolic
// links, pipes, sockets and devices are left out and not counted. A folder
// met a second time (a bind mount of a folder inside itself) is left out,
// so a loop is not copied without end. Each file keeps its permission bits.
// Answers the number of files copied; fails with the system's error.
[[nodiscard]] Result<std::uint64_t> copy_tree(const std::filesystem::path& source,
                                              const std::filesystem::path& destination,
                                              std::span<const std::string> kinds,
                                              std::uint64_t& skipped);

// The name of the n-th copy of `name` (n from 2): "stem (n).ext", the
// extension being what follows the last "." unless that is the first
// character ("Notes (2).pdf", ".profile (2)", "archive.tar (2).gz").
std::string numbered_name(std::string_view name, std::uint64_t n);

}  // namespace documents
