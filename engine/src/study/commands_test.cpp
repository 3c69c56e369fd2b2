#include "study/commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "study/testing_internal.h"

namespace study {
namespace {

using testing::ref;

// The shell's side of the commands as the program's shell provides it: the
// library behind one mutex that a failed holder poisons, and a blocking
// pool, here one thread per call.
struct Shell {
  library::Library* library = nullptr;
  std::mutex mutex;
  bool poisoned = false;
  int pool_calls = 0;
  bool lock_free_in_pool = false;
  std::optional<std::string> pool_failure;

  WithLibrary with_library() {
    return [this](const std::function<void(library::Library&)>& work) {
      std::scoped_lock lock(mutex);
      if (poisoned) return false;
      work(*library);
      return true;
    };
  }

  OnBlockingPool pool() {
    return [this](const std::function<void()>& work) -> std::optional<std::string> {
      ++pool_calls;
      if (pool_failure) return pool_failure;
      std::thread worker([&] {
        lock_free_in_pool = mutex.try_lock();
        if (lock_free_in_pool) mutex.unlock();
        work();
      });
      worker.join();
      return std::nullopt;
    };
  }
};

class StudyCommands : public testing::StudyLibrary {
 protected:
  void SetUp() override { shell_.library = &library(); }

  CommandAnswer query(const StudyRequest& request) {
    return study_query(request, application_cache_, shell_.with_library(), shell_.pool());
  }
  CommandAnswer batch(const std::vector<StudyRequest>& requests) {
    return study_batch(requests, application_cache_, shell_.with_library());
  }

  Shell shell_;
  std::expected<std::filesystem::path, std::string> application_cache_ =
      folder_ / "cache";
};

TEST_F(StudyCommands, QueryAnswersTheAction) {
  EXPECT_EQ(query({"keys", key("names"), {}, "ABR"}).value(),
            Json::parse(R"(["Abraham","abram"])"));
  EXPECT_EQ(query({"Words", "", {}, "H430"}).error(),
            "Study query failed: Unknown study action");
  EXPECT_EQ(query({"entry", key("names"), {}, "Nowhere"}).error(),
            "Query returned no rows");
  EXPECT_EQ(shell_.pool_calls, 0);
}

TEST_F(StudyCommands, WordStudyRunsOnThePoolOutsideTheLock) {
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
  EXPECT_EQ(query({"words", "", {}, "h430"}).error(), "Invalid Strong’s number");
  EXPECT_EQ(shell_.pool_calls, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "no-cache-yet"));

  // The word study's own failure is its whole chain, without the action's
  // context.
  const auto file = folder_ / "a-file";
  std::ofstream(file) << "not a folder";
  application_cache_ = file;
  EXPECT_EQ(query({"occurrences", key("eng"), {}, "H430"}).error(),
            "Not a directory (os error 20)");

  shell_.pool_failure = "the worker task failed";
  EXPECT_EQ(query({"words", "", {}, "H430"}).error(), "the worker task failed");
}

TEST_F(StudyCommands, PoisonedLockOrNoCacheFolderRefusesEveryCall) {
  application_cache_ = std::unexpected(std::string("no cache folder here"));
  for (const std::string action : {"keys", "words", "occurrences"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(query({action, key("names"), {}, "H430"}).error(), "no cache folder here");
  }
  EXPECT_EQ(batch({}).error(), "no cache folder here");

  application_cache_ = folder_ / "cache";
  shell_.poisoned = true;
  for (const std::string action : {"keys", "words", "occurrences"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(query({action, key("names"), {}, "H430"}).error(), poisoned_lock);
  }
  EXPECT_EQ(batch({}).error(), poisoned_lock);
  EXPECT_EQ(shell_.pool_calls, 0);
}

TEST_F(StudyCommands, BatchAnswersEachRequestInOrder) {
  application_cache_ = folder_ / "batch-cache";
  EXPECT_EQ(batch({}).value(), Json::array());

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
  EXPECT_EQ(study_requests_from_json(Json::parse(R"({"requests":[]})")).error().text(),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(study_requests_from_json(Json::array()).value(), std::vector<StudyRequest>{});
}

}  // namespace
}  // namespace study
