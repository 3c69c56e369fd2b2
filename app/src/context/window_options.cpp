/*
 * Fills one options value from this namespace's own functions, so that the policy and the
 * permissions the platform applies are the ones defined beside the window settings.
 */
#include "context/window_options.h"

#include "context/context.h"
#include "context/interface_files.h"

namespace context {

platform::GtkOptions gtk_options() {
  platform::GtkOptions options;
  options.files = [](std::string_view path) { return get(path); };
  options.content_type = content_type;
  options.content_security_policy = content_security_policy();
  options.permissions = permissions();
  options.bridge_script = std::string(bridge_script());
  options.storage_name = std::string(identifier);
  return options;
}

}  // namespace context
