// The study commands of the interface, study_query and study_batch, as
// plain functions over their named arguments plus the two things of the
// shell they need: the one Library under its lock, and the blocking worker
// pool.
//
// Where the work runs:
//   - The dispatcher starts each call as an asynchronous task of its own and
//     calls study_query or study_batch on that task, after reading the named
//     arguments (study_batch's "requests" with study_requests_from_json).
//   - study_query holds the library lock for the whole of every action but
//     "words" and "occurrences"; for those two it holds it only to take the
//     catalogue snapshot and the lexicon article, and runs the word study
//     through OnBlockingPool, outside the lock, and returns freed heap
//     memory to the system there after each word study.
//   - study_batch holds the library lock once across all of its requests,
//     on the calling task, and never uses the blocking pool.
// Neither function keeps any state between calls; both are safe to call
// from several tasks at once (they only meet at the library's mutex).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/json.h"
#include "library/library.h"
#include "locking/locked.h"
#include "reference/verse_ref.h"

namespace study {

// The refusal of a word-study action inside a batch.
inline constexpr std::string_view background_only =
    "Word indexing uses the background command";

// One request of a batch (and the arguments of study_query).
struct StudyRequest {
  std::string action;
  std::string key;
  reference::VerseRef reference;
  std::string query;

  bool operator==(const StudyRequest&) const = default;
};

// Reads a StudyRequest from an object with the keys "action", "key",
// "reference" and "query" (all required, any order, others ignored; the
// reference in its JSON form, null refused) or from an array of exactly
// these four values in that order. Fails with the JSON reader's
// description, for example "missing field `reference`", "invalid length 3,
// expected struct StudyRequest with 4 elements" or "invalid length 5,
// expected fewer elements in array".
[[nodiscard]] Result<StudyRequest> study_request_from_json(const Json& value);

// Reads study_batch's "requests": an array of StudyRequest. A value that is
// not an array, or any request that cannot be read, fails the whole list
// with the JSON reader's description.
[[nodiscard]] Result<std::vector<StudyRequest>> study_requests_from_json(
    const Json& value);

// Whether `action` is one of the two word-study actions, "words" and
// "occurrences" (compared byte for byte).
bool is_word_study(std::string_view action);

// The study cache folder inside the application's cache folder.
std::filesystem::path study_cache_folder(const std::filesystem::path& application_cache);

// Runs `work` on the blocking worker pool and waits for it. Fails with the
// runtime's failure text when the pool's task failed abnormally.
using OnBlockingPool = std::function<Result<void>(const std::function<void()>& work)>;

// study_query {action, key, reference, query}. `application_cache` is the
// path resolver's answer for the application's cache folder (its failure
// when it has none: answered unchanged, whatever the action). `library` is
// the shell's one Library; a failure that unwinds through its holder here
// poisons it.
//   - "words" / "occurrences": under the lock, the catalogue snapshot and
//     Library::strong for the query (its failure answers its outermost
//     sentence alone, e.g. "Invalid Strong’s number", and no index is
//     touched); then, on the blocking pool, study::word_study over every
//     Bible ("words") or the Bible `key` ("occurrences"), followed by
//     malloc_trim(0) whatever its outcome.
//   - every other action: study::study under the lock.
// Failures of the study are answered with their whole chain; a poisoned
// lock answers locking::poisoned_lock.
[[nodiscard]] Result<Json> study_query(
    const StudyRequest& request, const Result<std::filesystem::path>& application_cache,
    locking::Locked<library::Library>& library, const OnBlockingPool& on_blocking_pool);

// study_batch {requests}: one element per request, in request order, each
// {"error": null, "value": answer} or {"error": text, "value": null} (the
// whole chain joined by ": "); "words" and "occurrences" are refused per
// request with background_only and nothing runs for them. The lock is taken
// once for the whole batch (also for an empty one). The whole call fails
// only with the path resolver's failure or locking::poisoned_lock.
[[nodiscard]] Result<Json> study_batch(
    const std::vector<StudyRequest>& requests,
    const Result<std::filesystem::path>& application_cache,
    locking::Locked<library::Library>& library);

}  // namespace study
