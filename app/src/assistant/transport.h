// The study assistant's HTTPS transport for connections in "key" mode: the
// request body of one model call, the call to the company's chat API, and
// the list of chat models a key may use.
//
//   company     chat (key_call)               model list (list_models)
//   anthropic   POST /v1/messages             GET /v1/models?limit=1000
//   openai      POST /v1/chat/completions     GET /v1/models
//
// Each call builds its own client (HTTPS only, no redirect followed, no
// proxy, no User-Agent) and sends only the company's authentication
// headers ("x-api-key" and "anthropic-version: 2023-06-01", or
// "Authorization: Bearer …") and, for a chat, "Content-Type:
// application/json". The key goes nowhere else: no error or answer holds
// it. Nothing is retried or stored.
//
// The calls block the calling thread (an assistant action's worker) until
// the reply is read or the time limit strikes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "http/endpoints.h"
#include "json/json.h"

namespace assistant {

// The limits of the two calls: the whole request, reply included, and the
// largest reply body read.
inline constexpr std::chrono::milliseconds chat_time_limit{90'000};
inline constexpr std::chrono::milliseconds models_time_limit{30'000};
inline constexpr std::size_t chat_reply_cap = 1'000'000;
inline constexpr std::size_t models_reply_cap = 2'000'000;

// The full addresses of a company's chat endpoint and model list under
// `endpoints`' origins (also what log lines name); empty for an unknown
// company.
std::string chat_endpoint(const http::Endpoints& endpoints, std::string_view company);
std::string models_endpoint(const http::Endpoints& endpoints, std::string_view company);

// The body of one model call: for "anthropic" {max_tokens: 1800, messages:
// [{content: text, role: "user"}], model, system: the system text}; for any
// other company {messages: [{content: the system text, role: "system"},
// {content: text, role: "user"}], model}. The model and text go in
// unchanged.
Json body(std::string_view company, std::string_view model, std::string_view text);

// Sends `body` (written by json_text) to the company's chat endpoint and
// answers the reply's text, unchanged. Fails with "Unknown company",
// "Could not connect to the company" (with the client's sentence), "Company
// returned status {}", "Company reply exceeded the size limit", "Company
// returned an unreadable response" (with the reader's sentence), "Company
// returned no answer" (anthropic: no content array), "Company returned no
// text answer" (openai: no text at choices[0].message.content), "Company
// returned an empty answer" (only white space), or the client's sentence
// for a body that could not be read. `limit` is chat_time_limit but in
// tests.
[[nodiscard]] Result<std::string> key_call(
    const http::Endpoints& endpoints, std::string_view company, std::string_view key,
    const Json& body, std::chrono::milliseconds limit = chat_time_limit);

// One chat model a key may use.
struct Model {
  std::string id;
  std::string name;
  bool operator==(const Model&) const = default;
};
Json to_json(const std::vector<Model>& models);

// The company's chat models for `key`, never empty: each element of the
// reply's data whose id is 1 to 120 bytes of letters, digits, "-", ".",
// "/", ":" and "_" (for openai also a chat model's name: "gpt-",
// "chatgpt-" or "o" and a digit first, and none of the names of audio,
// image, embedding, search and other kinds inside), named by its
// display_name when that holds more than white space, else by its id; for
// openai newest created first (a stable sort), for anthropic in the
// company's order. Fails as key_call does, with "The company did not
// accept this key" for status 401 or 403, and with "The company listed no
// chat models for this key" when no element passes.
[[nodiscard]] Result<std::vector<Model>> list_models(
    const http::Endpoints& endpoints, std::string_view company, std::string_view key,
    std::chrono::milliseconds limit = models_time_limit);

}  // namespace assistant
