/*
 * Carries one assistant action from the check of its company to its JSON answer. work takes the
 * busy lock, keeps it until the action returns, loads the saved connections and then picks the
 * action by name. Connections, keys and logs are kept under the assistant's folder, while a
 * running sign-in process stays in a shared slot between actions, so sign_in has to come before
 * sign_in_code. A company that does not answer a key check or a list request gives an ordinary
 * answer with a note, not a failed action.
 */
#include "assistant/work.h"

#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "assistant/ask.h"
#include "assistant/runner.h"
#include "assistant/store.h"
#include "assistant/transport.h"
#include "text/unicode.h"

namespace assistant {
namespace {

using namespace std::string_literals;

// Counted in bytes and inclusive: 8192 pass, 8193 do not.
constexpr std::size_t key_limit = 8192;
constexpr std::size_t code_limit = 4096;
// Sent as the user's text when save tries out a key, and written to the activity log as part of
// that request.
constexpr std::string_view connection_test = "Reply with the word connected.";
constexpr std::string_view acknowledge_first = "Read and acknowledge the caution first";
constexpr std::string_view slot_failed = "Sign-in state failed";
constexpr std::string_view paste_key_note =
    "Paste your API key; the list of models your account can use fills in.";

// The model reported for a company that has no saved connection yet.
std::string default_model(std::string_view company) {
  return company == anthropic ? "claude-sonnet-4-6" : "gpt-5.4-mini";
}

// A member of `args`; null when it is missing or `args` is no object.
const Json& member(const Json& args, std::string_view name) {
  // Static, so that the reference returned for a missing member stays valid. Otherwise the result
  // refers into args and must not outlive it.
  static const Json null;
  if (!args.is_object()) return null;
  const auto found = args.find(name);
  return found == args.end() ? null : *found;
}

// A key becomes an HTTP header value and a code becomes one line of a program's input; a break
// inside would split either of them.
bool holds_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// A key typed into the page: none when the member is not a non-empty
// string; "Invalid key" when too long or holding a line break.
Result<std::optional<std::string>> typed_key(const Json& args) {
  const Json& key = member(args, "key");
  if (!key.is_string()) return std::nullopt;
  const auto& text = key.get_ref<const std::string&>();
  // The key is not trimmed, so one pasted with a trailing line break is refused, not quietly
  // repaired.
  if (text.size() > key_limit || holds_line_break(text)) {
    return fail(std::string(invalid_key));
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// company becomes part of a file name, which is why work compares it with the known companies
// before any action runs.
std::filesystem::path log_file(const Assistant& assistant, std::string_view company) {
  return assistant.folder / (std::string(company) + ".jsonl");
}

Json settings_report(const Connections& connections, std::string_view company) {
  // Stands in until a connection is saved; a stored one replaces it whole, not field by field.
  Connection connection{.mode = "key", .model = default_model(company)};
  if (const auto found = connections.find(std::string(company));
      found != connections.end()) {
    connection = found->second;
  }
  const bool claude = company == anthropic;
  // The version is looked up for anthropic only. A program can be present while this is false, and
  // the report then pairs program_present true with the advice to use a key or install.
  const bool subscription = claude && installed_claude_version().has_value();
  std::string note;
  if (!claude) {
    note = "ChatGPT connects with an API key (steps below).";
  } else if (subscription) {
    note =
        "Claude program found and checked: it can read only what Tavrell Orvane hands "
        "it.";
  } else {
    note =
        "The Claude program is not installed here, or is a version Tavrell Orvane has "
        "not "
        "checked yet. Use an API key, or install the Claude program (steps below).";
  }
  Json report = Json::object();
  report["company"] = company;
  report["connection"] = to_json(connection);
  report["program_present"] = claude && executable("claude").has_value();
  report["sign_in"] = claude ? signed_in(company) : std::string();
  report["subscription"] = subscription;
  report["subscription_note"] = note;
  return report;
}

// Everything that can be refused on its content comes before the first write. The key is then
// stored before the settings, so a failed key write leaves the saved settings as they were.
Result<Json> save(Assistant& assistant, Connections& connections,
                  std::string_view company, const Json& args) {
  const Connection connection = TRY(connection_from_json(member(args, "connection")));
  if (connection.enabled && !connection.acknowledged) {
    return fail(std::string(acknowledge_first));
  }
  if (!valid_model_name(connection.model)) return fail("Enter a valid model name");
  // Readiness is asked only for a subscription with anthropic. Any other mode that is not "key"
  // ends in the refusal below.
  const bool subscription =
      connection.mode == "subscription" && company == anthropic && subscription_ready();
  if (connection.mode != "key" && !subscription) {
    return fail("This subscription program has not passed isolation checks");
  }
  const std::optional<std::string> key = TRY(typed_key(args));
  if (key) {
    // The earlier test covers enabled connections only; storing a key needs the acknowledgement
    // even while the assistant is off.
    if (!connection.acknowledged) return fail(std::string(acknowledge_first));
    TRY(key_store(assistant.folder, company, *key));
  }
  // This map is the copy work loaded for this action; the change lasts only through save_settings.
  connections[std::string(company)] = connection;
  TRY(save_settings(assistant.folder, connections));
  // With the assistant off, a newly typed key is still tried below; only without one does the
  // action end here with no request.
  if (!connection.enabled && !key) return Json("Saved; assistant is off");
  if (connection.mode == "key") {
    // Read back from the store because the user may have typed no key this time and rely on an
    // earlier one.
    const std::string stored = TRY(key_store(assistant.folder, company));
    const Json request = body(company, connection.model, connection_test);
    Json line = Json::object();
    line["endpoint"] = chat_endpoint(assistant.endpoints, company);
    line["kind"] = "connection_check";
    line["payload"] = request;
    // Logged before sending, so a request that cannot be recorded is not made.
    TRY(record(assistant.folder, company, line));
    const Result<std::string> reply =
        key_call(assistant.endpoints, company, stored, request);
    // The settings are already written at this point, so a silent company is told as part of a
    // successful save.
    if (!reply) return Json("Saved, but it did not answer: " + reply.error().outermost());
    return Json("Saved and working");
  }
  // Only subscription mode gets this far; here the assistant is off and a key was typed, which has
  // been stored but is not tried.
  if (!connection.enabled) return Json("Saved; assistant is off");
  const Result<void> verified = isolation_verified(assistant.folder, connection.model);
  if (!verified) return Json("Saved, but not ready: " + verified.error().outermost());
  return Json("Saved; subscription connection ready");
}

Json model_answer(Json models, std::string note) {
  Json answer = Json::object();
  answer["models"] = std::move(models);
  answer["note"] = std::move(note);
  return answer;
}

Result<Json> models(Assistant& assistant, std::string_view company, const Json& args) {
  const Json& mode = member(args, "mode");
  // Subscriptions offer a fixed list of short names, so this branch needs no key, sends nothing
  // and logs nothing.
  if (mode.is_string() && mode.get_ref<const std::string&>() == "subscription") {
    if (company != anthropic) {
      return fail("Only the Claude program is supported for subscriptions");
    }
    return model_answer(to_json(std::vector<Model>{{"sonnet", "Claude Sonnet (latest)"},
                                                   {"opus", "Claude Opus (latest)"},
                                                   {"haiku", "Claude Haiku (latest)"}}),
                        "");
  }
  // A typed key goes before the stored one and is not saved here, so the list can fill in before
  // the user saves.
  std::optional<std::string> key = TRY(typed_key(args));
  if (!key) {
    Result<std::string> stored = key_store(assistant.folder, company);
    // Any failure to read a stored key is taken as having none: the page gets an empty list and a
    // hint.
    if (!stored) return model_answer(Json::array(), std::string(paste_key_note));
    key = std::move(*stored);
  }
  Json line = Json::object();
  // The line names the address and the kind of request, but leaves the key out.
  line["endpoint"] = models_endpoint(assistant.endpoints, company);
  line["kind"] = "model_list";
  TRY(record(assistant.folder, company, line));
  const Result<std::vector<Model>> listed =
      list_models(assistant.endpoints, company, *key);
  if (!listed) {
    return model_answer(Json::array(), "Could not load the list of models: " +
                                           listed.error().outermost());
  }
  return model_answer(to_json(*listed), "");
}

// The guard moves out to the caller, and the slot stays locked for as long as the caller keeps it.
Result<locking::Locked<std::optional<Child>>::Guard> lock_slot(Assistant& assistant) {
  auto slot = assistant.sign_in.lock();
  if (!slot) return fail(std::string(slot_failed));
  return std::move(*slot);
}

Result<Json> sign_in(Assistant& assistant, std::string_view company) {
  if (company != anthropic) return fail("Only Claude has a sign-in");
  const auto program = executable("claude");
  if (!program)
    return fail("Install the Claude program first (the link is in the steps)");
  auto slot = TRY(lock_slot(assistant));
  // An unfinished earlier sign-in is killed, waited for and removed first, so the slot holds one
  // process at most. The results are ignored because that process may already have ended.
  if (slot->has_value()) {
    (void)(*slot)->kill();
    (void)(*slot)->wait();
    slot->reset();
  }
  // The slot is filled only after a successful start, so a failure leaves it empty and
  // sign_in_code asks for a new sign-in.
  Result<Child> child = Child::start(login_command(*program));
  if (!child) return fail("Could not start the Claude program");
  *slot = std::move(*child);
  return Json(
      "A web browser window opened. Sign in to Claude there. If the page shows a code, "
      "paste it below and click Finish sign-in.");
}

Result<Json> sign_in_code(Assistant& assistant, std::string_view company,
                          const Json& args) {
  const Json& member_code = member(args, "code");
  // A view into args, not a copy; anything but a string becomes an empty code and is refused
  // below.
  const std::string_view code =
      member_code.is_string() ? text::trim(member_code.get_ref<const std::string&>())
                              : std::string_view();
  if (code.empty() || code.size() > code_limit || holds_line_break(code)) {
    return fail("Paste the code the sign-in page showed");
  }
  auto slot = TRY(lock_slot(assistant));
  if (!slot->has_value()) return fail("Click Sign in to Claude first");
  Child& child = **slot;
  if (!child.has_input()) return fail("The sign-in has already finished");
  // The line break completes the line for the program reading it.
  TRY(child.write(std::string(code) + '\n'));
  const auto started = std::chrono::steady_clock::now();
  // Looks every sign_in_poll until the process ends or sign_in_wait has passed; the last sleep may
  // overrun by about one interval. The steady clock keeps changes of the system time out of the
  // count.
  while (std::chrono::steady_clock::now() - started < assistant.sign_in_wait) {
    if (TRY(child.ended())) break;
    std::this_thread::sleep_for(assistant.sign_in_poll);
  }
  // Asked once more because the process may have ended during the last sleep. One still running is
  // killed so that the wait after it cannot hang on an unfinished sign-in.
  if (!TRY(child.ended())) (void)child.kill();
  (void)child.wait();
  slot->reset();
  // The answer comes from the sign-in state itself, not from how the process ended.
  return Json(signed_in(company));
}

Result<Json> sign_in_status(Assistant& assistant, std::string_view company) {
  auto slot = TRY(lock_slot(assistant));
  // Clearing an ended process makes a later sign_in_code ask for a new sign-in.
  if (slot->has_value() && TRY((*slot)->ended())) slot->reset();
  return Json(signed_in(company));
}

}  // namespace

Result<Json> work(const Shared& shared, std::string_view action, std::string_view company,
                  const Json& args) {
  // Comes before the lock, so an unknown company is named as such even while another action runs.
  // The settings action needs a known company too, though it reports on both.
  if (!known_company(company)) return fail(std::string(unknown_company));
  Assistant& assistant = shared.assistant;
  auto tried = assistant.busy.try_lock();
  // There are two layers to test: the attempt itself can fail, or it can succeed without yielding
  // a guard. Both are reported as busy.
  if (!tried || !tried->has_value()) return fail(std::string(busy_sentence));
  // Needs a name to live until work returns; a temporary would release the lock before the action
  // started.
  const Assistant::BusyGuard held = std::move(**tried);
  // Read afresh for each action and before the choice, so even log and clear_log fail when the
  // settings cannot be read.
  Connections connections = TRY(settings(assistant.folder));

  if (action == "log") return Json(TRY(log_text(assistant.folder, company)));
  if (action == "clear_log") {
    TRY(private_file(log_file(assistant, company)));
    return Json();
  }
  if (action == "settings") {
    return Json::array(
        {settings_report(connections, openai), settings_report(connections, anthropic)});
  }
  if (action == "save") return save(assistant, connections, company, args);
  if (action == "models") return models(assistant, company, args);
  if (action == "sign_in") return sign_in(assistant, company);
  if (action == "sign_in_code") return sign_in_code(assistant, company, args);
  if (action == "sign_in_status") return sign_in_status(assistant, company);
  if (action == "ask") return ask(shared, connections, company, member(args, "question"));
  return fail(std::string(unknown_action));
}

}  // namespace assistant
