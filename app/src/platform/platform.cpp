/*
 * Holds the parts of the platform that need no toolkit: matching labels against the permission
 * list, wording two failures, and turning the callback of a file dialog into a blocking wait.
 */
#include "platform/platform.h"

#include <fmt/format.h>

#include <future>

namespace platform {

bool allowed(const Permissions& permissions, ShellCommand command,
             std::string_view label) {
  for (const Permission& permission : permissions) {
    if (permission.command != command) continue;
    for (const std::string& window : permission.windows) {
      if (window.ends_with('*')) {
        // The entry "note-*" allows "note-2" and also "note-" itself; a lone "*" leaves an empty
        // prefix, which allows every label.
        if (label.starts_with(std::string_view(window).substr(0, window.size() - 1)))
          return true;
      } else if (label == window) {
        return true;
      }
    }
  }
  return false;
}

std::string window_not_found(std::string_view label) {
  return fmt::format("Window {} not found", label);
}

std::string window_exists(std::string_view label) {
  return fmt::format("A window labelled {} already exists", label);
}

Result<std::vector<std::filesystem::path>> wait_for_file_dialog(Platform& platform,
                                                                FileDialog dialog) {
  if (platform.on_window_thread()) {
    return fail("A file dialog cannot be awaited on the window thread");
  }
  std::promise<Result<std::vector<std::filesystem::path>>> answer;
  auto answered = answer.get_future();
  // The callback refers to the local promise, which stays alive because the function waits below
  // until it is set.
  platform.show_file_dialog(
      std::move(dialog), [&answer](auto result) { answer.set_value(std::move(result)); });
  return answered.get();
}

}  // namespace platform
