#include "study/commands.h"

#include <fmt/format.h>
#include <malloc.h>

#include <array>
#include <optional>
#include <utility>

#include "json/reading.h"
#include "study/actions.h"
#include "study/word_study.h"

namespace study {
namespace {

constexpr std::array<std::string_view, 4> request_fields{"action", "key", "reference",
                                                         "query"};

Result<void> read_request_field(std::size_t index, const Json& value,
                                StudyRequest& request) {
  switch (index) {
    case 0:
      request.action = TRY(json::string(value));
      break;
    case 1:
      request.key = TRY(json::string(value));
      break;
    case 2:
      request.reference = TRY(reference::verse_ref_from_json(value));
      break;
    default:
      request.query = TRY(json::string(value));
      break;
  }
  return {};
}

Json batch_element(Result<Json> answer) {
  Json element = Json::object();
  if (answer) {
    element["error"] = nullptr;
    element["value"] = std::move(*answer);
  } else {
    element["error"] = answer.error().text();
    element["value"] = nullptr;
  }
  return element;
}

}  // namespace

Result<StudyRequest> study_request_from_json(const Json& value) {
  StudyRequest request;
  if (value.is_array()) {
    // Elements are read in order, so a bad element is told before a wrong
    // length.
    const std::size_t given = value.size();
    for (std::size_t i = 0; i < std::min<std::size_t>(given, 4); ++i) {
      TRY(read_request_field(i, value[i], request));
    }
    if (given < 4) {
      return fail(fmt::format(
          "invalid length {}, expected struct StudyRequest with 4 elements", given));
    }
    if (given > 4) {
      return fail(
          fmt::format("invalid length {}, expected fewer elements in array", given));
    }
    return request;
  }
  if (!value.is_object()) return fail(json::invalid_type(value, "struct StudyRequest"));
  std::array<bool, 4> seen{};
  for (const auto& [name, member] : value.items()) {
    for (std::size_t i = 0; i < request_fields.size(); ++i) {
      if (name != request_fields[i]) continue;
      if (seen[i]) return fail(fmt::format("duplicate field `{}`", name));
      seen[i] = true;
      TRY(read_request_field(i, member, request));
    }
  }
  for (std::size_t i = 0; i < request_fields.size(); ++i) {
    if (!seen[i]) return fail(fmt::format("missing field `{}`", request_fields[i]));
  }
  return request;
}

Result<std::vector<StudyRequest>> study_requests_from_json(const Json& value) {
  if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
  std::vector<StudyRequest> requests;
  requests.reserve(value.size());
  for (const Json& element : value)
    requests.push_back(TRY(study_request_from_json(element)));
  return requests;
}

bool is_word_study(std::string_view action) {
  return action == "words" || action == "occurrences";
}

std::filesystem::path study_cache_folder(const std::filesystem::path& application_cache) {
  return application_cache / "study";
}

Result<Json> study_query(const StudyRequest& request,
                         const Result<std::filesystem::path>& application_cache,
                         locking::Locked<library::Library>& library,
                         const OnBlockingPool& on_blocking_pool) {
  const std::filesystem::path cache = study_cache_folder(TRY(application_cache));

  if (!is_word_study(request.action)) {
    const auto held = TRY(library.lock());
    return study(*held, request.action, request.key, request.reference, request.query,
                 cache);
  }

  // The catalogue snapshot and the article are all that is taken under the
  // lock: the word study, which may first build a Bible's word index, runs
  // on the blocking pool, so the library stays free meanwhile.
  library::Catalog catalog;
  std::string article;
  {
    const auto held = TRY(library.lock());
    catalog = held->catalog();
    Result<std::string> found = held->strong(request.query);
    if (!found) return fail(found.error().outermost());
    article = std::move(*found);
  }

  std::optional<std::string_view> only;
  if (request.action == "occurrences") only = request.key;
  std::optional<Result<Json>> answer;
  TRY(on_blocking_pool([&] {
    answer =
        word_study(std::move(catalog), std::move(article), request.query, cache, only);
    // A word study over many Bibles leaves much freed heap behind; give it
    // back to the system at once.
    ::malloc_trim(0);
  }));
  return std::move(*answer);
}

Result<Json> study_batch(const std::vector<StudyRequest>& requests,
                         const Result<std::filesystem::path>& application_cache,
                         locking::Locked<library::Library>& library) {
  const std::filesystem::path cache = study_cache_folder(TRY(application_cache));

  const auto held = TRY(library.lock());
  Json answers = Json::array();
  for (const StudyRequest& request : requests) {
    if (is_word_study(request.action)) {
      answers.push_back(batch_element(fail(std::string(background_only))));
      continue;
    }
    answers.push_back(batch_element(study(*held, request.action, request.key,
                                          request.reference, request.query, cache)));
  }
  return answers;
}

}  // namespace study
