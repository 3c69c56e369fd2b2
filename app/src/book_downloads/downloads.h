// The book downloads as the interface reaches them: the shared state
// Downloads (one per application, registered by the shell's set-up) and
// the three commands' bodies.
//
// book_download_action {action, id} runs one of four actions, one at a
// time in the whole program:
//   "list"      id: a source name → the source's free books (array)
//   "editions"  id: a cached Sefaria title → its editions (array)
//   "details"   id: a cached book → the book, with the download size the
//               source announces, if any
//   "install"   id: a cached book → {"id", "path", "reference"}
// Every action after "list" finds its book in the catalogue cache, which
// holds the books of every list answered since the program started.
// book_download_progress answers the Progress record; cancel_book_download
// sets the cancel flag, whatever runs.
//
// Thread safety: every member is safe from any thread. The progress lock,
// the cache lock and the settings store's lock (read by the shell's
// downloads_folder) are each held briefly and never two at once; none is
// held across a network request.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "book_downloads/records.h"
#include "error/error.h"
#include "http/endpoints.h"
#include "json/json.h"
#include "locking/locked.h"

namespace book_downloads {

// The event every window gets after an action that succeeded.
inline constexpr std::string_view book_downloads_changed_event = "book-downloads-changed";

inline constexpr std::string_view another_operation =
    "Another book operation is still running";

class Downloads {
 public:
  // Idle progress, a cleared cancel flag and an empty cache.
  Downloads(std::filesystem::path modules_folder, std::filesystem::path converter,
            http::Endpoints endpoints);

  // Where installed books go: the data folder's `modules`.
  const std::filesystem::path& modules_folder() const { return modules_folder_; }
  // The converter program that turns a CrossWire module into a module file.
  const std::filesystem::path& converter() const { return converter_; }
  // The services' origins and how they are reached; never changes.
  const http::Endpoints& endpoints() const { return endpoints_; }

  // The progress record as book_download_progress answers it: a copy taken
  // under its lock. Fails only when the lock is poisoned.
  [[nodiscard]] Result<Json> progress_json() const;
  // Asks the running operation, if any, to stop.
  void cancel() { cancel_->store(true, std::memory_order_relaxed); }

  // Shared with the running work.
  const std::shared_ptr<SharedProgress>& progress() const { return progress_; }
  const std::shared_ptr<CancelFlag>& cancel_flag() const { return cancel_; }
  // The books of every answered list by id.
  locking::Locked<std::map<std::string, Book>>& cache() { return cache_; }

 private:
  const std::filesystem::path modules_folder_;
  const std::filesystem::path converter_;
  const http::Endpoints endpoints_;
  const std::shared_ptr<SharedProgress> progress_ = std::make_shared<SharedProgress>();
  const std::shared_ptr<CancelFlag> cancel_ = std::make_shared<CancelFlag>(false);
  locking::Locked<std::map<std::string, Book>> cache_;
};

// What an action needs of the shell.
struct ShellHooks {
  // The effective downloads folder, read under the settings store's lock.
  std::function<Result<std::filesystem::path>()> downloads_folder;
  // Sends "book-downloads-changed" to every window; must never wait.
  std::function<void()> announce;
};

// Runs `action` with `id` on the calling thread (a thread of the blocking
// pool) and answers its JSON value. Fails with "Another book operation is
// still running" (changing nothing) while one runs; otherwise the progress
// is busy from the start ("Contacting the source…") to the end, where its
// message becomes "Finished" or the failure's whole text, and a success is
// announced (with the progress already idle). Failures: "Unknown book
// action", "Unknown book source", "Choose a book again", "Load the book
// list and choose a book again", "Choose a Sefaria title", "Choose an
// edition first", "Download cancelled", a list's context over its parser's
// reason ("Our library changed its book list. Please try again later: …"),
// and the sentences of the requests, the installation and the module
// reader. A failure changes nothing but the progress.
[[nodiscard]] Result<Json> book_download_action(Downloads& downloads,
                                                std::string_view action,
                                                std::string_view id,
                                                const ShellHooks& shell);

}  // namespace book_downloads
