/*
 * Tests the choice of languages with plain tables and the checker against the real enchant
 * library. The choice needs nothing installed, while the SpellerTest cases need an en_US
 * dictionary and are skipped without one. Their fixture points enchant at a fresh folder before
 * any checker is made, so that learnt words stay out of the user's own lists and can be read back
 * from disk.
 */
#include "platform/spelling.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "file/durable.h"

namespace platform {
namespace {

using Names = std::vector<std::string>;

TEST(ChooseSpellingLanguages, FromTheLocaleAndTheInstalledDictionaries) {
  // As g_get_language_names gives them for LANG=en_GB.UTF-8.
  const Names british = {"en_GB.UTF-8", "en_GB", "en.UTF-8", "en", "C"};
  // Each row feeds both lists to the function and expects the tags as they were spelt in
  // installed. In the row with German and English, "de_at" and "de" match nothing, so the first
  // German tag in byte order, "de_CH", is taken; "en_us" then matches exactly and "en_GB" is left
  // out.
  const struct {
    const char* what;
    Names locale;
    Names installed;
    Names chosen;
  } cases[] = {
      {"the locale's own dictionary", british, {"de_DE", "en_GB", "en_US"}, {"en_GB"}},
      {"the bare language before another territory", british, {"en", "en_AU"}, {"en"}},
      {"another territory of the language", british, {"de_DE", "en_US"}, {"en_US"}},
      {"the first territory in byte order", british, {"en_US", "en_AU"}, {"en_AU"}},
      {"one dictionary for each language, in the user's order",
       {"de_AT.UTF-8", "de_AT", "de", "en_US", "en", "C"},
       {"en_US", "en_GB", "de_DE", "de_CH"},
       {"de_CH", "en_US"}},
      {"a language without a dictionary is passed over",
       {"fr_FR.UTF-8", "fr_FR", "fr", "en"},
       {"en_US"},
       {"en_US"}},
      {"no locale language installed: the first installed",
       {"C"},
       {"pt_BR", "de_DE"},
       {"de_DE"}},
      {"no locale at all", {}, {"en_US"}, {"en_US"}},
      {"nothing installed", british, {}, {}},
      {"codesets, modifiers, hyphens and letter case",
       {"sr_RS.UTF-8@latin", "sr_RS@latin", "sr"},
       {"SR-rs"},
       {"SR-rs"}},
      {"POSIX is no language", {"POSIX"}, {"en_US"}, {"en_US"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(choose_spelling_languages(c.locale, c.installed), c.chosen);
  }
}

TEST(InstalledDictionaries, EachTagOnce) {
  const Names tags = installed_dictionaries();
  // Every pair is compared once; an empty list passes, so the test also holds where nothing is
  // installed.
  for (std::size_t i = 0; i < tags.size(); ++i) {
    EXPECT_FALSE(tags[i].empty());
    for (std::size_t j = i + 1; j < tags.size(); ++j) EXPECT_NE(tags[i], tags[j]);
  }
}

// The English dictionary the test machines have (hunspell-en-us), with the
// personal word lists in a folder of the test's own (enchant reads
// ENCHANT_CONFIG_DIR at every dictionary it loads).
class SpellerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Names installed = installed_dictionaries();
    // A skip in SetUp also skips the test body, but TearDown still runs; unsetting a variable that
    // was never set does no harm.
    if (std::find(installed.begin(), installed.end(), "en_US") == installed.end())
      GTEST_SKIP() << "no en_US dictionary installed";
    auto made = file::TemporaryFolder::create(std::filesystem::temp_directory_path(),
                                              "speller-test-");
    ASSERT_TRUE(made) << made.error().text();
    folder_ = std::make_unique<file::TemporaryFolder>(std::move(*made));
    ::setenv("ENCHANT_CONFIG_DIR", folder_->path().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("ENCHANT_CONFIG_DIR"); }

  // Each call makes a new checker with its own broker, which is how a test can stand in for a
  // later run of the program.
  static std::shared_ptr<Speller> english() {
    return std::make_shared<Speller>([] { return Names{"en_US"}; });
  }

  std::unique_ptr<file::TemporaryFolder> folder_;
};

TEST_F(SpellerTest, ChecksEachWordInTheLoadedDictionaries) {
  // The missing tag comes first to show that a failed request does not end the loading of those
  // after it.
  const auto speller = std::make_shared<Speller>([] {
    return Names{"xx_NONE", "en_US"};
  });
  // A dictionary that does not load is passed over.
  EXPECT_EQ(speller->languages(), Names{"en_US"});
  const struct {
    std::string word;
    bool right;
  } cases[] = {
      {"loved", true},     {"lovved", false},  {"world", true},   {"wurld", false},
      {"Jerusalem", true}, {"don't", true},    {"dont'x", false}, {"", true},
      {"\xff\xfe", true},  // not checkable: not marked
      {"begotten", true},  {"begoten", false},
  };
  Names words;
  for (const auto& c : cases) words.push_back(c.word);
  // All words go in one call, so the test also shows that answers keep the positions of their
  // words, including those of the skipped ones.
  const auto answer = speller->check(words);
  ASSERT_TRUE(answer) << answer.error().text();
  ASSERT_EQ(answer->size(), words.size());
  for (std::size_t i = 0; i < words.size(); ++i)
    EXPECT_EQ((*answer)[i], cases[i].right) << words[i];
}

TEST_F(SpellerTest, RefusesMoreWordsThanOneCheckTakes) {
  const auto speller = english();
  // The limit itself is accepted: 5000 words pass and 5001 are refused.
  EXPECT_TRUE(speller->check(Names(Speller::most_words, "word")));
  const auto refused = speller->check(Names(Speller::most_words + 1, "word"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), too_many_words);
}

TEST(Speller, WithoutDictionariesEveryWordIsRight) {
  // Two ways to an empty set are covered: no callback at all, where no broker is made, and a
  // callback whose only tag does not load. Neither needs the fixture, so this runs on machines
  // without en_US.
  for (const auto& speller : {Speller::for_user(false), std::make_shared<Speller>([] {
                                return Names{"xx_NONE"};
                              })}) {
    EXPECT_EQ(speller->languages(), Names{});
    const auto answer = speller->check(Names{"lovved", "wurld"});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (std::vector<bool>{true, true}));
    EXPECT_EQ(speller->suggest("lovved"), Names{});
    // Learning succeeds although there is no dictionary to hold the word.
    EXPECT_TRUE(speller->learn("lovved"));
  }
}

TEST_F(SpellerTest, SuggestsAtMostTheNumberAsked) {
  const auto speller = english();
  const Names suggestions = speller->suggest("lovved");
  EXPECT_LE(suggestions.size(), 10u);
  EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "loved"),
            suggestions.end());
  // An exact count is expected here, which relies on the dictionary offering at least two
  // suggestions for this word.
  EXPECT_EQ(speller->suggest("lovved", 2).size(), 2u);
  EXPECT_EQ(speller->suggest(""), Names{});
}

// The inner block destroys the first checker, and with it the session that held the ignored word,
// before the second one loads its dictionary from the same folder.
TEST_F(SpellerTest, LearntWordsStayAndIgnoredOnesLastTheRun) {
  {
    const auto speller = english();
    ASSERT_TRUE(speller->learn("wurld"));
    ASSERT_TRUE(speller->ignore("lovved"));
    EXPECT_EQ(*speller->check(Names{"wurld", "lovved", "begoten"}),
              (std::vector<bool>{true, true, false}));
  }
  // A new checker, as in the next run of the program.
  const auto next = english();
  // "wurld" comes back from the personal list on disk, whereas "lovved" was known to the first
  // session alone.
  EXPECT_EQ(*next->check(Names{"wurld", "lovved"}), (std::vector<bool>{true, false}));
  std::ifstream list(folder_->path() / "en_US.dic");
  const std::string written{std::istreambuf_iterator<char>(list), {}};
  EXPECT_NE(written.find("wurld\n"), std::string::npos) << written;
}

TEST_F(SpellerTest, LearnsOrIgnoresOnlyASingleWord) {
  const auto speller = english();
  // The inputs cover the separate grounds for refusal: no bytes, a space, control characters,
  // white space outside ASCII (U+2003), 101 bytes against the limit of 100, and a byte that is not
  // UTF-8.
  for (const std::string& word :
       {std::string(), std::string("two words"), std::string("line\nbreak"),
        std::string("tab\there"), std::string("no\u2003break"), std::string(101, 'a'),
        std::string("\xff")}) {
    SCOPED_TRACE(word);
    const auto learnt = speller->learn(word);
    ASSERT_FALSE(learnt);
    EXPECT_EQ(learnt.error().text(), not_one_word);
    EXPECT_FALSE(speller->ignore(word));
  }
  // This must come before the last line, whose successful learn writes to the personal list.
  EXPECT_FALSE(std::filesystem::exists(folder_->path() / "en_US.dic"));
  EXPECT_TRUE(speller->learn(std::string(100, 'a')));
}

}  // namespace
}  // namespace platform
