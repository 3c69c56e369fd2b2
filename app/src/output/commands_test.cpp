/*
 * Checks the proposed file names against a table of inputs, and printing against the fake
 * platform, which records the labels it printed instead of opening a dialog. Saving through the
 * dialog is not exercised here.
 */
#include "output/commands.h"

#include <gtest/gtest.h>

#include <string>

#include "context/context.h"
#include "file/testing_internal.h"
#include "platform/fake_platform.h"

namespace output {
namespace {

TEST(SuggestedName, LettersDigitsSpacesHyphensAndUnderscores) {
  // Longer than the limit of 100, so the case below shows the cut.
  const std::string letters(150, 'a');
  const struct {
    std::string filename;
    const char* format;
    std::string name;
  } cases[] = {
      {"Romans 8: notes/draft", "pdf", "Romans 8 notesdraft.pdf"},
      {"", "txt", "Study.txt"},
      {"!?/.:", "odt", "Study.odt"},
      {"  ", "odt", "  .odt"},  // nothing is trimmed
      {letters, "html", std::string(100, 'a') + ".html"},
      // Letters of any script and digits survive; the en dash goes.
      {"Gen\xC3\xA8se 1\xE2\x80\x93"
       "3",
       "docx", "Gen\xC3\xA8se 13.docx"},
      {"\xD7\x91\xD7\xA8\xD7\x90\xD7\xA9\xD7\x99\xD7\xAA \xD9\xA3_x-y", "pdf",
       "\xD7\x91\xD7\xA8\xD7\x90\xD7\xA9\xD7\x99\xD7\xAA \xD9\xA3_x-y.pdf"},
      // Characters are counted, not bytes: 100 Hebrew letters stay.
      {[] {
         // 120 letters of two bytes each, 240 bytes in all; the expected name keeps 100 letters,
         // which are 200 bytes. A limit counted in bytes would stop after 50.
         std::string many;
         for (int i = 0; i < 120; ++i) many += "\xD7\x90";
         return many;
       }(),
       "txt",
       [] {
         std::string many;
         for (int i = 0; i < 100; ++i) many += "\xD7\x90";
         return many + ".txt";
       }()},
      // A combining accent is no letter of its own; Roman numerals and
      // superscript digits are numbers.
      {"e\xCC\x81 \xE2\x85\xA0\xC2\xB2", "txt", "e \xE2\x85\xA0\xC2\xB2.txt"},
  };
  for (const auto& c : cases) {
    // Names the input in a failure message, as all cases share one expectation.
    SCOPED_TRACE(c.filename);
    EXPECT_EQ(suggested_name(c.filename, c.format), c.name);
  }
}

TEST(PrintOutput, PrintsTheCallingWindowsPageOrSaysWhyNot) {
  const auto base =
      file::testing::fresh_folder("orvane-output", file::testing::test_name());
  platform::FakePlatform fake(context::permissions(), base / "platform");
  platform::WindowOptions pane;
  pane.label = "pane-notes";
  // The fake's print looks the label up first, so the window has to exist for the call to succeed.
  ASSERT_TRUE(fake.create_window(pane));
  const auto printed = print_output(fake, "pane-notes");
  ASSERT_TRUE(printed) << printed.error().text();
  EXPECT_EQ(*printed, Json());
  EXPECT_EQ(fake.printed, std::vector<std::string>{"pane-notes"});
  // No window has this label, so the lookup fails and print_output puts its own sentence before
  // the platform's.
  const auto refused = print_output(fake, "gone");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Could not open the print window: Window gone not found");
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace output
