/*
 * Answers one study question: it checks the stored connection and the question, opens the document
 * index, builds the context and lets the context's conversation loop run with two callbacks. One
 * makes a model call, by key over the chat endpoint or through a claude process; the other reads
 * shared data under two locks. Each request is recorded before it is sent and the answer before it
 * is returned, so a record that cannot be written ends the action. The callbacks capture locals by
 * reference and are valid only during this call.
 */
#include "assistant/ask.h"

#include <optional>
#include <string>
#include <utility>

#include "assistant/context.h"
#include "assistant/exchange.h"
#include "assistant/runner.h"
#include "assistant/transport.h"
#include "documents/index.h"
#include "file/durable.h"
#include "json/strict.h"
#include "platform_paths/user_folders.h"
#include "text/unicode.h"

namespace assistant {
namespace {

constexpr std::size_t question_limit = 8000;
constexpr std::string_view search_cache = "assistant-search";

// One model call through the Claude program: the request on its standard
// input, in a fresh empty folder removed afterwards.
Result<std::string> claude_turn(const Assistant& assistant, std::string_view company,
                                const Connection& connection,
                                const std::string& request) {
  // The company is compared first, so for another company no claude process is started just to ask
  // its version.
  if (company != anthropic || !installed_claude_version()) {
    return fail("Subscription isolation is unavailable");
  }
  // Must succeed before the request is handed over. Without a remembered pass for the installed
  // version it runs a probe, so such a turn costs a second model call.
  TRY(isolation_verified(assistant.folder, connection.model));
  // Held until the function returns, because the program uses this folder as its working and
  // temporary folder.
  const file::TemporaryFolder work =
      TRY(file::TemporaryFolder::create(platform_paths::temp_folder(), "orvane-turn-"));
  const auto program = executable("claude");
  if (!program) return fail("Claude is not installed");
  const std::string output =
      TRY(run(claude_command(*program, work.path(), connection.model), request));
  const Json reply = TRY(json::parse_strict(output));
  if (reply.is_object()) {
    const auto is_error = reply.find("is_error");
    // Looked at before "result", so a reply with both an error flag and a text counts as a
    // failure.
    if (is_error != reply.end() && is_error->is_boolean() && is_error->get<bool>()) {
      return fail("Claude did not answer; check its sign-in separately");
    }
    const auto result = reply.find("result");
    if (result != reply.end() && result->is_string()) return result->get<std::string>();
  }
  return fail("Claude returned no answer");
}

}  // namespace

Result<Json> ask(const Shared& shared, const Connections& connections,
                 std::string_view company, const Json& question_value) {
  Assistant& assistant = shared.assistant;
  const auto stored = connections.find(std::string(company));
  if (stored == connections.end()) return fail("Connect this company first");
  const Connection& connection = stored->second;
  if (!connection.enabled || !connection.acknowledged) {
    return fail("This assistant is off or its caution has not been acknowledged");
  }
  if (!question_value.is_string()) return fail("Enter a question");
  const auto& question = question_value.get_ref<const std::string&>();
  // The size is in bytes: 4001 two-byte letters make 8002 and are refused, while exactly 8000
  // bytes pass.
  if (question.size() > question_limit || text::trim(question).empty()) {
    return fail("Question must be between 1 and 8000 bytes");
  }
  const std::filesystem::path& data_folder = shared.documents.data_folder;
  documents::Index index = TRY(documents::Index::open(data_folder));
  ContextData context = TRY(ContextData::make(index));
  if (!context.refusals.empty()) {
    TRY(record(assistant.folder, company,
               Json{{"folders", to_json(context.refusals)},
                    {"kind", "local_readme_refusals_not_sent"}}));
  }
  // Fetched once before the loop, so a missing key fails before any request. It stays empty in
  // other modes, and the turn dereferences it only under the same mode test.
  std::optional<std::string> key;
  if (connection.mode == "key") key = TRY(key_store(assistant.folder, company));

  std::uint64_t round = 0;
  const Turn turn = [&](const std::string& request) -> Result<std::string> {
    const bool by_key = connection.mode == "key";
    const Json request_body = body(company, connection.model, request);
    Json line = Json::object();
    line["endpoint"] = by_key ? chat_endpoint(assistant.endpoints, company)
                              : std::string("official Claude Code");
    line["kind"] = "request";
    line["payload"] =
        by_key ? request_body : Json{{"stdin", request}, {"system", system_text}};
    line["question"] = question;
    line["round"] = round;
    line["transport"] = connection.mode;
    TRY(record(assistant.folder, company, line));
    // Counted before the call, so a failed call has used its number too; the first request is
    // round 0.
    ++round;
    if (by_key) return key_call(assistant.endpoints, company, *key, request_body);
    return claude_turn(assistant, company, connection, request);
  };
  // Each read holds the module library and then the notes store for its
  // steps only; nothing is held while the model is asked.
  const Access access = [&](const Step& step) -> Result<void> {
    // Both handles live until the step returns. Other code that holds both locks must take them in
    // this order, or the two could deadlock.
    auto library = shared.modules.library.lock();
    if (!library) return fail("Module catalog unavailable");
    auto notes = shared.personal.notes.lock();
    if (!notes) return fail("Notes unavailable");
    return step(**library, **notes);
  };
  const std::filesystem::path search_folder = data_folder / search_cache;
  const Read read = [&](ContextData& reading, const Request& request) {
    return reading.read(request, index, access, search_folder);
  };
  const Answer answer = TRY(context.converse(question, index, turn, read));
  TRY(record(assistant.folder, company,
             Json{{"answer", to_json(answer)}, {"kind", "answer"}}));
  return to_json(answer);
}

}  // namespace assistant
