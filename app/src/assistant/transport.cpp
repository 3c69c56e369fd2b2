/*
 * Turns one chat call or one model-list query into a single HTTP request, and the reply back into
 * text or a list. key_call and list_models share a path: check the company, build the request with
 * its authentication headers, let exchange collect the capped body, parse it strictly, then pick
 * the fields that the company's reply shape uses. A failing step returns at once through TRY, so
 * the parser only sees a body that exchange accepted whole. The calls share no mutable state.
 */
#include "assistant/transport.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "assistant/exchange.h"
#include "assistant/store.h"
#include "http/client.h"
#include "json/strict.h"
#include "text/unicode.h"

namespace assistant {
namespace {

constexpr std::string_view size_exceeded = "Company reply exceeded the size limit";
// Given both when the reply has no data array and when none of its elements pass the filters.
constexpr std::string_view no_chat_models =
    "The company listed no chat models for this key";

// The company's authentication headers for `key`.
std::vector<http::Header> authentication(std::string_view company, std::string_view key) {
  // One company takes the bare key in a header of its own together with an API version; the other
  // form puts the key behind the word Bearer.
  if (company == anthropic) {
    return {{"x-api-key", std::string(key)}, {"anthropic-version", "2023-06-01"}};
  }
  return {{"Authorization", "Bearer " + std::string(key)}};
}

// One request to a company and its whole reply body, read up to `cap`.
// `refusal` gives the sentence of a status outside 200 to 299.
Result<std::string> exchange(const http::Endpoints& endpoints, http::Request request,
                             std::size_t cap, std::chrono::milliseconds limit,
                             std::string (*refusal)(unsigned status)) {
  // The same limit covers connecting and the whole exchange, so time spent connecting leaves less
  // for the reply. No idle limit is set here, because a model may stay silent for a long while
  // before it answers.
  http::Client client = TRY(http::Client::make(endpoints, http::Settings{
                                                              .redirects = 0,
                                                              .connect = limit,
                                                              .idle = std::nullopt,
                                                              .total = limit,
                                                              .user_agent = std::nullopt,
                                                          }));
  std::string body;
  // The handlers write into body by reference, so body has to be declared before them and outlive
  // send.
  const http::Receiver receiver{
      .head = [&](const http::Head& head) -> Result<void> {
        if (head.status < 200 || head.status > 299) return fail(refusal(head.status));
        return {};
      },
      .body = [&](std::string_view block) -> Result<void> {
        // Tested before appending, so body never grows past cap. With a cap of 1,000,000 and
        // 999,000 bytes held, a block of 1,000 is still taken and one of 1,001 fails.
        if (body.size() + block.size() > cap) return fail(std::string(size_exceeded));
        body += block;
        return {};
      },
      .stop = {},
  };
  auto outcome = client.send(request, receiver);
  if (!outcome) {
    http::Failure& failure = outcome.error();
    // Only a missing response gets the connection sentence on the outside. Other failures keep
    // their own outermost sentence, which is the one the save and models actions show.
    if (failure.kind == http::Failure::Kind::NoResponse) {
      return fail(std::move(failure.error).context("Could not connect to the company"));
    }
    return fail(std::move(failure.error));
  }
  return body;
}

std::string status_sentence(unsigned status) {
  return fmt::format("Company returned status {}", status);
}

// list_models hands this to exchange in place of status_sentence, so a 401 reads as a refused key
// there, while key_call reports the bare number.
std::string models_status_sentence(unsigned status) {
  if (status == 401 || status == 403) return "The company did not accept this key";
  return status_sentence(status);
}

Result<Json> parse_reply(std::string_view body) {
  // A company's reply is read by the strict reader, a repeated key counting
  // once (the later value), as any JSON reader would take it.
  auto value = json::parse_strict(
      body, [](const Json::json_pointer&, std::string_view) { return true; });
  if (!value) {
    return fail(
        std::move(value.error()).context("Company returned an unreadable response"));
  }
  return std::move(*value);
}

// The pointer leads into value and is good only while value lives unchanged. Null means no such
// member or no object; a member holding JSON null still gives a pointer, so callers test the type
// as well.
const Json* member(const Json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

Result<std::string> reply_text(std::string_view company, const Json& reply) {
  std::string text;
  if (company == anthropic) {
    const Json* content = member(reply, "content");
    if (!content || !content->is_array()) return fail("Company returned no answer");
    bool first = true;
    for (const Json& element : *content) {
      const Json* piece = member(element, "text");
      // Elements without a string text are skipped, not treated as errors: pieces "A", one without
      // text, then "B" give "A", a line break and "B".
      if (!piece || !piece->is_string()) continue;
      // A flag is used instead of testing text for emptiness, so an empty first piece is still
      // followed by its separator.
      if (!first) text += '\n';
      first = false;
      text += piece->get_ref<const std::string&>();
    }
  } else {
    const Json* choices = member(reply, "choices");
    // The tests run left to right: front() is undefined on an empty array, so emptiness has to be
    // ruled out first. Only the first choice is read.
    const Json* message = choices && choices->is_array() && !choices->empty()
                              ? member(choices->front(), "message")
                              : nullptr;
    const Json* content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_string()) return fail("Company returned no text answer");
    text = content->get<std::string>();
  }
  // Trimming serves the test alone; the answer goes back with its surrounding white space.
  if (text::trim(text).empty()) return fail("Company returned an empty answer");
  return text;
}

// The save action applies the same rule to the model name, so an id offered in the list also
// passes that check.
bool valid_model_id(std::string_view id) { return valid_model_name(id); }

// Whether an OpenAI model id names a chat model.
bool openai_chat_model(std::string_view id) {
  // The length test keeps id[1] inside the text. "o3-mini" passes for its digit, while
  // "omni-moderation" fails on the "m".
  const bool chat_name = id.starts_with("gpt-") || id.starts_with("chatgpt-") ||
                         (id.size() >= 2 && id[0] == 'o' && id[1] >= '0' && id[1] <= '9');
  if (!chat_name) return false;
  // A match anywhere in the id rules it out: "gpt-4o" stays, "gpt-4o-audio-preview" goes because
  // of "audio".
  constexpr std::string_view other_kinds[] = {
      "audio",    "realtime",  "tts",          "transcribe",
      "image",    "embedding", "moderation",   "search",
      "instruct", "codex",     "computer-use", "deep-research"};
  return std::ranges::none_of(other_kinds, [&](std::string_view kind) {
    return id.find(kind) != std::string_view::npos;
  });
}

// A missing, fractional or too large time counts as 0, which puts the model behind those with a
// positive time when the list is sorted.
std::int64_t creation_time(const Json& element) {
  const Json* created = member(element, "created");
  if (!created) return 0;
  // Unsigned has to be asked first, since is_number_integer is also true for unsigned values.
  // Anything above 9223372036854775807 becomes 0 instead of wrapping to a negative time.
  if (created->is_number_unsigned()) {
    const auto value = created->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(value)
               : 0;
  }
  if (created->is_number_integer()) return created->get<std::int64_t>();
  return 0;
}

}  // namespace

// The path is simply appended, so the origins in endpoints must not end in a slash. The log lines
// use this function too and so name the address really called.
std::string chat_endpoint(const http::Endpoints& endpoints, std::string_view company) {
  if (company == anthropic) return endpoints.anthropic + "/v1/messages";
  if (company == openai) return endpoints.openai + "/v1/chat/completions";
  return {};
}

std::string models_endpoint(const http::Endpoints& endpoints, std::string_view company) {
  // list_models reads a single page, so the address asks for up to 1000 models at once.
  if (company == anthropic) return endpoints.anthropic + "/v1/models?limit=1000";
  if (company == openai) return endpoints.openai + "/v1/models";
  return {};
}

Json body(std::string_view company, std::string_view model, std::string_view text) {
  if (company == anthropic) {
    // Json::array keeps messages a list even with one entry; the inner braces hold pairs that
    // start with a string and so become an object.
    return Json{{"max_tokens", 1800},
                {"messages", Json::array({{{"content", text}, {"role", "user"}}})},
                {"model", model},
                {"system", system_text}};
  }
  return Json{{"messages", Json::array({{{"content", system_text}, {"role", "system"}},
                                        {{"content", text}, {"role", "user"}}})},
              {"model", model}};
}

Result<std::string> key_call(const http::Endpoints& endpoints, std::string_view company,
                             std::string_view key, const Json& body,
                             std::chrono::milliseconds limit) {
  if (!known_company(company)) return fail(std::string(unknown_company));
  http::Request request{.method = http::Method::Post,
                        .url = chat_endpoint(endpoints, company),
                        .headers = {{"Content-Type", "application/json"}},
                        .body = json_text(body)};
  // The loop keeps the returned vector alive until it ends, so its headers can be moved out.
  for (http::Header& header : authentication(company, key)) {
    request.headers.push_back(std::move(header));
  }
  const std::string reply = TRY(
      exchange(endpoints, std::move(request), chat_reply_cap, limit, status_sentence));
  return reply_text(company, TRY(parse_reply(reply)));
}

Json to_json(const std::vector<Model>& models) {
  // Starting from an explicit array makes an empty vector come out as [] and not as null.
  Json list = Json::array();
  for (const Model& model : models)
    list.push_back({{"id", model.id}, {"name", model.name}});
  return list;
}

Result<std::vector<Model>> list_models(const http::Endpoints& endpoints,
                                       std::string_view company, std::string_view key,
                                       std::chrono::milliseconds limit) {
  if (!known_company(company)) return fail(std::string(unknown_company));
  const http::Request request{.method = http::Method::Get,
                              .url = models_endpoint(endpoints, company),
                              .headers = authentication(company, key),
                              .body = {}};
  const std::string reply =
      TRY(exchange(endpoints, request, models_reply_cap, limit, models_status_sentence));
  const Json list = TRY(parse_reply(reply));
  const Json* data = member(list, "data");
  if (!data || !data->is_array()) return fail(std::string(no_chat_models));

  // The creation time travels beside each model because Model has no field for it; it is dropped
  // once the order is settled.
  std::vector<std::pair<Model, std::int64_t>> entries;
  for (const Json& element : *data) {
    const Json* id = member(element, "id");
    // An unusable element is passed over, so one odd entry does not cost the user the whole list.
    if (!id || !id->is_string()) continue;
    const std::string& id_text = id->get_ref<const std::string&>();
    if (!valid_model_id(id_text)) continue;
    if (company == openai && !openai_chat_model(id_text)) continue;
    const Json* display = member(element, "display_name");
    // White space only decides whether the name counts; a name that counts is kept untrimmed.
    const bool named = display && display->is_string() &&
                       !text::trim(display->get_ref<const std::string&>()).empty();
    entries.push_back(
        {Model{.id = id_text, .name = named ? display->get<std::string>() : id_text},
         creation_time(element)});
  }
  if (company == openai) {
    // Equal times keep the company's order: times 100, 300, 100 become 300, then the first 100,
    // then the second.
    std::ranges::stable_sort(
        entries, [](const auto& a, const auto& b) { return a.second > b.second; });
  }
  // Asked after filtering, so a list of nothing but unsuitable models fails just like an empty
  // one.
  if (entries.empty()) return fail(std::string(no_chat_models));
  std::vector<Model> models;
  models.reserve(entries.size());
  for (auto& [model, created] : entries) models.push_back(std::move(model));
  return models;
}

}  // namespace assistant
