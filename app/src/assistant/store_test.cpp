#include "assistant/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "assistant/testing_internal.h"
#include "file/read.h"
#include "json/strict.h"

namespace assistant {
namespace {

using testing::AssistantTest;
namespace fs = std::filesystem;

class Store : public AssistantTest {
 protected:
  fs::path connections() const { return folder() / "connections.json"; }
  Assistant assistant() const { return Assistant(folder(), http::Endpoints{}); }
};

const Connection openai_key{
    .acknowledged = true, .enabled = true, .mode = "key", .model = "gpt-5.4-mini"};
const Connection anthropic_subscription{
    .acknowledged = true, .enabled = false, .mode = "subscription", .model = "sonnet"};

TEST_F(Store, ReadsTheStoredConnectionsByTheirRules) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> file;  // none: no file
    std::optional<Connections> read;
    std::string_view failure = {};  // a part of the failure's text
  };
  const Case cases[] = {
      {"no file", std::nullopt, Connections{}},
      {"an empty map", "{}", Connections{}},
      {"defaults", R"({"openai":{}})", Connections{{"openai", Connection{}}}},
      {"both",
       R"({"openai":{"acknowledged":true,"enabled":true,"mode":"key","model":"gpt-5.4-mini"},)"
       R"("anthropic":{"acknowledged":true,"mode":"subscription","model":"sonnet"}})",
       Connections{{"anthropic", anthropic_subscription}, {"openai", openai_key}}},
      {"a third company",
       R"({"google":{"enabled":true},"openai":{"mode":"key","model":"gpt-5.4-mini"}})",
       Connections{{"openai", Connection{.mode = "key", .model = "gpt-5.4-mini"}}}},
      {"a company twice", R"({"openai":{"model":"first"},"openai":{"model":"second"}})",
       Connections{{"openai", Connection{.model = "second"}}}},
      {"the array form", R"({"openai":[true,true,"key"]})",
       Connections{
           {"openai", Connection{.acknowledged = true, .enabled = true, .mode = "key"}}}},
      {"blanks after", "{}\n\r\t ", Connections{}},
      {"an unknown key", R"({"openai":{"model":"m","temperature":1}})", std::nullopt,
       "unknown field `temperature`, expected one of `acknowledged`, `enabled`, `mode`, "
       "`model`"},
      {"a key twice", R"({"openai":{"model":"a","model":"b"}})", std::nullopt,
       "duplicate field `model`"},
      {"a wrong type", R"({"openai":{"enabled":"yes"}})", std::nullopt,
       "expected a boolean"},
      {"five values", R"({"openai":[true,true,"key","m","x"]})", std::nullopt,
       "invalid length 5"},
      {"text after", "{} x", std::nullopt, "line 1, column 4"},
      {"not a map", "[]", std::nullopt, "expected a map"},
      {"not JSON", "{\"openai\":", std::nullopt, "line 1"},
      // A FIFO with no writer would hold every action for ever.
      {"a FIFO", "FIFO", std::nullopt, "Not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(connections());
    const bool fifo = c.file == "FIFO";
    if (fifo) {
      ASSERT_EQ(::mkfifo(connections().c_str(), 0600), 0);
    } else if (c.file) {
      testing::write_text(connections(), *c.file);
    }
    const auto read = settings(folder());
    if (c.read) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(*read, *c.read);
    } else {
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().text().find(c.failure), std::string::npos)
          << read.error().text();
    }
    // Reading never rewrites the file.
    if (c.file && !fifo) {
      EXPECT_EQ(testing::read_text(connections()), *c.file);
    }
  }
}

TEST_F(Store, SavesTheMapCompactlyInByteOrder) {
  ASSERT_TRUE(save_settings(
      folder(),
      Connections{{"openai", openai_key}, {"anthropic", anthropic_subscription}}));
  EXPECT_EQ(
      testing::read_text(connections()),
      R"({"anthropic":{"acknowledged":true,"enabled":false,"mode":"subscription",)"
      R"("model":"sonnet"},"openai":{"acknowledged":true,"enabled":true,"mode":"key",)"
      R"("model":"gpt-5.4-mini"}})");
  EXPECT_EQ(testing::mode_of(connections()), 0600u);
  EXPECT_FALSE(fs::exists(folder() / "connections.new"));
  // A leftover temporary file with a wider mode does not pass it on.
  testing::write_text(folder() / "connections.new", "partial");
  fs::permissions(folder() / "connections.new", fs::perms(0644));
  ASSERT_TRUE(save_settings(folder(), Connections{}));
  EXPECT_EQ(testing::read_text(connections()), "{}");
  EXPECT_EQ(testing::mode_of(connections()), 0600u);
}

// A link where the store writes makes the write fail; neither the file the
// link names nor the store's own target changes.
TEST_F(Store, NeverWritesThroughALink) {
  ASSERT_TRUE(save_settings(folder(), Connections{{"openai", openai_key}}));
  ASSERT_TRUE(key_store(folder(), "openai", "sk-old"));
  ASSERT_TRUE(record(folder(), "openai", Json{{"kind", "first"}}));
  const std::string saved = testing::read_text(connections());
  const std::string log = testing::read_text(folder() / "openai.jsonl");
  const fs::path outside = base_ / "outside";
  testing::write_text(outside, "not yours");
  struct Case {
    std::string_view link;
    std::function<Result<void>()> write;
  };
  const Case cases[] = {
      {"connections.new", [&] { return save_settings(folder(), Connections{}); }},
      {"openai.key.new",
       [&]() -> Result<void> {
         TRY(key_store(folder(), "openai", "sk-new"));
         return {};
       }},
      {"openai.jsonl",
       [&] {
         return record(folder(), "openai", Json{{"kind", "x"}});
       }},
      {"anthropic.jsonl",
       [&]() -> Result<void> {
         TRY(private_file(folder() / "anthropic.jsonl"));
         return {};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const fs::path link = folder() / c.link;
    const bool had = fs::exists(link);
    if (had) fs::rename(link, base_ / "set-aside");
    fs::create_symlink(outside, link);
    const auto written = c.write();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "Too many levels of symbolic links (os error 40)");
    fs::remove(link);
    if (had) fs::rename(base_ / "set-aside", link);
  }
  EXPECT_EQ(testing::read_text(outside), "not yours");
  EXPECT_EQ(testing::read_text(connections()), saved);
  EXPECT_EQ(key_store(folder(), "openai"), "sk-old");
  EXPECT_EQ(testing::read_text(folder() / "openai.jsonl"), log);
}

TEST_F(Store, StoresKeysExactlyAndReadsThemTrimmed) {
  ASSERT_EQ(key_store(folder(), "anthropic", " sk-ant-1\n"), "");
  EXPECT_EQ(testing::read_text(folder() / "anthropic.key"), " sk-ant-1\n");
  EXPECT_EQ(testing::mode_of(folder() / "anthropic.key"), 0600u);
  EXPECT_FALSE(fs::exists(folder() / "anthropic.key.new"));

  const std::string no_key(no_key_saved);
  struct Case {
    std::string_view name;
    std::optional<std::string_view> file;
    Result<std::string> read;
  };
  const Case cases[] = {
      {"a line break after", "sk-1\n", std::string("sk-1")},
      {"spaces around", "  sk-1 \t", std::string("sk-1")},
      {"a no-break space around", "\u00a0sk-1\u3000", std::string("sk-1")},
      {"only white space", " \n\t", fail(no_key)},
      {"empty", "", fail(no_key)},
      {"not UTF-8", "sk-\xff", fail(no_key)},
      {"no file", std::nullopt, fail(no_key)},
      {"a line break inside", "sk-1\r\nX-Other: 1", fail(std::string(invalid_key))},
      {"a tab inside", "sk\t1", fail(std::string(invalid_key))},
      {"a NUL inside",
       std::string_view("sk\0"
                        "1",
                        4),
       fail(std::string(invalid_key))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder() / "openai.key");
    if (c.file) testing::write_text(folder() / "openai.key", *c.file);
    EXPECT_EQ(key_store(folder(), "openai"), c.read);
  }
  // A FIFO in the key's place reads as no key, at once.
  fs::remove(folder() / "openai.key");
  ASSERT_EQ(::mkfifo((folder() / "openai.key").c_str(), 0600), 0);
  EXPECT_EQ(key_store(folder(), "openai"), fail(no_key));
  fs::remove(folder() / "openai.key");
  // A leftover temporary file with a wider mode does not pass it on.
  testing::write_text(folder() / "openai.key.new", "x");
  fs::permissions(folder() / "openai.key.new", fs::perms(0666));
  ASSERT_TRUE(key_store(folder(), "openai", "sk-2"));
  EXPECT_EQ(testing::mode_of(folder() / "openai.key"), 0600u);
  EXPECT_EQ(key_store(folder(), "openai"), "sk-2");
}

TEST_F(Store, RefusesAnUnknownCompanyBeforeTouchingAFile) {
  EXPECT_EQ(key_store(folder(), "google", "sk-1"), fail(std::string(unknown_company)));
  EXPECT_EQ(key_store(folder(), "google"), fail(std::string(unknown_company)));
  EXPECT_EQ(key_store(folder(), "../openai"), fail(std::string(unknown_company)));
  EXPECT_EQ(record(folder(), "Anthropic", Json::object()),
            fail(std::string(unknown_company)));
  EXPECT_EQ(log_text(folder(), "google"), fail(std::string(unknown_company)));
  EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(Store, AppendsOneSortedLinePerRecord) {
  const Json request = {{"kind", "request"},
                        {"round", 0},
                        {"payload", {{"model", "m"}, {"messages", Json::array()}}},
                        {"question", "Who \"wrote\" é?"}};
  ASSERT_TRUE(record(folder(), "openai", request));
  EXPECT_EQ(testing::mode_of(folder() / "openai.jsonl"), 0600u);
  ASSERT_TRUE(record(folder(), "openai", Json{{"kind", "answer"}}));
  const std::string first =
      "{\"kind\":\"request\",\"payload\":{\"messages\":[],\"model\":\"m\"},"
      "\"question\":\"Who \\\"wrote\\\" \xc3\xa9?\",\"round\":0}\n";
  EXPECT_EQ(testing::read_text(folder() / "openai.jsonl"),
            first + "{\"kind\":\"answer\"}\n");
  EXPECT_EQ(log_text(folder(), "openai"), first + "{\"kind\":\"answer\"}\n");
  // A FIFO in a log's place is refused at once, not waited on.
  fs::remove(folder() / "openai.jsonl");
  ASSERT_EQ(::mkfifo((folder() / "openai.jsonl").c_str(), 0600), 0);
  EXPECT_EQ(log_text(folder(), "openai"), fail(std::string(file::not_regular_file)));
  // A log removed by hand comes back at the next line.
  fs::remove(folder() / "openai.jsonl");
  EXPECT_EQ(log_text(folder(), "openai"), "");
  ASSERT_TRUE(record(folder(), "openai", Json{{"kind", "answer"}}));
  EXPECT_EQ(testing::read_text(folder() / "openai.jsonl"), "{\"kind\":\"answer\"}\n");
  EXPECT_EQ(testing::mode_of(folder() / "openai.jsonl"), 0600u);
  // private_file empties it and keeps it.
  ASSERT_TRUE(private_file(folder() / "openai.jsonl"));
  EXPECT_EQ(testing::read_text(folder() / "openai.jsonl"), "");
  ASSERT_TRUE(private_file(folder() / "anthropic.jsonl"));
  EXPECT_EQ(testing::mode_of(folder() / "anthropic.jsonl"), 0600u);
}

TEST_F(Store, ShowsOnlyTheLastLinesOfALongLog) {
  const fs::path log = folder() / "anthropic.jsonl";
  // Lines of 100 bytes each (99 and a line feed).
  const auto line = [](std::size_t i) {
    std::string text = "{\"n\":" + std::to_string(i) + ",\"pad\":\"";
    text.append(99 - text.size() - 2, 'x');
    return text + "\"}\n";
  };
  struct Case {
    std::string_view name;
    std::size_t lines;
    std::string_view tail;  // appended after the lines
    std::string_view note;  // the first line shown, if any
    std::size_t shown;      // bytes shown after the note
  };
  const Case cases[] = {
      {"exactly the most", 40'000, "", "", 4'000'000},
      {"one line more", 40'001, "", "100 earlier bytes of this log are not shown\n",
       4'000'000},
      {"a window that starts inside a line", 40'000, "abc\n",
       "100 earlier bytes of this log are not shown\n", 3'999'904},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (std::size_t i = 0; i < c.lines; ++i) text += line(i);
    text += c.tail;
    testing::write_text(log, text);
    const auto shown = log_text(folder(), "anthropic");
    ASSERT_TRUE(shown) << shown.error().text();
    ASSERT_TRUE(shown->starts_with(c.note)) << shown->substr(0, 80);
    EXPECT_EQ(shown->size() - c.note.size(), c.shown);
    EXPECT_TRUE(text.ends_with(shown->substr(c.note.size())));
    // The file itself stays whole.
    EXPECT_EQ(fs::file_size(log), text.size());
  }
  testing::write_text(log, "{\"text\":\"\xff\"}\n");
  EXPECT_FALSE(log_text(folder(), "anthropic"));
}

TEST_F(Store, ExportsTheConnectionsWithoutKeys) {
  Assistant shared = assistant();
  EXPECT_EQ(preference_snapshot(shared), Json::object());
  ASSERT_TRUE(key_store(folder(), "openai", "sk-secret-export"));
  ASSERT_TRUE(save_settings(
      folder(),
      Connections{{"openai", openai_key}, {"anthropic", anthropic_subscription}}));
  const auto snapshot = preference_snapshot(shared);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(
      snapshot->dump(),
      R"({"anthropic":{"acknowledged":true,"enabled":false,"mode":"subscription",)"
      R"("model":"sonnet"},"openai":{"acknowledged":true,"enabled":true,"mode":"key",)"
      R"("model":"gpt-5.4-mini"}})");
  EXPECT_EQ(snapshot->dump().find("sk-secret"), std::string::npos);

  // A damaged file fails the export with the reader's sentence.
  testing::write_text(connections(), "{\"openai\":{\"x\":1}}");
  ASSERT_FALSE(preference_snapshot(shared));
  EXPECT_NE(preference_snapshot(shared).error().text().find("unknown field `x`"),
            std::string::npos);
}

TEST_F(Store, AnExportWaitsForTheRunningAction) {
  Assistant shared = assistant();
  std::future<Result<Json>> exported;
  {
    auto held = shared.busy.try_lock();
    ASSERT_TRUE(held && *held);
    exported =
        std::async(std::launch::async, [&] { return preference_snapshot(shared); });
    // What the action saves before it ends is what the export sees.
    ASSERT_TRUE(save_settings(folder(), Connections{{"openai", openai_key}}));
    // The held form works while the action holds the lock.
    const auto during = preference_snapshot(shared, **held);
    ASSERT_TRUE(during);
    EXPECT_EQ(during->size(), 1u);
  }
  const auto snapshot = exported.get();
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->contains("openai"));

  shared.busy.poison();
  EXPECT_EQ(preference_snapshot(shared), fail(std::string(settings_unavailable)));
  EXPECT_EQ(restore_preferences(shared, Json::object()),
            fail(std::string(settings_unavailable)));
}

TEST_F(Store, ValidatesAnImportedValue) {
  struct Case {
    std::string_view name;
    std::string value;
    std::string_view failure;  // empty: valid
  };
  const Case cases[] = {
      {"empty", "{}", ""},
      {"both",
       R"({"openai":{"mode":"key","model":"gpt-4o"},)"
       R"("anthropic":{"mode":"subscription","model":"sonnet"}})",
       ""},
      {"a model of 120 bytes",
       R"({"openai":{"mode":"key","model":")" + std::string(120, 'a') + "\"}}", ""},
      {"subscription for openai",
       R"({"openai":{"mode":"subscription","model":"gpt-4o"}})",
       "Invalid connection mode"},
      {"no mode", R"({"openai":{"model":"gpt-4o"}})", "Invalid connection mode"},
      {"a model of 121 bytes",
       R"({"openai":{"mode":"key","model":")" + std::string(121, 'a') + "\"}}",
       "Invalid model name"},
      {"an empty model", R"({"openai":{"mode":"key","model":""}})", "Invalid model name"},
      {"a model with a space", R"({"openai":{"mode":"key","model":"gpt 4o"}})",
       "Invalid model name"},
      {"an unknown company", R"({"google":{"mode":"key","model":"g"}})",
       "Unknown company"},
      {"the first fault in byte order",
       R"({"openai":{"mode":"key","model":""},"anthropic":{"mode":"x","model":"m"}})",
       "Invalid connection mode"},
      {"an unknown key", R"({"openai":{"mode":"key","model":"m","key":"sk"}})",
       "unknown field `key`"},
      {"not an object", "[]", "invalid type: sequence, expected a map"},
      {"null", "null", "invalid type: null, expected a map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto value = json::parse_strict(c.value);
    ASSERT_TRUE(value) << value.error().text();
    const auto valid = validate_preferences(*value);
    if (c.failure.empty()) {
      EXPECT_TRUE(valid) << valid.error().text();
    } else {
      ASSERT_FALSE(valid);
      EXPECT_NE(valid.error().text().find(c.failure), std::string::npos)
          << valid.error().text();
    }
  }
}

TEST_F(Store, AnImportReplacesTheConnectionsAndKeepsKeysAndLogs) {
  Assistant shared = assistant();
  ASSERT_TRUE(save_settings(
      folder(),
      Connections{{"openai", openai_key}, {"anthropic", anthropic_subscription}}));
  ASSERT_TRUE(key_store(folder(), "openai", "sk-o"));
  ASSERT_TRUE(key_store(folder(), "anthropic", "sk-a"));
  ASSERT_TRUE(record(folder(), "openai", Json{{"kind", "answer"}}));

  const Json invalid = {{"openai", {{"mode", "subscription"}, {"model", "gpt-4o"}}}};
  EXPECT_EQ(restore_preferences(shared, invalid), fail("Invalid connection mode"));
  EXPECT_EQ(settings(folder())->size(), 2u);

  const Json imported = {{"openai", {{"mode", "key"}, {"model", "gpt-4o"}}}};
  ASSERT_TRUE(restore_preferences(shared, imported));
  EXPECT_EQ(testing::read_text(connections()),
            R"({"openai":{"acknowledged":false,"enabled":false,"mode":"key",)"
            R"("model":"gpt-4o"}})");
  EXPECT_EQ(key_store(folder(), "openai"), "sk-o");
  EXPECT_EQ(key_store(folder(), "anthropic"), "sk-a");
  EXPECT_EQ(testing::read_text(folder() / "openai.jsonl"), "{\"kind\":\"answer\"}\n");

  {
    auto held = shared.busy.lock();
    ASSERT_TRUE(held);
    ASSERT_TRUE(restore_preferences(shared, *held, Json::object()));
  }
  EXPECT_EQ(testing::read_text(connections()), "{}");
}

}  // namespace
}  // namespace assistant
