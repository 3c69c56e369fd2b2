/*
 * Turns an IPC call into its answer by way of a table row. operator() finds the row by name and
 * picks the thread; run() reads the arguments, hands them to the handler inside an Invocation and
 * passes the result to the call's resolver. Arguments keeps its values as std::any under the row's
 * keys, so a getter's type has to match what the reader stored. When a Sync handler cannot get the
 * library lock soon enough, the Invocation is marked deferred and run() starts over on the library
 * queue.
 */
#include "shell/dispatcher.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "json/reading.h"
#include "shell/application.h"

namespace shell {
namespace {

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return fmt::format(
      "command {} expected a value for key {} but the IPC call used a bytes payload",
      command, key);
}

// Erases the reader's type so that values of different types fit in one list. The getters'
// any_cast must name this same T; an error passes through unchanged.
template <class T>
Result<std::any> as_any(Result<T> read) {
  if (!read) return std::unexpected(std::move(read).error());
  return std::any(std::move(*read));
}

// The value of one present, non-null argument.
Result<std::any> read_value(const ArgSpec& spec, const Json& value,
                            const platform::Call& call) {
  switch (spec.type) {
    case ArgType::Text:
      return as_any(json::string(value));
    case ArgType::Boolean:
      return as_any(json::boolean(value));
    case ArgType::U32:
      return as_any(json::u32(value));
    case ArgType::Any:
      return std::any(value);
    case ArgType::VerseRef:
      return as_any(reference::verse_ref_from_json(value));
    case ArgType::Channel:
      return as_any(call.channel(value));
    case ArgType::Record:
      // Fails the call here, since calling a null reader would be undefined behaviour.
      if (!spec.record) return fail("the command has no reader for this argument");
      return spec.record(value);
  }
  return fail("unknown argument type");
}

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command,
                         std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

bool Arguments::has(std::string_view key) const { return value(key).has_value(); }

// A key that is not in the row and an optional argument that was not given both end as an empty
// any, so has() cannot tell them apart. The reference stays valid only as long as this Arguments
// does.
const std::any& Arguments::value(std::string_view key) const {
  for (const auto& [name, value] : values_) {
    if (name == key) return value;
  }
  static const std::any none;  // never changed
  return none;
}

const std::string& Arguments::text(std::string_view key) const {
  // The cast throws std::bad_any_cast for an empty or differently typed value; run() catches that
  // and answers "failed inside".
  return std::any_cast<const std::string&>(value(key));
}

std::optional<std::string> Arguments::optional_text(std::string_view key) const {
  const std::any& found = value(key);
  if (!found.has_value()) return std::nullopt;
  return std::any_cast<const std::string&>(found);
}

bool Arguments::boolean(std::string_view key) const {
  return std::any_cast<bool>(value(key));
}

std::uint32_t Arguments::u32(std::string_view key) const {
  return std::any_cast<std::uint32_t>(value(key));
}

const Json& Arguments::json(std::string_view key) const {
  const std::any& found = value(key);
  if (!found.has_value()) {
    static const Json null_value;  // never changed
    return null_value;
  }
  return std::any_cast<const Json&>(found);
}

const reference::VerseRef& Arguments::verse_ref(std::string_view key) const {
  return std::any_cast<const reference::VerseRef&>(value(key));
}

const platform::Channel& Arguments::channel(std::string_view key) const {
  return std::any_cast<const platform::Channel&>(value(key));
}

platform::Platform& Invocation::platform() const { return app.platform(); }

Result<std::optional<locking::Locked<library::Library>::Guard>>
Invocation::library_if_free(state::Modules& modules) {
  // Off the window thread the optional is filled or the call fails, never empty. So library()
  // cannot defer there, and a call run again from the queue is not queued a second time.
  if (!on_window_) return std::optional(TRY(modules.library.lock()));
  // Calls already waiting go first: taking the lock now would overtake them.
  if (app.runtime().library_queue().busy()) return std::nullopt;
  return modules.library.try_lock_for(library_wait_on_window);
}

Result<locking::Locked<library::Library>::Guard> Invocation::library(
    state::Modules& modules) {
  auto held = TRY(library_if_free(modules));
  if (held) return std::move(*held);
  // run() decides by this flag and not by the error, so the sentence below does not reach the
  // page.
  deferred_ = true;
  return fail("The module library is busy; the call waits for it");
}

const States& Invocation::states() const { return app.states(); }

Dispatcher::Dispatcher(Application& app, std::vector<Command> table)
    : app_(app), table_(std::move(table)) {
  // The keys are views of the names inside table_, so the rows must not move or change afterwards.
  // If a name occurs twice, emplace keeps the first row.
  for (std::size_t row = 0; row < table_.size(); ++row)
    index_.emplace(table_[row].name, row);
}

const Command* Dispatcher::find(std::string_view name) const {
  const auto found = index_.find(name);
  return found == index_.end() ? nullptr : &table_[found->second];
}

Result<Arguments> Dispatcher::read_arguments(const Command& command,
                                             const platform::Call& call) {
  Arguments arguments;
  arguments.values_.reserve(command.args.size());
  const Json* object = std::get_if<Json>(&call.payload);
  for (const ArgSpec& spec : command.args) {
    const auto failed = [&](std::string_view reason) {
      return fail(invalid_args(spec.key, command.name, reason));
    };
    // Checked inside the loop so that a command without arguments accepts a bytes payload.
    if (!object) return failed(bytes_payload(command.name, spec.key));
    const Json* value = nullptr;
    if (object->is_object()) {
      const auto found = object->find(spec.key);
      if (found != object->end()) value = &*found;
    }
    // A payload that is not an object leaves value null too, and so counts as a missing key. JSON
    // null means absent only for an optional argument; for a required one it goes to the reader,
    // where Text rejects it and Any takes it.
    if (!value || (spec.optional && value->is_null())) {
      if (!spec.optional) return failed(missing_key(command.name, spec.key));
      arguments.values_.emplace_back(spec.key, std::any());
      continue;
    }
    auto read = read_value(spec, *value, call);
    if (!read) {
      // A channel that names nothing is answered with the platform's own
      // sentence, as it stands.
      if (spec.type == ArgType::Channel) return std::unexpected(std::move(read).error());
      return failed(read.error().text());
    }
    arguments.values_.emplace_back(spec.key, std::move(*read));
  }
  return arguments;
}

void Dispatcher::run(const Command& command, platform::Call& call, bool on_window) {
  Result<Json> answer = Json();
  // Covers the reading of arguments as well as the handler, so an exception from either still
  // becomes an answer.
  try {
    auto arguments = read_arguments(command, call);
    if (arguments) {
      Invocation invocation(app_, call, std::move(*arguments), on_window);
      answer = command.run(invocation);
      if (invocation.deferred()) {
        // The handler has returned, so nothing uses the call any more and it can move to the heap
        // to outlive this frame. The second run reads the arguments again from the same payload.
        auto moved = std::make_shared<platform::Call>(std::move(call));
        app_.runtime().library_queue().push(
            [this, &command, moved] { run(command, *moved, false); });
        // Leaves without answering: the resolver has moved away with the call, and the queued run
        // answers.
        return;
      }
    } else {
      answer = std::unexpected(std::move(arguments).error());
    }
  } catch (const std::exception& failure) {
    answer =
        fail(fmt::format("Command {} failed inside: {}", command.name, failure.what()));
  } catch (...) {
    answer = fail(fmt::format("Command {} failed inside", command.name));
  }
  call.resolver.answer(std::move(answer));
}

bool Dispatcher::operator()(platform::Call& call) {
  const Command* command = find(call.command);
  // Looked up before anything is moved, so an unknown name leaves the call whole for the platform
  // to answer.
  if (!command) return false;
  if (command->kind == Kind::Sync) {
    run(*command, call, true);
    return true;
  }
  // The task may run after the caller's call object is gone, so it owns the call through a shared
  // pointer, which also keeps the lambda copyable. The command pointer stays good because table_
  // does not change.
  auto task = [this, command, moved = std::make_shared<platform::Call>(std::move(call))] {
    run(*command, *moved, false);
  };
  if (command->kind == Kind::Async) {
    app_.runtime().spawn(std::move(task));
  } else {
    app_.runtime().spawn_blocking(std::move(task));
  }
  return true;
}

}  // namespace shell
