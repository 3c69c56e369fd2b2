/*
 * Handles a small set of commands by name and settles each through the call's resolver, at once or
 * from a worker thread. The handler returns true for a command it took, even when it rejected it,
 * and false for a name it does not know. Both handlers keep a reference to the platform.
 */
#include "test_commands.h"

#include <thread>

#include "json/reading.h"

namespace test_host {
namespace {

// Never fails: a payload that is not a JSON object, or lacks the key, gives a shared null value.
// Otherwise the reference points into the call's payload and lives no longer than that.
const Json& argument(const platform::Call& call, const char* key) {
  static const Json none;
  const Json* payload = std::get_if<Json>(&call.payload);
  if (!payload || !payload->is_object()) return none;
  const auto found = payload->find(key);
  return found == payload->end() ? none : *found;
}

}  // namespace

platform::IpcHandler test_commands(platform::Platform& platform) {
  return [&platform](platform::Call& call) -> bool {
    const std::string& command = call.command;
    if (command == "test_echo") {
      call.resolver.resolve(argument(call, "value"));
    } else if (command == "test_fail") {
      const auto sentence = json::string(argument(call, "sentence"));
      call.resolver.reject(sentence ? *sentence : "test_fail needs a sentence");
    } else if (command == "test_progress") {
      auto channel = call.channel(argument(call, "progress"));
      const auto count = json::u32(argument(call, "count"));
      if (!channel || !count) {
        call.resolver.reject(!channel ? channel.error().text() : count.error().text());
        return true;
      }
      // The resolver moves into the thread because the handler returns before the work ends. A
      // count of 2 sends steps 1 and 2, then resolves with 2; a count of 0 resolves without a
      // step.
      std::thread([channel = *channel, count = *count,
                   resolver = std::move(call.resolver)]() mutable {
        for (std::uint32_t step = 1; step <= count; ++step)
          channel.send(Json{{"step", step}});
        resolver.resolve(count);
      }).detach();
    } else if (command == "test_emit") {
      const auto event = json::string(argument(call, "event"));
      if (!event) {
        call.resolver.reject(event.error().text());
        return true;
      }
      const Json& target = argument(call, "target");
      std::optional<std::string> label;
      // Any target that is not a string, null included, leaves the label unset.
      if (target.is_string()) label = target.get<std::string>();
      const auto sent = platform.emit(label, *event, argument(call, "payload"));
      if (sent) {
        call.resolver.resolve(nullptr);
      } else {
        call.resolver.reject(sent.error().text());
      }
    } else if (command == "test_destroy") {
      // The reply goes first, through the same queue, so the page gets it
      // before its window goes.
      call.resolver.resolve(nullptr);
      // The window is copied into the task, which must not rely on the call still existing when it
      // runs.
      platform.post(
          [&platform, window = call.window] { (void)platform.destroy(window); });
    } else if (command == "test_exit") {
      const auto status = json::u32(argument(call, "status"));
      call.resolver.resolve(nullptr);
      // A missing or unreadable status ends the application with 0.
      platform.exit(status ? static_cast<int>(*status) : 0);
    } else {
      return false;
    }
    return true;
  };
}

platform::WindowEventHandler test_window_events(platform::Platform& platform) {
  return [&platform](const std::string& label, const platform::WindowEvent& event) {
    if (std::holds_alternative<platform::window_event::CloseRequested>(event)) {
      (void)platform.emit(label, "test-close-requested", nullptr);
    }
  };
}

}  // namespace test_host
