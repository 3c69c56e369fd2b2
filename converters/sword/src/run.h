// The converter's command line: argument parsing, resolution of the module
// path, and the dump and convert commands.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dump.h"
#include "error/error.h"
#include "reader.h"

namespace orvane_sword {

// The usage sentence, the answer to an unknown command. It is fixed as
// written and does not show convert's --provenance (which the program's
// book downloads pass); parse_arguments accepts that option all the same.
inline constexpr std::string_view usage =
    "Usage: orvane-sword dump <module> [--ref <reference>] | convert <module> --out "
    "<modules-folder> [--id <id>]";

enum class Command { Dump, Convert };

struct Arguments {
  Command command = Command::Dump;
  std::string module;                     // a module library folder or a .conf file
  std::optional<std::string> ref;         // dump: the record key to keep
  std::optional<std::string> out;         // convert: the modules folder to write into
  std::optional<std::string> id;          // convert: the id of the written module
  std::optional<std::string> provenance;  // convert: the provenance file
};

// Parses the arguments that follow the program path. Stops at the first
// problem: "Expected dump or convert", the usage text, "Missing module
// path", "Unexpected argument: {}", "Repeated argument: {}", "Missing option
// value", "convert requires --out <modules-folder>". The value after an
// option is always taken as its value, even when it begins with "--".
[[nodiscard]] Result<Arguments> parse_arguments(std::span<const std::string> args);

// The configuration file a module path names: for a folder, the one ".conf"
// file in its mods.d ("Module directory must contain exactly one
// configuration; pass its .conf path instead" otherwise; the system's text
// when mods.d cannot be listed); any other path is taken as the
// configuration file itself.
[[nodiscard]] Result<std::filesystem::path> configuration_path(const std::string& module);

// Writes the dump of `module` to `sink`, keeping only the entries whose
// reference equals `ref` ignoring ASCII letter case when it is given
// ("Reference not found: {}" when none does, before anything is written).
[[nodiscard]] Result<void> dump_module(const Module& module,
                                       const std::optional<std::string>& ref,
                                       const dump::Sink& sink);

// The program: runs one command and returns the exit status, 0 on success.
// A failure prints "orvane-sword: {message}" and a line feed on standard
// error and gives 1.
int run(int argc, char** argv);

}  // namespace orvane_sword
