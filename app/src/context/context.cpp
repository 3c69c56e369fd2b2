/*
 * Builds the values a window platform is set up with: window options, a policy text and a
 * permission list. The functions share no state. show_theme_first changes options its caller has
 * already made, such as those from main_window, while the others return new values. The policy
 * comes from a table whose row order is the order of the text, which the tests compare byte for
 * byte.
 */
#include "context/context.h"

#include <fmt/format.h>

namespace context {

platform::WindowOptions main_window() {
  platform::WindowOptions options;
  options.label = "main";
  options.page = "index.html";
  options.title = std::string(product_name);
  options.inner_size = {1280, 850};
  options.min_inner_size = platform::LogicalSize{640, 480};
  options.visible = false;
  options.focused = true;
  options.resizable = true;
  options.decorations = true;
  return options;
}

void show_theme_first(platform::WindowOptions& window, std::string_view theme) {
  // Fixed texts only: nothing of the settings file goes into the script.
  if (theme == "dark" || theme == "light") {
    const bool dark = theme == "dark";
    window.start_script = dark ? "document.documentElement.dataset.theme = 'dark';"
                               : "document.documentElement.dataset.theme = 'light';";
    window.background = std::string(dark ? dark_background : light_background);
  } else {
    window.start_script =
        "document.documentElement.dataset.theme = "
        "matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';";
    // The options may carry a colour from an earlier call, and which theme the system uses is not
    // known here.
    window.background.clear();
  }
}

std::string content_security_policy(std::span<const std::string_view> script_digests) {
  // Starting with 'self' lets each digest bring its own space: two digests give "'self' A B", none
  // leaves "'self'".
  std::string scripts = "'self'";
  for (const std::string_view digest : script_digests) {
    scripts += ' ';
    scripts += digest;
  }
  const std::pair<std::string_view, std::string> directives[] = {
      {"default-src", "'self'"},
      // Calls reach the program through the bridge's message handler, not
      // through a network request; no web address stands for it.
      {"connect-src", "ipc:"},
      {"font-src", "'self'"},
      {"img-src", "'self' data:"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"script-src", scripts},
      {"object-src", "'none'"},
      {"frame-src", "'none'"},
      {"base-uri", "'none'"},
      {"form-action", "'none'"},
  };
  std::string policy;
  for (const auto& [name, sources] : directives) {
    // The separator goes before each directive but the first, so the policy does not end in "; ".
    if (!policy.empty()) policy += "; ";
    policy += fmt::format("{} {}", name, sources);
  }
  return policy;
}

platform::Permissions permissions() {
  using platform::ShellCommand;
  return {
      {ShellCommand::Emit, {"main"}},
      {ShellCommand::Listen, {"main", "pane-*"}},
      {ShellCommand::Unlisten, {"main", "pane-*"}},
  };
}

}  // namespace context
