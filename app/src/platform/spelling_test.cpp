#include "platform/spelling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using Names = std::vector<std::string>;

TEST(ChooseSpellingLanguages, FromTheLocaleAndTheInstalledDictionaries) {
  // As g_get_language_names gives them for LANG=en_GB.UTF-8.
  const Names british = {"en_GB.UTF-8", "en_GB", "en.UTF-8", "en", "C"};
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
  for (std::size_t i = 0; i < tags.size(); ++i) {
    EXPECT_FALSE(tags[i].empty());
    for (std::size_t j = i + 1; j < tags.size(); ++j) EXPECT_NE(tags[i], tags[j]);
  }
}

}  // namespace
}  // namespace platform
