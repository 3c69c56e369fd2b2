// The CrossWire catalogue: the configuration archive "mods.d.tar.gz" (one
// gzip member holding a tar archive of SWORD .conf files) read into the
// modules the program can convert and may pass on.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "book_downloads/records.h"
#include "error/error.h"

namespace book_downloads::catalog {

inline constexpr std::uint64_t max_configuration_bytes = 1'000'000;
inline constexpr std::uint64_t max_configurations_bytes = 20'000'000;

// One configuration as read: the module name (the last "[...]" line), the
// keys (a repeated key keeps its last value) and its trimmed lines.
struct Configuration {
  std::string name;
  std::map<std::string, std::string, std::less<>> keys;
  std::vector<std::string> lines;
};

// Reads a configuration's text: lines end at LF (a CR before it dropped),
// are trimmed, "[name]" names the module, "key=value" splits at the first
// "=" without further trimming.
Configuration read_configuration(std::string_view text);

// The book of a configuration, or none when the program leaves it out:
// a name that is empty or not ASCII letters, digits, "_" and "-", a
// CipherKey (locked), a licence that is not free, or a storage type it
// cannot convert. Urls on `origin` ("https://host").
std::optional<Book> crosswire_book(const Configuration& configuration,
                                   std::string_view origin);

// The books of the archive `bytes`, in archive order, the first of two with
// one id kept. Every entry counts against the limits before anything else:
// over 1,000,000 bytes fails with "The CrossWire list has changed: oversized
// entry", all entries over 20,000,000 with "The CrossWire list is too
// large". Only regular files are read; damaged gzip or tar data and text
// that is not UTF-8 fail with the reading's sentence; nothing kept fails
// with "CrossWire changed its list, or no supported free books were found".
[[nodiscard]] Result<std::vector<Book>> crosswire(std::string_view bytes,
                                                  std::string_view origin);

}  // namespace book_downloads::catalog
