/*
 * Runs one module search or writes one export file, and hands back the outcome as JSON. A search
 * passes the catalogue and cache folder checks before its cancel flag is registered, so those
 * refusals leave nothing to unregister. From then on the flag is shared by the searching thread
 * and the Searches map, through which a later search or a cancel from another thread raises it. An
 * export goes through create, write, flush and keep in that order, and an ExportFile destroyed
 * before the last step deletes what it wrote.
 */
#include "search/commands.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "file/durable.h"
#include "settings/downloads.h"
#include "text/unicode.h"

namespace search {
namespace {

constexpr std::string_view export_prefix = "Tavrell-Orvane-search-";

Json progress_message(std::uint64_t count, std::string_view stage) {
  Json message = Json::object();
  message["count"] = count;
  message["stage"] = stage;
  return message;
}

// The key is later used as the module's file path, so this exact string match is what limits a
// search to files the catalogue lists.
bool lists(const library::Catalog& catalog, std::string_view key) {
  for (const auto& installed : catalog.modules) {
    if (installed.key == key) return true;
  }
  return false;
}

// Builds or reuses the index and runs the query; the connection is closed
// before this returns.
Result<Json> run_search(const std::filesystem::path& module,
                        const std::filesystem::path& folder, const Query& query,
                        const CancelFlag& cancel, const ProgressChannel& progress) {
  sqlite::Connection index =
      TRY(search::index(module, folder, cancel, [&](std::uint64_t n) {
        // The channel may be empty; calling an empty std::function would throw.
        if (progress) progress(progress_message(n, "Indexing"));
      }));
  const Results results = TRY(search::search(index, query, cancel, [&](std::uint64_t n) {
    if (progress) progress(progress_message(n, "Searching"));
  }));
  return to_json(results);
}

std::string at_path(const Error& error, const std::filesystem::path& path) {
  return fmt::format("{} at path \"{}\"", error.text(),
                     text::to_valid_utf8(path.native()));
}

// An open, new export file that is removed again unless kept.
class ExportFile {
 public:
  // Takes ownership of the descriptor. Copying is deleted because two owners would close and
  // unlink the same file twice.
  ExportFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;
  ~ExportFile() {
    // After a successful finish the descriptor is -1 and is not closed again; after a failed write
    // or flush it is still open and is closed here.
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }

  const std::filesystem::path& path() const { return path_; }

  [[nodiscard]] Result<void> write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      // One write may accept only part of the text. If 4 of 10 bytes go out, the view shrinks to
      // the remaining 6 and the loop writes those next.
      const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return fail(at_path(Error::from_errno(errno), path_));
      }
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
  }

  // Flushes the data and metadata to disk and closes the file.
  [[nodiscard]] Result<void> finish() {
    if (::fsync(fd_) != 0) return fail(Error::from_errno(errno));
    // The member is cleared before the close so that the destructor cannot close the same number
    // again, which another thread may have been given by then.
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close reports an error, and
    // the data is already on disk.
    ::close(fd);
    return {};
  }

  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

Result<std::unique_ptr<ExportFile>> create_export(const std::filesystem::path& folder,
                                                  std::string_view extension) {
  // Receives the path of the attempted file, because on failure there is no created file to take
  // the name from.
  std::filesystem::path tried;
  auto created = file::create_exclusive(folder, export_prefix,
                                        fmt::format(".{}", extension), 0600, &tried);
  if (!created) return fail(at_path(created.error(), tried));
  return std::make_unique<ExportFile>(std::move(created->path), created->fd);
}

std::filesystem::path export_folder(const settings::Settings& settings) {
  // A variable set to nothing still counts as set: the result is then an empty path, not the
  // downloads folder.
  if (const char* named = std::getenv("ORVANE_EXPORT_DIR")) return named;
  return settings::downloads_folder(settings);
}

}  // namespace

void Searches::start(const std::string& window, Flag flag) {
  const std::scoped_lock lock(mutex_);
  // For a window without a search this inserts a null flag, hence the test on the next line.
  // Raising the old flag and storing the new one under one lock leaves no moment at which a cancel
  // could miss both.
  Flag& entry = flags_[window];
  if (entry) entry->store(true, std::memory_order_relaxed);
  entry = std::move(flag);
}

void Searches::finish(const std::string& window, const Flag& flag) {
  const std::scoped_lock lock(mutex_);
  const auto found = flags_.find(window);
  // Without the comparison, an older search that ends late would unregister the newer one, and a
  // cancel would then find nothing to stop.
  if (found != flags_.end() && found->second == flag) flags_.erase(found);
}

void Searches::cancel(const std::string& window) {
  const std::scoped_lock lock(mutex_);
  const auto found = flags_.find(window);
  // The flag is dereferenced unchecked, so start must be given a non-null one.
  if (found != flags_.end()) found->second->store(true, std::memory_order_relaxed);
}

std::size_t Searches::size() const {
  const std::scoped_lock lock(mutex_);
  return flags_.size();
}

Result<Json> search_module(const std::string& key, const Query& query,
                           const ProgressChannel& progress, const std::string& window,
                           const library::Catalog& catalog,
                           const Result<std::filesystem::path>& cache_folder,
                           Searches& searches) {
  if (!lists(catalog, key)) return fail(std::string(module_gone));
  if (!cache_folder) return fail(cache_folder.error());
  const std::filesystem::path folder = *cache_folder / "search";

  auto flag = std::make_shared<CancelFlag>(false);
  searches.start(window, flag);
  // The outcome is kept rather than unwrapped with TRY, because an early return would skip the
  // trim and leave the window registered.
  Result<Json> outcome = run_search(key, folder, query, *flag, progress);
  // Building and searching an index can leave a large heap behind that
  // nothing needs any more.
  malloc_trim(0);
  searches.finish(window, flag);
  if (!outcome) return fail(outcome.error().text());
  return outcome;
}

Json cancel_search(const std::string& window, Searches& searches) {
  searches.cancel(window);
  return nullptr;
}

Result<Json> export_search(std::string_view text, bool tab_separated,
                           const settings::Settings& settings) {
  const std::filesystem::path folder = export_folder(settings);
  // An empty folder name means the working directory, which exists.
  if (!folder.empty()) TRY(file::create_folders(folder));
  auto file = TRY(create_export(folder, tab_separated ? "tsv" : "txt"));
  TRY(file->write_all(text));
  TRY(file->finish());
  // Only a fully written and flushed file gets here; each TRY above returns early and lets the
  // destructor remove it.
  file->keep();
  return Json(text::to_valid_utf8(file->path().native()));
}

}  // namespace search
