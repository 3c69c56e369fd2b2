// The configuration of one SWORD module: the ".conf" file in the module
// library's mods.d folder, read into its section name and its key lines.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace orvane_sword::conf {

// The refusal of a file that names no module before its first line that is
// not a key line: it is no configuration, and none of its lines is shown.
inline constexpr std::string_view not_a_configuration =
    "Not a SWORD module configuration";

class Config {
 public:
  // The section name: the text between the brackets of the section header,
  // untrimmed.
  std::string name;
  // The module library root: the folder two levels above the configuration
  // file, symbolic links resolved (normally the folder that holds mods.d).
  std::filesystem::path library_root;
  // Every key (case-sensitive, in byte order) with its values in file order;
  // a key given several times keeps every value.
  std::map<std::string, std::vector<std::string>, std::less<>> fields;

  // Reads the configuration file at `path`: finds the library root from the
  // file's place, decodes the bytes (UTF-8; UTF-16 or UTF-8 by a byte-order
  // mark; else Windows-1252; one leading U+FEFF of valid UTF-8 is dropped)
  // and parses the text. Failures: "{path}: {system error}" for a path that
  // cannot be resolved (the path as passed) or a file that cannot be read
  // (the resolved path: also "{path}: Not a regular file" for a FIFO or a
  // device, and "{path}: Module configuration exceeds size limit" above
  // 1 MiB); "Expected library/mods.d/module.conf" when the file has no
  // folder above its folder; "{path}: Not a SWORD module configuration"
  // for a file with a line that is neither a key line nor a section header
  // before any section header; those of `parse`.
  [[nodiscard]] static Result<Config> load(const std::filesystem::path& path);

  // Parses decoded configuration text. Lines are trimmed; blank lines and
  // lines starting with "#" or ";" are skipped; a line ending in a backslash
  // continues on the next kept line. Failures: "Multiple module sections are
  // not supported", "Invalid configuration line: {line}" (after a section
  // header; before one, not_a_configuration), "Incomplete module
  // configuration" (no section name, or the text ends inside a continuation)
  // and "Locked, not opened" (a CipherKey key, whatever its value: nothing is
  // ever deciphered).
  [[nodiscard]] static Result<Config> parse(std::string_view text,
                                            std::filesystem::path library_root);

  // The key's last value, or "" when the key is absent. The view lives as
  // long as the Config is not changed.
  std::string_view get(std::string_view key) const;

  // The key's last value when it is present and not empty, else `fallback`.
  std::string_view value(std::string_view key, std::string_view fallback) const;

  // The path of the module's data: the library root joined with DataPath,
  // as joined (not resolved). DataPath must be a relative path of plain
  // names and "." components, else "Module DataPath must stay inside its
  // library". What exists of it (the path itself, else its folder) must
  // resolve inside the resolved root, else "Module data escapes library
  // through a symbolic link"; "Missing data parent" when neither exists and
  // the path has no folder; a failed resolution gives "{path}: {system
  // error}".
  [[nodiscard]] Result<std::filesystem::path> data_path() const;
};

}  // namespace orvane_sword::conf
