/*
 * Runs one dump or one conversion from a command line. run checks the encoding, parse_arguments
 * fills an Arguments, configuration_path turns the module path into a configuration file, and the
 * command writes its result to standard output. An error at any of these steps comes back as a
 * Result to run, which prints it and sets the exit status.
 */
#include "run.h"

#include <fmt/format.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <vector>

#include "convert.h"
#include "file/descriptor.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace orvane_sword {

namespace {

// Writes all of `bytes` to standard output.
Result<void> write_stdout(std::string_view bytes) {
  return file::write_all(STDOUT_FILENO, bytes);
}

Result<void> run_command(const Arguments& arguments) {
  const std::filesystem::path conf = TRY(configuration_path(arguments.module));
  if (arguments.command == Command::Dump) {
    return dump_module(TRY(load(conf, Analysis::Full)), arguments.ref, write_stdout);
  }
  // out holds a value here because parse_arguments refuses a convert without --out; an Arguments
  // filled by other means must keep that rule.
  const ConvertReport report =
      TRY(convert_file(conf, *arguments.out, arguments.id, arguments.provenance));
  return write_stdout(report_json(report) + "\n");
}

}  // namespace

Result<Arguments> parse_arguments(std::span<const std::string> args) {
  Arguments parsed;
  std::size_t i = 0;
  if (i == args.size()) return fail("Expected dump or convert");
  if (args[i] == "dump") {
    parsed.command = Command::Dump;
  } else if (args[i] == "convert") {
    parsed.command = Command::Convert;
  } else {
    return fail(std::string(usage));
  }
  ++i;
  if (i == args.size()) return fail("Missing module path");
  // Taken without looking at it, so in "convert --out folder" the module is "--out" and "folder"
  // is the argument refused.
  parsed.module = args[i++];

  const bool dump = parsed.command == Command::Dump;
  for (; i < args.size(); ++i) {
    const std::string& argument = args[i];
    std::optional<std::string>* slot = nullptr;
    if (dump && argument == "--ref") {
      slot = &parsed.ref;
    } else if (!dump && argument == "--out") {
      slot = &parsed.out;
    } else if (!dump && argument == "--id") {
      slot = &parsed.id;
    } else if (!dump && argument == "--provenance") {
      slot = &parsed.provenance;
    } else {
      return fail(fmt::format("Unexpected argument: {}", argument));
    }
    // Tested before the missing value, so a second "--id" at the very end counts as repeated. The
    // ++i below steps onto the value and the loop's own ++i past it: with "--out" at 2, its value
    // is at 3 and the next option at 4.
    if (slot->has_value()) return fail(fmt::format("Repeated argument: {}", argument));
    if (i + 1 == args.size()) return fail("Missing option value");
    *slot = args[++i];
  }
  if (!dump && !parsed.out) return fail("convert requires --out <modules-folder>");
  return parsed;
}

Result<std::filesystem::path> configuration_path(const std::string& module) {
  const std::filesystem::path path(module);
  std::error_code ec;
  // A path that does not exist is no directory either, so it is returned as it stands, without an
  // error here.
  if (!std::filesystem::is_directory(path, ec)) return path;

  const std::filesystem::path mods = path / "mods.d";
  const auto listing_failed = [&] {
    return fail(
        fmt::format("{}: {}", mods.native(), Error::from_errno(ec.value()).text()));
  };
  std::filesystem::directory_iterator it(mods, ec);
  if (ec) return listing_failed();
  std::vector<std::filesystem::path> found;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return listing_failed();
    const std::filesystem::path name = it->path().filename();
    // The comparison is case-sensitive and a file named just ".conf" has an empty extension, so
    // neither that nor "KJV.CONF" counts.
    if (name.extension() == ".conf") found.push_back(mods / name);
  }
  // A failed increment leaves the end iterator and so ends the loop; this check tells a broken
  // listing from a complete one.
  if (ec) return listing_failed();
  if (found.size() != 1) {
    return fail(
        "Module directory must contain exactly one configuration; pass its .conf path "
        "instead");
  }
  return found.front();
}

Result<void> dump_module(const Module& module, const std::optional<std::string>& ref,
                         const dump::Sink& sink) {
  // Pointers into module.entries, valid only while the module lives unchanged. If several entries
  // match the reference, each is kept, in module order.
  std::vector<const Entry*> kept;
  kept.reserve(ref ? 1 : module.entries.size());
  for (const Entry& entry : module.entries) {
    if (!ref || text::equal_ignoring_ascii_case(entry.reference, *ref))
      kept.push_back(&entry);
  }
  if (ref && kept.empty()) return fail(fmt::format("Reference not found: {}", *ref));
  return dump::write(module.metadata, kept, sink);
}

int run(int argc, char** argv) {
  // A closed standard output must come back as a write error to report, not
  // end the program silently.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Result<void> outcome;
  bool valid = true;
  for (const std::string& argument : args) valid = valid && text::is_valid_utf8(argument);
  if (!valid) {
    outcome = fail("Arguments must be valid UTF-8");
  } else if (auto arguments = parse_arguments(args)) {
    outcome = run_command(*arguments);
  } else {
    outcome = std::unexpected(std::move(arguments).error());
  }
  if (outcome) return 0;
  const std::string line = fmt::format("orvane-sword: {}\n", outcome.error().text());
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

}  // namespace orvane_sword
