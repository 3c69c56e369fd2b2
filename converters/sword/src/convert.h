// The convert command: a SWORD module as read becomes one module file of the
// program's own format in a modules folder, which is then opened again and
// read as a check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "error/error.h"
#include "reader.h"

namespace orvane_sword {

// What a conversion took, printed as its report.
struct ConvertReport {
  double chapter_read_seconds = 0;  // the check's read of one chapter
  std::uint64_t chapter_rows = 0;   // the rows that read returned
  std::string path;                 // the module file written
  double write_seconds = 0;         // mapping, writing and opening again
};

// Maps `module` (released as soon as it is mapped) with the id `id`, applies
// the provenance file when one is given (its "source" replaces the module's
// source, its "licence" goes before the module's licence text; "Missing
// source" and "Missing licence" when they are not texts), writes the module
// file into `out`, opens it again and reads chapter 1 of its first book (GEN
// when it lists none). Failures of the module writer and reader give their
// outermost sentence only; a file already written stays.
[[nodiscard]] Result<ConvertReport> convert_module(
    Module module, const std::filesystem::path& out, const std::optional<std::string>& id,
    const std::optional<std::string>& provenance);

// convert_module for the module of configuration `conf_path`, read with
// load. A verse-keyed Bible is converted and written while it is read;
// should anything fail there, it is read whole and converted as above, so
// failures come with the same sentences in the same order.
[[nodiscard]] Result<ConvertReport> convert_file(
    const std::filesystem::path& conf_path, const std::filesystem::path& out,
    const std::optional<std::string>& id, const std::optional<std::string>& provenance);

// The report as one line of JSON, keys in byte order:
// {"chapter_read_seconds":…,"chapter_rows":…,"path":"…","write_seconds":…}
std::string report_json(const ConvertReport& report);

}  // namespace orvane_sword
