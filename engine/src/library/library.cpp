#include "library/library.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <set>
#include <system_error>

#include "library/data_folder.h"
#include "text/unicode.h"

namespace library {
namespace {

// The nine module kinds, each also the extension of its files.
constexpr std::array<std::string_view, 9> module_kinds = {
    "bible", "commentary", "dictionary", "lexicon", "topics",
    "book",  "devotional", "harmony",    "map"};

std::string as_text(const std::filesystem::path& path) {
  return text::to_valid_utf8(path.native());
}

// Whether `path` names a module file: its extension is one of the nine
// kinds exactly (letter case counts), and its name does not start with "."
// (a hidden file, or a module still being written).
bool is_module_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (!name.empty() && name.native().front() == '.') return false;
  const std::filesystem::path extension = name.extension();
  if (extension.native().size() < 2) return false;
  const std::string_view kind = std::string_view(extension.native()).substr(1);
  return std::ranges::find(module_kinds, kind) != module_kinds.end();
}

// The parts of `path` that name a folder: empty parts (from "//" or a
// trailing "/") and "." after the first part say nothing and are left out.
std::vector<std::string> components(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  for (const std::filesystem::path& part : path) {
    const std::string& name = part.native();
    if (name.empty() || (name == "." && !parts.empty())) continue;
    parts.push_back(name);
  }
  return parts;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

FileStamp stamp_of(const struct stat& status) {
  return FileStamp{static_cast<std::uint64_t>(status.st_size),
                   std::pair<std::int64_t, std::int64_t>(status.st_mtim.tv_sec,
                                                         status.st_mtim.tv_nsec)};
}

// Revisions are drawn from one counter for every library of the process.
std::uint64_t next_revision() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

struct Library::ScanState {
  std::set<std::string, std::less<>> visited;  // every module file met in this scan
  std::set<std::string, std::less<>> seen;     // those that stay listed
  std::vector<std::string> withhold;           // built-in modules kept open, unlisted
  std::set<std::pair<std::string, std::string>> found;  // (kind, id) of every module met
  std::vector<Refusal> refusals;
  bool opened = false;  // a module file was opened (new or changed)
};

Library::Library(std::vector<std::filesystem::path> roots)
    : roots_(std::move(roots)), revision_(next_revision()) {}

Library Library::with_built_in(std::filesystem::path folder,
                               std::vector<std::string> hidden) && {
  roots_.push_back(folder);
  built_in_root_ = std::move(folder);
  hidden_ = std::move(hidden);
  return std::move(*this);
}

void Library::set_roots(std::vector<std::filesystem::path> roots) {
  roots_ = std::move(roots);
  if (built_in_root_) roots_.push_back(*built_in_root_);
  static_cast<void>(scan());
}

void Library::set_hidden(std::vector<std::string> hidden) {
  hidden_ = std::move(hidden);
  static_cast<void>(scan());
}

Catalog Library::scan() {
  // What the catalogue listed before, to tell whether this scan changed it.
  std::vector<std::string> listed_before;
  listed_before.reserve(open_.size());
  for (const auto& entry : open_) listed_before.push_back(entry.first);
  std::vector<BuiltIn> built_in_before = std::move(built_in_);

  // Withheld modules compete again; those still hidden or duplicated go
  // back below, without having been reopened.
  while (!withheld_.empty()) {
    auto node = withheld_.extract(withheld_.begin());
    open_.insert_or_assign(std::move(node.key()), std::move(node.mapped()));
  }
  built_in_.clear();

  ScanState state;
  for (const std::filesystem::path& root : roots_) {
    const bool built_in = built_in_root_ && same_path(root, *built_in_root_);
    for (const std::string_view folder : kind_folders) {
      if (folder == notes_folder) continue;
      scan_folder(root / folder, built_in, state);
    }
  }

  for (const std::string& key : state.withhold) {
    auto node = open_.extract(key);
    if (!node.empty())
      withheld_.insert_or_assign(std::move(node.key()), std::move(node.mapped()));
  }
  std::erase_if(open_,
                [&](const auto& entry) { return !state.seen.contains(entry.first); });
  std::erase_if(remembered_,
                [&](const auto& entry) { return !state.seen.contains(entry.first); });
  const bool same_listing = std::ranges::equal(
      listed_before, open_, {}, {},
      [](const auto& entry) -> const std::string& { return entry.first; });
  if (state.opened || !same_listing || built_in_ != built_in_before ||
      refused_ != state.refusals) {
    revision_ = next_revision();
  }
  refused_ = std::move(state.refusals);
  return catalog();
}

void Library::scan_folder(const std::filesystem::path& folder, bool built_in,
                          ScanState& state) {
  std::error_code code;
  std::filesystem::directory_iterator entry(folder, code);
  if (code == std::errc::no_such_file_or_directory) return;
  const auto refuse_folder = [&] {
    state.refusals.push_back(
        Refusal{as_text(folder), Error::from_errno(code.value()).text()});
  };
  if (code) return refuse_folder();
  for (; entry != std::filesystem::directory_iterator(); entry.increment(code)) {
    scan_file(entry->path(), built_in, state);
  }
  // A listing that breaks off ends the iteration with the reason in `code`.
  if (code) refuse_folder();
}

void Library::scan_file(const std::filesystem::path& path, bool built_in,
                        ScanState& state) {
  if (!is_module_name(path)) return;
  std::string key = as_text(path);
  // A root given twice reaches the same files again; each counts once.
  if (!state.visited.insert(key).second) return;
  state.seen.insert(key);

  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    return refuse(key, Error::from_errno(errno).text(), state);
  }
  const FileStamp stamp = stamp_of(status);

  if (const auto memory = remembered_.find(key); memory != remembered_.end()) {
    if (memory->second.first == stamp) return refuse(key, memory->second.second, state);
    remembered_.erase(memory);
  }

  auto listed = open_.find(key);
  if (listed == open_.end() || listed->second.stamp != stamp) {
    auto reader = module::ModuleReader::open(path);
    if (!reader) return refuse(key, reader.error().text(), state);
    auto books = reader->available();
    if (!books) return refuse(key, books.error().text(), state);
    Installed installed{key, reader->metadata(), std::move(*books)};
    state.opened = true;
    listed =
        open_.insert_or_assign(key, Open{std::move(installed), std::move(*reader), stamp})
            .first;
  }

  const module::Metadata& metadata = listed->second.installed.metadata;
  std::pair<std::string, std::string> kind_and_id(metadata.kind, metadata.id);
  if (built_in) {
    const bool hidden = std::ranges::find(hidden_, metadata.id) != hidden_.end();
    built_in_.push_back(
        BuiltIn{metadata.id, metadata.title, metadata.source, metadata.licence, hidden});
    // The user's own copy of a book, or an earlier built-in one, comes first.
    if (hidden || state.found.contains(kind_and_id)) {
      state.seen.erase(key);
      state.withhold.push_back(key);
    }
  }
  state.found.insert(std::move(kind_and_id));
}

void Library::refuse(const std::string& key, std::string message, ScanState& state) {
  open_.erase(key);
  state.refusals.push_back(Refusal{key, std::move(message)});
}

Catalog Library::catalog() const {
  Catalog catalog;
  catalog.built_in = built_in_;
  catalog.modules.reserve(open_.size());
  for (const auto& [key, open] : open_) catalog.modules.push_back(open.installed);
  catalog.refused = refused_;
  return catalog;
}

Library::Open* Library::find_open(std::string_view key) {
  const auto found = open_.find(key);
  return found == open_.end() ? nullptr : &found->second;
}

Result<module::ModuleReader*> Library::reader(std::string_view key) {
  Open* open = find_open(key);
  if (!open) return fail(std::string(not_installed));
  return &open->reader;
}

Result<std::vector<module::Verse>> Library::chapter(std::string_view key,
                                                    std::string_view book,
                                                    std::uint32_t chapter) {
  const auto found = open_.find(key);
  if (found == open_.end()) return fail(std::string(not_installed));
  Result<std::vector<module::Verse>> rows = found->second.reader.chapter(book, chapter);
  if (rows) return rows;

  // A module that cannot be read leaves the catalogue at once, and stays
  // refused with the same reason until its file changes.
  std::string message = rows.error().text();
  remembered_.insert_or_assign(found->first, std::pair(found->second.stamp, message));
  refused_.push_back(Refusal{found->first, std::move(message)});
  open_.erase(found);
  revision_ = next_revision();
  return rows;
}

}  // namespace library
