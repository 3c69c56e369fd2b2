// The program's shared state objects. The shell registers them at start-up
// and finds them by type (shell/states.h) for its commands, threads and
// window events; the command modules beside the shell (preferences) are
// handed the ones they work on.
//   Started      the instant the program began
//   Store        the settings store: the current settings, the published
//                reading session and the pane ids handed back to the main
//                window, each behind its own lock
//   Modules      the module library behind one lock, shared with the
//                module-scan thread
//   Personal     the notes store behind one lock
//   NoteClosing  the close of windows in progress, if any, and the windows
//                whose page has stopped
//
// Lock order, wherever two are held at once: NoteClosing.closing before
// Store.current and Store.returned; Store.current before Modules.library
// and Modules.pending; Modules.library before Modules.pending and
// Personal.notes. Personal.notes and Modules.pending are innermost: their
// holders take no other lock.
// Store.session is only ever held alone, and Store.current and
// Store.returned are never held together. Started and Store's
// settings_path and writable never change and are read without a lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/json.h"
#include "library/library.h"
#include "locking/locked.h"
#include "notes/notes.h"
#include "settings/settings.h"

namespace state {

using Clock = std::chrono::steady_clock;

struct Started {
  Clock::time_point instant;  // taken once the documents-library modes were ruled out
};

// An unbounded channel of notices without payload: the window-event handler
// sends one after each window-geometry change it stores, and the
// settings-saver thread waits on it. Safe from any thread.
class Notices {
 public:
  enum class Wait { Notice, Timeout, Closed };

  // Adds a notice. Never blocks; a notice sent after close() is dropped.
  void send();
  // Ends the channel: waiters see Closed once the notices left are taken.
  void close();

  // Takes one notice, waiting without limit; Closed when the channel ended.
  Wait wait();
  // As wait(), but gives Timeout when `limit` passes without a notice.
  Wait wait_for(Clock::duration limit);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t pending_ = 0;  // guarded by mutex_
  bool closed_ = false;      // guarded by mutex_
};

// What Store.current guards.
struct Shared {
  settings::Settings settings;  // the current settings record
  Clock::time_point changed;    // last recorded window-geometry change
};

class Store {
 public:
  Store(std::shared_ptr<Notices> saver, std::filesystem::path settings_path,
        settings::Settings settings, Clock::time_point changed, bool writable);

  // The settings file; never moved by ORVANE_DATA_DIR.
  const std::filesystem::path settings_path;
  // Whether the settings file may be written in this run; false when a bad
  // file could not be set aside, so that it survives.
  const bool writable;

  locking::Locked<Shared> current;
  // The shared reading session, null at start.
  locking::Locked<Json> session;
  // The pane ids handed back to the main window.
  locking::Locked<std::vector<std::string>> returned;

  // Saves `settings` to settings_path when writable, else nothing. A failed
  // save is written to standard error ("Could not save settings: ...") and
  // nothing else happens. Requires: the caller holds `current` and passes
  // the record it holds.
  void write(const settings::Settings& settings) const;

  // Takes `current` and saves its record as write() does. A poisoned lock
  // saves and prints nothing. The last save at exit.
  void save_now();

  // Wakes the settings saver. Call after setting current->changed, under
  // or after the lock. Never blocks.
  void notify_saver() const;

 private:
  std::shared_ptr<Notices> saver_;
};

// Changes of the library's folders or hidden built-in books that a command
// could not make at once (the library was busy), to be made by the next
// holder of the library lock that looks: the latest value of each wins.
struct LibraryChanges {
  std::optional<std::vector<std::filesystem::path>> roots;  // for Library::set_roots
  std::optional<std::vector<std::string>> hidden;           // for Library::set_hidden

  bool empty() const { return !roots && !hidden; }
};

struct Modules {
  explicit Modules(library::Library library) : library(std::move(library)) {}
  locking::Locked<library::Library> library;
  // Taken alone, or inside the library lock, never the other way round.
  locking::Locked<LibraryChanges> pending;
};

// The user's notes: the one store of the program, opened at set-up. Every
// operation on it, from any command or thread, holds the lock throughout.
struct Personal {
  explicit Personal(notes::Notes notes) : notes(std::move(notes)) {}
  locking::Locked<notes::Notes> notes;
};

// A close in progress: of the whole application, or of one pane window;
// the windows that have not answered yet.
struct Closing {
  bool application = false;
  std::set<std::string> pending;
};

struct NoteClosing {
  locking::Locked<std::optional<Closing>> closing;  // none: no close in progress
  // The windows whose page has stopped (its web process crashed or was
  // killed): they can never answer "notes-close", so a close counts them as
  // having answered. Never held together with `closing`.
  locking::Locked<std::set<std::string>> stopped;
};

}  // namespace state
