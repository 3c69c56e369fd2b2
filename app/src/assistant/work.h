// The study assistant's one command: `assistant_action` {action, company,
// args} runs assistant::work on a worker of the blocking pool. One action
// runs at a time in the whole program: every action tries the busy lock
// without waiting and fails with busy_sentence while another holds it.
//
//   log             the company's activity log (text)
//   clear_log       empties it (null)
//   settings        both companies' reports, "openai" first
//   save            stores a connection and maybe a key, then tests it
//   models          the models the user may choose
//   sign_in         starts the Claude program's sign-in
//   sign_in_code    hands the sign-in its code and waits for it to end
//   sign_in_status  the sign-in state sentence
//   ask             answers a study question (ask.cpp)
//
// Every failure is one sentence: the command answers only the outermost
// sentence of an error.
#pragma once

#include <chrono>
#include <string_view>

#include "assistant/state.h"
#include "documents/documents.h"
#include "error/error.h"
#include "json/json.h"
#include "state/state.h"

namespace assistant {

inline constexpr std::string_view busy_sentence =
    "An assistant request is already running";
inline constexpr std::string_view worker_failed = "Assistant worker failed";
inline constexpr std::string_view unknown_action = "Unknown assistant action";

// The shared states an action reaches: the assistant's own always; the
// documents library, the module library and the notes store for `ask`.
struct Shared {
  Assistant& assistant;
  documents::Documents& documents;
  state::Modules& modules;
  state::Personal& personal;
};

// The company check, the busy lock (tried, never waited for), the
// connection map, then the action named `action`.
[[nodiscard]] Result<Json> work(const Shared& shared, std::string_view action,
                                std::string_view company, const Json& args);

}  // namespace assistant
