#include "output/pdf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "output/document.h"

// Pango loads the system's font configuration once per process, in a thread
// of its own, and fontconfig never frees it: the leak checker of the
// sanitizer build is told so. (The program's own configurations are freed
// after every run; a leak there is still reported.) The libraries keep no
// frame pointers, so only full unwinding finds that function in the stack.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:FcInitLoadConfigAndFonts\n";
}
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace output {
namespace {

const Document small{"Title", {{"In the beginning"}, {"a", "\xD7\x90\xD7\x91"}}};

TEST(Pdf, RenderWritesAPdfForTheFormatInSmallLetters) {
  const auto bytes = small.render("pdf");
  ASSERT_TRUE(bytes) << bytes.error().text();
  EXPECT_TRUE(bytes->starts_with("%PDF-1.")) << bytes->substr(0, 16);
  EXPECT_TRUE(bytes->ends_with("%%EOF\n"));
  for (const char* format : {"PDF", ".pdf", "pdf ", "", "rtf"}) {
    SCOPED_TRACE(format);
    const auto refused = small.render(format);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), unsupported_format);
  }
  // Validation comes before the format, whatever the format.
  const Document empty{"Title", {}};
  for (const char* format : {"pdf", "PDF", "txt"}) {
    EXPECT_EQ(empty.render(format).error().text(), no_text);
  }
}

TEST(Pdf, RunsStartedTogetherBothSucceed) {
  std::vector<Result<std::string>> made(4, fail("not run"));
  std::vector<std::thread> runs;
  for (auto& slot : made) runs.emplace_back([&slot] { slot = small.pdf(); });
  for (auto& run : runs) run.join();
  for (const auto& bytes : made) {
    ASSERT_TRUE(bytes) << bytes.error().text();
    EXPECT_TRUE(bytes->starts_with("%PDF-"));
  }
}

TEST(Pdf, AFailureInsideARunLeavesPdfUnavailableAndTheOtherFormatsWorking) {
  // In a process of its own: the mark lasts for the process's life.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::set_pdf_fault(
            []() -> Result<void> { throw std::runtime_error("forced inside"); });
        const auto failed = small.pdf();
        testing::set_pdf_fault(nullptr);
        const auto next = small.pdf();
        const bool ok =
            !failed &&
            failed.error().text() == "Could not create the document: forced inside" &&
            !next && next.error().text() == output_unavailable &&
            small.render("txt").has_value() && small.render("odt").has_value() &&
            small.render("docx").has_value() && small.render("html").has_value();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Pdf, AFailureToWriteIsTheRunsAlone) {
  testing::set_pdf_fault([]() -> Result<void> { return fail("No space left"); });
  const auto failed = small.pdf();
  testing::set_pdf_fault(nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Could not create the document: No space left");
  EXPECT_TRUE(small.pdf()) << "the next run works";
}

TEST(Pdf, ATallCellGoesOnOverPages) {
  std::string cell;
  for (int line = 0; line < 200; ++line) cell += "Line " + std::to_string(line) + "\n";
  const Document tall{"Tall", {{cell, "short"}, {"after"}}};
  const auto bytes = tall.pdf();
  ASSERT_TRUE(bytes) << bytes.error().text();
  // Cairo writes each page's dictionary as "<< /Type /Page % {number}".
  std::size_t pages = 0;
  for (std::size_t at = bytes->find("/Type /Page %"); at != std::string::npos;
       at = bytes->find("/Type /Page %", at + 1)) {
    ++pages;
  }
  EXPECT_GE(pages, 3u);
}

}  // namespace
}  // namespace output
