#include "study/commands.h"

#include <malloc.h>

#include <optional>
#include <utility>

#include "json/reading.h"
#include "json/record.h"
#include "study/actions.h"
#include "study/word_study.h"

namespace study {
namespace {

constexpr json::Field<StudyRequest> request_fields[] = {
    {"action", json::into<&StudyRequest::action>},
    {"key", json::into<&StudyRequest::key>},
    {"reference", json::into<&StudyRequest::reference, reference::verse_ref_from_json>},
    {"query", json::into<&StudyRequest::query>},
};
// Array values are read in order, so a bad value is told before a wrong
// length.
constexpr json::RecordForm request_form{.type = "struct StudyRequest",
                                        .fields = request_fields,
                                        .array = json::Array::ExactValuesFirst};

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
  return json::read_record<request_form>(value);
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
