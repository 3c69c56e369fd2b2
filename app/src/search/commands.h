// The commands of the interface's Search pane, as the IPC dispatcher calls
// them: search_module (one search of one module, one page of results, with
// progress messages), cancel_search (stops the calling window's search) and
// export_search (writes a text the interface made of its results to a new
// file). The dispatcher reads their named JSON arguments (a missing or
// ill-typed one fails the call with its own argument error before anything
// here runs), supplies the shared state they declare, runs search_module and
// export_search as work of the blocking pool (one job per call) and
// cancel_search at once, and answers the value or the error's text.
//
// The search logic itself lives in the engine: search::index builds or
// reuses the module's index, search::search answers the query.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "error/error.h"
#include "json/json.h"
#include "library/catalog.h"
#include "search/index.h"
#include "search/query.h"
#include "settings/settings.h"

namespace search {

// The failure of a search whose module key is not among the catalogue's
// listed modules.
inline constexpr std::string_view module_gone =
    "The selected module is no longer installed";

// Searches: the shell's shared record of the searches running, one cancel
// flag per window label, from the start of the window's latest search until
// that search ends. Created empty once at set-up and kept for the program's
// life. Every method is safe from any thread; the lock is held only for a
// few map operations.
class Searches {
 public:
  using Flag = std::shared_ptr<CancelFlag>;

  // Makes `flag` the window's latest search; the flag of the window's
  // earlier search, if one is still registered, is raised (a new search in
  // a window cancels the window's previous one).
  void start(const std::string& window, Flag flag);

  // Removes the window's entry when it still holds `flag` (compared by
  // identity); an entry of a newer search of the window stays.
  void finish(const std::string& window, const Flag& flag);

  // Raises the flag of the window's search, if one is registered; the entry
  // stays until that search ends.
  void cancel(const std::string& window);

  // The number of windows with a registered search.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_: window label → the cancel flag of its latest search.
  std::unordered_map<std::string, Flag> flags_;
};

// Where progress messages go: the IPC channel the interface passed as the
// `progress` argument. Messages are {"count": n, "stage": "Indexing"} while
// the index is built (0 at the start, every 500 records, the number of
// records at the end) and {"count": n, "stage": "Searching"} while matches
// are counted (every 500, and the total at the end). Called on the working
// thread, in order; a message that cannot be delivered is dropped.
using ProgressChannel = std::function<void(Json message)>;

// search_module {key, query, progress}: checks that `key` is one of the
// modules listed in `catalog` (a snapshot the dispatcher took under the
// library lock, which is not held here), registers a new cancel flag for
// `window` in `searches`, builds or reuses the module's index in the folder
// "search" of `cache_folder` (the application cache folder, or the shell's
// error for it) and answers the page of results in its JSON form. After the
// work, successful or not, freed heap memory is returned to the system.
// Fails with module_gone, the cache folder's error, or the whole error chain
// of the index or the search ("Search cancelled", "This source does not
// support search yet", "Enter a word or Strong’s number", …).
// Runs on the calling thread (a worker of the blocking pool) for the whole
// build and search.
[[nodiscard]] Result<Json> search_module(
    const std::string& key, const Query& query, const ProgressChannel& progress,
    const std::string& window, const library::Catalog& catalog,
    const Result<std::filesystem::path>& cache_folder, Searches& searches);

// cancel_search {}: raises the flag of the search `window` has running, so
// that it fails with "Search cancelled" at its next check; nothing happens
// when the window has none. Answers null. Short; safe from any thread.
Json cancel_search(const std::string& window, Searches& searches);

// export_search {text, tabSeparated}: writes `text` unchanged into a new
// file "Tavrell-Orvane-search-" + 6 random letters and digits + ".tsv" (when
// `tab_separated`) or ".txt", created exclusively with permission bits 0600
// and flushed to disk, in the folder named by the environment variable
// ORVANE_EXPORT_DIR (taken as it stands) or else the downloads folder of
// `settings` (a copy the dispatcher read under the settings store's lock);
// the folder is created when missing. Answers the file's path. Fails with
// the system's error (the folder, or the flush), the system's error followed
// by " at path " and the file's path in quotes (creating or writing the
// file); a failure leaves no file behind. Runs on the calling thread.
[[nodiscard]] Result<Json> export_search(std::string_view text, bool tab_separated,
                                         const settings::Settings& settings);

}  // namespace search
