/*
 * Runs study_query and study_batch with a real library behind its lock and a pool that starts a
 * thread for the work. The fixture's query and batch read the cache path and the Shell at the time
 * of the call, so a test changes the path, sets a pool failure or poisons the lock and then simply
 * calls again. The pool counts its calls and notes whether the lock was free, which shows where
 * the work ran. The StudyRequests tests need none of this and check only how requests are read
 * from JSON.
 */
#include "study/commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "study/testing_internal.h"

namespace study {
namespace {

using testing::ref;

// The shell's side of the commands as the program's shell provides it: the
// library behind its lock, and a blocking pool, here one thread per call.
struct Shell {
  explicit Shell(const std::filesystem::path& modules)
      : library(std::vector<std::filesystem::path>{modules}) {
    // The lock holder is a temporary, so the lock is free again when this statement ends. The
    // catalogue that scan returns is not needed here.
    static_cast<void>((*library.lock())->scan());
  }

  locking::Locked<library::Library> library;
  int pool_calls = 0;
  // Set on the worker thread; true when the lock could be taken just before the work began.
  bool lock_free_in_pool = false;
  std::optional<std::string> pool_failure;

  OnBlockingPool pool() {
    return [this](const std::function<void()>& work) -> Result<void> {
      // Counted before the failure check, so a call that the pool refuses is counted too.
      ++pool_calls;
      if (pool_failure) return fail(*pool_failure);
      std::thread worker([&] {
        // Tried from the worker while the caller waits in join: had study_query kept the lock,
        // this would find it taken. The holder is dropped at the end of the statement, before work
        // runs.
        lock_free_in_pool = library.try_lock().value().has_value();
        work();
      });
      // The work refers to local variables of study_query, so the pool must not return before the
      // thread has finished.
      worker.join();
      return {};
    };
  }
};

class StudyCommands : public testing::StudyLibrary {
 protected:
  Result<Json> query(const StudyRequest& request) {
    return study_query(request, application_cache_, shell_.library, shell_.pool());
  }
  Result<Json> batch(const std::vector<StudyRequest>& requests) {
    return study_batch(requests, application_cache_, shell_.library);
  }
  static std::string failure(const Result<Json>& answer) { return answer.error().text(); }

  // Built anew for each test over module files written once for the suite, so a poisoned lock or a
  // pool failure does not reach the next test.
  Shell shell_{folder_ / "modules"};
  Result<std::filesystem::path> application_cache_ = folder_ / "cache";
};

TEST_F(StudyCommands, QueryAnswersTheAction) {
  EXPECT_EQ(query({"keys", key("names"), {}, "ABR"}).value(),
            Json::parse(R"(["Abraham","abram"])"));
  // The capital letter makes this an ordinary action, as is_word_study compares byte for byte; it
  // runs under the lock and fails there as unknown.
  EXPECT_EQ(failure(query({"Words", "", {}, "H430"})),
            "Study query failed: Unknown study action");
  EXPECT_EQ(failure(query({"entry", key("names"), {}, "Nowhere"})),
            "Query returned no rows");
  EXPECT_EQ(shell_.pool_calls, 0);
}

TEST_F(StudyCommands, WordStudyRunsOnThePoolOutsideTheLock) {
  // The key names org, yet all four Bibles are answered: study_query passes the key on only for
  // "occurrences".
  const Json words = query({"words", key("org"), ref("GEN", 1, 1), "H430"}).value();
  EXPECT_EQ(words["entry"], "<b>elohim</b> God");
  ASSERT_EQ(words["bibles"].size(), 4u);
  EXPECT_EQ(words["bibles"][0]["forms"]["God"], 3);
  EXPECT_EQ(shell_.pool_calls, 1);
  EXPECT_TRUE(shell_.lock_free_in_pool);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "cache" / "study"));

  const Json occurrences = query({"occurrences", key("org"), {}, "H0430"}).value();
  ASSERT_EQ(occurrences["bibles"].size(), 1u);
  EXPECT_EQ(occurrences["bibles"][0]["key"], key("org"));
}

TEST_F(StudyCommands, WordStudyFailures) {
  // A malformed number is refused by the lexicon lookup, before the pool
  // and before any index is built.
  application_cache_ = folder_ / "no-cache-yet";
  EXPECT_EQ(failure(query({"words", "", {}, "h430"})), "Invalid Strong’s number");
  EXPECT_EQ(shell_.pool_calls, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "no-cache-yet"));

  // The word study's own failure is its whole chain, without the action's
  // context.
  const auto file = folder_ / "a-file";
  std::ofstream(file) << "not a folder";
  application_cache_ = file;
  // The study cache would be "a-file/study", a folder below a regular file, so it cannot be
  // created.
  EXPECT_EQ(failure(query({"occurrences", key("eng"), {}, "H430"})),
            "Not a directory (os error 20)");

  shell_.pool_failure = "the worker task failed";
  EXPECT_EQ(failure(query({"words", "", {}, "H430"})), "the worker task failed");
}

TEST_F(StudyCommands, PoisonedLockOrNoCacheFolderRefusesEveryCall) {
  // The path resolver's failure is answered before the lock is taken or the action looked at. The
  // path is therefore put right again below, or the poisoned lock would not be seen.
  application_cache_ = fail("no cache folder here");
  for (const std::string action : {"keys", "words", "occurrences"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(failure(query({action, key("names"), {}, "H430"})), "no cache folder here");
  }
  EXPECT_EQ(failure(batch({})), "no cache folder here");

  application_cache_ = folder_ / "cache";
  shell_.library.poison();
  for (const std::string action : {"keys", "words", "occurrences"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(failure(query({action, key("names"), {}, "H430"})), locking::poisoned_lock);
  }
  EXPECT_EQ(failure(batch({})), locking::poisoned_lock);
  EXPECT_EQ(shell_.pool_calls, 0);
}

TEST_F(StudyCommands, BatchAnswersEachRequestInOrder) {
  // A folder name of its own, since another test may already have made "cache" and the last check
  // needs a folder that was not there before.
  application_cache_ = folder_ / "batch-cache";
  EXPECT_EQ(batch({}).value(), Json::array());

  // The malformed query of "occurrences" gets the same refusal as the good one of "words": the
  // action alone decides, and the query is not read.
  const Json answers = batch({{"keys", key("names"), {}, "Bab"},
                              {"nothing", key("names"), {}, ""},
                              {"entry", key("names"), {}, "Babel"},
                              {"words", "", {}, "H430"},
                              {"occurrences", "", {}, "not even a number"},
                              {"Words", "", {}, "H430"}})
                           .value();
  EXPECT_EQ(answers, Json::parse(R"([
    {"error":null,"value":["Babel"]},
    {"error":"Study query failed: Unknown study action","value":null},
    {"error":null,"value":"The tower"},
    {"error":"Word indexing uses the background command","value":null},
    {"error":"Word indexing uses the background command","value":null},
    {"error":"Study query failed: Unknown study action","value":null}])"));
  EXPECT_EQ(shell_.pool_calls, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "batch-cache"));
}

TEST(StudyRequests, ReadFromObjectsOrArrays) {
  const StudyRequest expected{"keys", "k", reference::VerseRef::make("GEN", 1, 2), "q"};
  for (const char* text : {
           R"({"action":"keys","key":"k","reference":["GEN",1,2,""],"query":"q"})",
           R"({"query":"q","reference":{"book":"GEN","chapter":1,"verse":2,"part":""},
               "key":"k","action":"keys","extra":[1,2]})",
           R"(["keys","k",["GEN",1,2,""],"q"])",
       }) {
    SCOPED_TRACE(text);
    const Result<StudyRequest> request = study_request_from_json(Json::parse(text));
    ASSERT_TRUE(request) << request.error().text();
    EXPECT_EQ(*request, expected);
  }
}

TEST(StudyRequests, RefusedWithTheReadersMessage) {
  struct Row {
    std::string text;
    std::string error;
  };
  // The row ["keys",1] is both too short and wrongly typed. The type is told, because the values
  // are read before the length is judged.
  const std::vector<Row> rows = {
      {R"({"action":"keys","key":"k","query":"q"})", "missing field `reference`"},
      {R"({"action":"keys","key":"k","reference":null,"query":"q"})",
       "invalid type: null, expected struct VerseRef"},
      {R"({"action":3,"key":"k","reference":["GEN",1,2,""],"query":"q"})",
       "invalid type: integer `3`, expected a string"},
      {R"(["keys","k",["GEN",1,2,""]])",
       "invalid length 3, expected struct StudyRequest with 4 elements"},
      {R"(["keys","k",["GEN",1,2,""],"q","extra"])",
       "invalid length 5, expected fewer elements in array"},
      {R"(["keys",1])", "invalid type: integer `1`, expected a string"},
      {R"("keys")", "invalid type: string \"keys\", expected struct StudyRequest"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Result<StudyRequest> request = study_request_from_json(Json::parse(row.text));
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().text(), row.error);
  }

  // One unreadable request refuses the whole list.
  const auto list = study_requests_from_json(
      Json::parse(R"([["keys","k",["GEN",1,2,""],"q"],{"action":"keys"}])"));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text(), "missing field `key`");
  // The argument must be the array itself; an object wrapped around it is not opened.
  EXPECT_EQ(study_requests_from_json(Json::parse(R"({"requests":[]})")).error().text(),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(study_requests_from_json(Json::array()).value(), std::vector<StudyRequest>{});
}

}  // namespace
}  // namespace study
