// The e-Sword databases that are neither Bibles nor books of entries:
// devotionals, map collections and harmonies.
#include <fmt/format.h>

#include <array>

#include "import/entries_internal.h"
#include "import/esword_internal.h"
#include "import/outside_internal.h"
#include "module/resource.h"
#include "special/picture.h"
#include "text/ascii.h"

namespace import::other {
namespace {

// Between a resource's number or id and its title.
constexpr std::string_view separator = " \u00B7 ";

bool has(const std::vector<std::string>& tables, std::string_view name) {
  for (const std::string& table : tables)
    if (text::equal_ignoring_ascii_case(table, name)) return true;
  return false;
}

Result<void> read_devotional(sqlite::Connection& connection, module::Module& module) {
  module.metadata.kind = "devotional";
  constexpr std::array<std::uint32_t, 12> days = {31, 29, 31, 30, 31, 30,
                                                  31, 31, 30, 31, 30, 31};
  sqlite::Statement rows = TRY(
      connection.prepare("SELECT Month,Day,Devotion FROM Devotional ORDER BY Month,Day"));
  UniqueKeys keys;
  while (TRY(rows.step())) {
    const std::uint64_t month = TRY(rows.u64(0));
    const std::uint32_t day = TRY(rows.u32(1));
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1])
      return fail("Invalid devotional date");
    const std::string devotion = TRY(mysword::text(rows, 2));
    std::string key = keys.unique(module, fmt::format("{:02}-{:02}", month, day));
    entry(module, std::move(key), rich_with_notes(devotion));
  }
  return {};
}

Result<void> add_resource(module::Module& module, module::Resource resource) {
  TRY(resource.validate());
  entry(module, resource.key, resource.markup);
  module.resources.push_back(std::move(resource));
  return {};
}

Result<void> read_maps(sqlite::Connection& connection, module::Module& module) {
  module.metadata.kind = "map";
  sqlite::Statement rows = TRY(
      connection.prepare("SELECT Title,Details,Picture FROM Graphics ORDER BY rowid"));
  while (TRY(rows.step())) {
    module::Resource map;
    map.title = TRY(mysword::text(rows, 0));
    if (!rows.is_null(1)) map.markup = rich_with_notes(TRY(mysword::text(rows, 1)));
    map.picture = TRY(special::picture(TRY(rows.bytes(2))));
    map.key = fmt::format("{}{}{}", module.resources.size() + 1, separator, map.title);
    TRY(add_resource(module, std::move(map)));
  }
  return {};
}

Result<void> read_harmony(sqlite::Connection& connection, module::Module& module) {
  module.metadata.kind = "harmony";
  sqlite::Statement sections =
      TRY(connection.prepare("SELECT ID,Title FROM Sections ORDER BY ID"));
  sqlite::Statement parts = TRY(
      connection.prepare("SELECT Reference FROM Parts WHERE Section=? ORDER BY Part"));
  UniqueKeys keys;
  while (TRY(sections.step())) {
    const std::int64_t id = TRY(sections.int64(0));
    module::Resource section;
    section.title = TRY(mysword::text(sections, 1));
    parts.reset();
    parts.bind(1, id);
    while (TRY(parts.step())) section.passages.push_back(TRY(parts.string(0)));
    section.key =
        keys.unique(module, fmt::format("{}{}{}", id, separator, section.title));
    TRY(add_resource(module, std::move(section)));
  }
  return {};
}

}  // namespace

void entry(module::Module& module, std::string key, std::string markup) {
  std::string sort_key = position_key(module);
  module.entries.push_back({std::move(key), std::move(sort_key), {}, std::move(markup)});
}

Result<bool> read(sqlite::Connection& connection, module::Module& module,
                  const std::vector<std::string>& tables) {
  if (has(tables, "devotional")) {
    TRY(read_devotional(connection, module));
  } else if (has(tables, "graphics")) {
    TRY(read_maps(connection, module));
  } else if (has(tables, "sections") && has(tables, "parts")) {
    TRY(read_harmony(connection, module));
  } else {
    return false;
  }
  if (module.entries.empty()) return fail("No reading entries in source");
  return true;
}

}  // namespace import::other
