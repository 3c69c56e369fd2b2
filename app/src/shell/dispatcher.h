// The IPC command dispatcher: every call of a page enters the program here.
//
// A command is one row of a table (Command): its exact name, how it runs,
// the named arguments it reads from the call's JSON object, in order, and
// its handler. The dispatcher matches the name (exact, byte for byte), and
//   - Sync: reads the arguments and runs the handler at once, on the window
//     thread; the call is answered before the dispatcher returns;
//   - Async: moves the whole call into one new task on the runtime's task
//     workers and returns; the task reads the arguments, runs and answers;
//   - Blocking: as Async, on the runtime's blocking pool.
// Every call gets its own task; nothing queues, merges or limits calls.
// A name that is in no row is left to the platform, which answers
// "Command {} not found".
//
// Argument failures, in the order the row lists the arguments (the first
// that fails decides), are answered as
//   "invalid args `{key}` for command `{command}`: {reason}"
// with the reason "command {command} missing required key {key}", the JSON
// reader's "invalid type: ..., expected ..." or "invalid value: ...", or,
// for a payload of raw bytes, "command {command} expected a value for key
// {key} but the IPC call used a bytes payload". An optional argument that is
// absent or null gives no value; keys a row does not read are ignored. A
// channel argument that names no channel answers the platform's sentence.
//
// A handler answers Result<Json>: the value, or an error whose text() is
// the reply (handlers that answer only the outermost sentence build that
// error themselves). A handler that throws still answers exactly once, with
// "Command {command} failed inside: {what}", and any Locked value it held
// is poisoned. Injected shared state comes from Invocation::state(), which
// fails with state_not_registered when set-up did not register it.
//
// Adding a command: append a Command row to the table given to the
// Dispatcher (command_table() in commands.h holds the program's rows):
//
//   shell::Command{"echo_text", shell::Kind::Sync,
//                  {{"text", shell::ArgType::Text}},
//                  [](shell::Invocation& call) -> Result<Json> {
//                    return Json(call.args.text("text"));
//                  }}
//
// A Sync handler that needs the module library takes it through
// Invocation::library(), which never lets the window thread wait for more
// than a frame: a call that would wait longer is run again, whole, on the
// runtime's library queue and answered from there.
//
// Thread safety: operator() runs on the window thread (the platform calls
// it there). Handlers of Sync rows run there too; the others on the
// runtime's threads, concurrently.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error/error.h"
#include "json/json.h"
#include "platform/ipc.h"
#include "platform/platform.h"
#include "reference/verse_ref.h"
#include "shell/states.h"
#include "state/state.h"

namespace shell {

class Application;

enum class Kind { Sync, Async, Blocking };

enum class ArgType {
  Text,      // a JSON string
  Boolean,   // true or false
  U32,       // a whole number from 0 to 4294967295
  Any,       // any JSON value, unchanged
  VerseRef,  // {book, chapter, verse, part}
  Channel,   // a channel of the calling page, named by a JSON string
  Record,    // a value read by ArgSpec::record (a search query, study requests...)
};

// Reads a Record argument into its own type; fails with the JSON reader's
// reason.
using RecordReader = Result<std::any> (*)(const Json& value);

struct ArgSpec {
  std::string_view key;
  ArgType type = ArgType::Any;
  bool optional = false;          // absent or null: no value
  RecordReader record = nullptr;  // Record only
};

// The arguments of one call, read by the row's ArgSpecs. Getters take the
// key of an ArgSpec of the row and the matching type. Requires: the key is
// one of the row's, of that type; an optional one is given (has()) before
// its value is read, except by optional_text() and json().
class Arguments {
 public:
  bool has(std::string_view key) const;
  const std::string& text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  // An Any argument; null when optional and not given.
  const Json& json(std::string_view key) const;
  const reference::VerseRef& verse_ref(std::string_view key) const;
  const platform::Channel& channel(std::string_view key) const;
  template <class T>
  const T& record(std::string_view key) const {
    return std::any_cast<const T&>(value(key));
  }

 private:
  friend class Dispatcher;
  const std::any& value(std::string_view key) const;

  std::vector<std::pair<std::string_view, std::any>> values_;  // empty any: not given
};

// How long a command on the window thread may wait for the module library's
// lock: about one frame of the page's drawing. A call that would wait
// longer runs on the library queue instead (Invocation::library).
inline constexpr std::chrono::milliseconds library_wait_on_window{16};

// What a handler sees of its call.
class Invocation {
 public:
  // `on_window` tells that the handler runs on the window thread, inline in
  // the dispatcher (a Sync row).
  Invocation(Application& app, const platform::Call& call, Arguments args,
             bool on_window = false)
      : app(app), args(std::move(args)), call_(call), on_window_(on_window) {}

  Application& app;

  const std::string& command() const { return call_.command; }
  // The label of the calling window.
  const std::string& window() const { return call_.window; }
  platform::Platform& platform() const;

  // The registered state of type T; fails with state_not_registered naming
  // `field` (the command's name for it) when there is none.
  template <class T>
  [[nodiscard]] Result<std::shared_ptr<T>> state(std::string_view field) const {
    if (auto found = states().find<T>()) return found;
    return fail(state_not_registered(field, command()));
  }

  // The module library, locked. Off the window thread this waits for the
  // lock. On it, the lock is taken only when no earlier call waits in the
  // library queue and it comes within library_wait_on_window; otherwise the
  // call is deferred: this fails, the handler returns that failure, and the
  // dispatcher runs the whole call again on the library queue, where the
  // lock is waited for, and answers from there. So the window thread never
  // waits on a long scan or study action, and the library's calls are
  // answered in the order they came. Requires: the handler has done nothing
  // that must not be done twice before it calls this. Fails with the
  // poisoned-lock sentence too.
  [[nodiscard]] Result<locking::Locked<library::Library>::Guard> library(
      state::Modules& modules);

  // As library(), but never deferring the call: on the window thread,
  // nothing when the lock does not come as library() would take it.
  [[nodiscard]] Result<std::optional<locking::Locked<library::Library>::Guard>>
  library_if_free(state::Modules& modules);

  // Whether library() deferred the call.
  bool deferred() const { return deferred_; }

  const Arguments args;

 private:
  const States& states() const;
  const platform::Call& call_;
  const bool on_window_;
  bool deferred_ = false;
};

using Handler = std::function<Result<Json>(Invocation& call)>;

struct Command {
  std::string name;
  Kind kind = Kind::Sync;
  std::vector<ArgSpec> args;  // in the order they are read
  Handler run;
};

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args(std::string_view key, std::string_view command,
                         std::string_view reason);

class Dispatcher {
 public:
  // `app` must outlive the dispatcher and every task it starts.
  Dispatcher(Application& app, std::vector<Command> table);

  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // The IPC handler: answers true when the name is in the table (the call is
  // then answered, now or later), false otherwise (the call is untouched).
  // Window thread.
  bool operator()(platform::Call& call);

  // The row named `name`, or null.
  const Command* find(std::string_view name) const;
  const std::vector<Command>& commands() const { return table_; }

  // Reads the arguments of `call` by `command`'s row; fails with the
  // answer's sentence. Safe from any thread.
  [[nodiscard]] static Result<Arguments> read_arguments(const Command& command,
                                                        const platform::Call& call);

 private:
  // Reads, runs and answers; on whatever thread the row's kind says
  // (`on_window`: inline, for a Sync row). A call the handler deferred
  // (Invocation::library) goes to the library queue, unanswered.
  void run(const Command& command, platform::Call& call, bool on_window);

  Application& app_;
  std::vector<Command> table_;
  std::unordered_map<std::string_view, std::size_t> index_;  // name -> row
};

}  // namespace shell
