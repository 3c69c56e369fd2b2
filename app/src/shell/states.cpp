/*
 * Formats the failure text, with field and command each quoted in backticks.
 */
#include "shell/states.h"

#include <fmt/format.h>

namespace shell {

std::string state_not_registered(std::string_view field, std::string_view command) {
  return fmt::format("state `{}` of command `{}` is not registered", field, command);
}

}  // namespace shell
