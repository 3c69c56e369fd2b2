#include "convert.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "adapter.h"
#include "files.h"
#include "json/json.h"
#include "json/strict.h"
#include "json/writing.h"
#include "module/reader.h"
#include "module/writer.h"

namespace orvane_sword {

namespace {

// The largest provenance file read.
constexpr std::uint64_t max_provenance_bytes = 16 * 1024 * 1024;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Only the outermost sentence of an engine failure is reported.
Error outermost(const Error& error) { return Error(error.outermost()); }

Result<void> apply_provenance(const std::filesystem::path& path,
                              ::module::Metadata& metadata) {
  auto read = files::read_bounded(path, max_provenance_bytes);
  if (!read) return fail(fmt::format("{}: {}", path.native(), read.error().text()));
  const std::string& bytes = *read;
  // A member written twice keeps its last value, as JSON readers commonly do.
  const Json value =
      TRY(json::parse_strict(bytes, [](const auto&, std::string_view) { return true; }));
  const auto member = [&](std::string_view name) -> const std::string* {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(name);
    if (found == value.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
  };
  const std::string* source = member("source");
  if (source == nullptr) return fail("Missing source");
  const std::string* licence = member("licence");
  if (licence == nullptr) return fail("Missing licence");
  metadata.source = *source;
  metadata.licence = *licence + "\n" + metadata.licence;
  return {};
}

}  // namespace

Result<ConvertReport> convert_module(Module module, const std::filesystem::path& out,
                                     const std::optional<std::string>& id,
                                     const std::optional<std::string>& provenance) {
  const auto start = std::chrono::steady_clock::now();
  adapter::Built built = TRY(adapter::build_produced(module, id));
  module = Module{};  // what was read is not needed any more
  ::module::Module& mapped = built.module;
  // Every verse text the conversion makes is stored markup, with its plain
  // line made in the same pass, so the writer stores the verses without
  // reading them again. Should a write fail all the same, the converter's
  // own check names a refused verse before anything else.
  if (provenance) {
    if (auto applied = apply_provenance(*provenance, mapped.metadata); !applied) {
      TRY(adapter::check_verses(mapped));
      return fail(std::move(applied.error()));
    }
  }

  auto path = ::module::write_produced(out, mapped, built.produced);
  if (!path) {
    TRY(adapter::check_verses(mapped));
    return fail(outermost(path.error()));
  }
  built = adapter::Built{};
  auto reader = ::module::ModuleReader::open(*path);
  if (!reader) return fail(outermost(reader.error()));
  ConvertReport report;
  report.path = path->native();
  report.write_seconds = seconds_since(start);

  auto books = reader->books();
  if (!books) return fail(outermost(books.error()));
  const std::string book = books->empty() ? "GEN" : books->front().code;
  const auto read_start = std::chrono::steady_clock::now();
  auto rows = reader->chapter(book, 1);
  report.chapter_read_seconds = seconds_since(read_start);
  if (!rows) return fail(outermost(rows.error()));
  report.chapter_rows = rows->size();
  return report;
}

std::string report_json(const ConvertReport& report) {
  Json out = Json::object();
  out["chapter_read_seconds"] = report.chapter_read_seconds;
  out["chapter_rows"] = report.chapter_rows;
  out["path"] = report.path;
  out["write_seconds"] = report.write_seconds;
  return json::write_compact(out);
}

}  // namespace orvane_sword
