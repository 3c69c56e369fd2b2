#include "assistant/ask.h"

namespace assistant {

Result<Json> ask(const Shared&, const Connections&, std::string_view, const Json&) {
  return fail("Asking the assistant is not available yet");
}

}  // namespace assistant
