#include "conf.h"

#include <fmt/format.h>

#include "encoding.h"
#include "files.h"
#include "text/unicode.h"

namespace orvane_sword::conf {

namespace {

constexpr std::string_view data_path_message =
    "Module DataPath must stay inside its library";

// A module's configuration is a few kilobytes; all its texts together stay
// far below this.
constexpr std::uint64_t max_configuration_bytes = 1u << 20;

// The configuration file's bytes as text.
std::string decode_configuration(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) {
    // A byte-order mark in front of valid UTF-8 is only a mark; keeping it
    // would spoil the section header on the first line.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return std::string(bytes);
  }
  if (auto marked = encoding::decode_by_mark(bytes)) return std::move(*marked);
  return encoding::windows_1252(bytes);
}

// Whether a DataPath value names a place below the library root: a relative
// path of plain names and "." components.
bool stays_inside(std::string_view value) {
  if (value.starts_with('/')) return false;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find('/', start);
    if (end == std::string_view::npos) end = value.size();
    if (value.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// `path` without its last component (trailing separators ignored), or an
// empty path when nothing is left.
std::filesystem::path parent_of(const std::filesystem::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::size_t slash = text.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0)
    return text == "/" ? std::filesystem::path() : std::filesystem::path("/");
  text.resize(slash);
  return text;
}

}  // namespace

Result<Config> Config::load(const std::filesystem::path& path) {
  auto resolved = files::canonical(path);
  if (!resolved) {
    return fail(fmt::format("{}: {}", path.native(), resolved.error().text()));
  }
  const std::filesystem::path folder = resolved->parent_path();
  const std::filesystem::path root = folder.parent_path();
  if (folder.empty() || root.empty() || folder == *resolved || root == folder) {
    return fail("Expected library/mods.d/module.conf");
  }
  auto bytes = files::read_bounded(*resolved, max_configuration_bytes,
                                   "Module configuration exceeds size limit");
  if (!bytes) {
    return fail(fmt::format("{}: {}", resolved->native(), bytes.error().text()));
  }
  auto config = parse(decode_configuration(*bytes), root);
  // A file that never named its module is no configuration; its lines are
  // not shown (it may be any file a link led to).
  if (!config && config.error().text() == not_a_configuration) {
    return fail(fmt::format("{}: {}", resolved->native(), not_a_configuration));
  }
  return config;
}

Result<Config> Config::parse(std::string_view text, std::filesystem::path library_root) {
  Config config;
  config.library_root = std::move(library_root);
  std::string pending;
  bool section_seen = false;  // a section header was read
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line;
    if (end == std::string_view::npos) {
      line = text.substr(start);
      start = text.size();
    } else {
      line = text.substr(start, end - start);
      start = end + 1;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (line.empty() || line.starts_with('#') || line.starts_with(';')) continue;

    pending += line;
    if (pending.ends_with('\\')) {
      pending.pop_back();
      continue;
    }
    const std::string logical = std::move(pending);
    pending.clear();

    if (logical.size() >= 2 && logical.front() == '[' && logical.back() == ']') {
      if (!config.name.empty()) return fail("Multiple module sections are not supported");
      config.name = logical.substr(1, logical.size() - 2);
      section_seen = true;
      continue;
    }
    const std::size_t equals = logical.find('=');
    if (equals == std::string::npos) {
      if (!section_seen) return fail(std::string(not_a_configuration));
      return fail(fmt::format("Invalid configuration line: {}", logical));
    }
    const std::string_view whole = logical;
    std::string key(text::trim(whole.substr(0, equals)));
    std::string value(text::trim(whole.substr(equals + 1)));
    config.fields[std::move(key)].push_back(std::move(value));
  }
  if (!pending.empty() || config.name.empty()) {
    return fail("Incomplete module configuration");
  }
  if (config.fields.contains("CipherKey")) return fail("Locked, not opened");
  return config;
}

std::string_view Config::get(std::string_view key) const {
  const auto it = fields.find(key);
  if (it == fields.end() || it->second.empty()) return {};
  return it->second.back();
}

std::string_view Config::value(std::string_view key, std::string_view fallback) const {
  const std::string_view found = get(key);
  return found.empty() ? fallback : found;
}

Result<std::filesystem::path> Config::data_path() const {
  const std::string_view value = get("DataPath");
  if (value.empty() || !stays_inside(value)) return fail(std::string(data_path_message));
  const std::filesystem::path joined = library_root / std::filesystem::path(value);

  // A DataPath often names a file-name prefix ("…/dict") rather than a file;
  // then its folder is what must stay inside the library.
  std::filesystem::path existing = joined;
  if (!files::exists(existing)) {
    existing = parent_of(joined);
    if (existing.empty()) return fail("Missing data parent");
  }
  auto resolved = files::canonical(existing);
  if (!resolved) {
    return fail(fmt::format("{}: {}", existing.native(), resolved.error().text()));
  }
  auto root = files::canonical(library_root);
  if (!root) {
    return fail(fmt::format("{}: {}", library_root.native(), root.error().text()));
  }
  if (!files::is_inside(*resolved, *root)) {
    return fail("Module data escapes library through a symbolic link");
  }
  return joined;
}

}  // namespace orvane_sword::conf
