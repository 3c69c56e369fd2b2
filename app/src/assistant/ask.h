// The action `ask`: one study question answered through the conversation
// loop, with the turn function (one model call, through the company's chat
// API or the Claude program) and the read function (one read of the shared
// data, under the module library's lock and then the notes store's).
#pragma once

#include <string_view>

#include "assistant/store.h"
#include "assistant/work.h"
#include "error/error.h"
#include "json/json.h"

namespace assistant {

// Runs under the busy lock with the connection map loaded; `question` is
// the member of the action's arguments (null when missing).
[[nodiscard]] Result<Json> ask(const Shared& shared, const Connections& connections,
                               std::string_view company, const Json& question);

}  // namespace assistant
