// The ODT and DOCX packages of a study document (Document::open_document
// and Document::word_document) and what they are made of: the zip writer,
// the paragraph writers and the font obfuscation of Office Open XML.
//
// Both packages are built in memory, member by member in a fixed order,
// with the three fonts of FONTS inside, and keep the layout of the other
// formats: the title as the first paragraph, then every row; a row of one
// cell is a run of paragraphs (one per line), a row of several cells a
// one-row table of equal columns. The same document always gives the same
// bytes. Everything here is safe on any thread at once.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

struct zip;
struct zip_source;

namespace output {

// A write failure of a package member's bytes: the outer sentence, the
// archive library's text its cause.
inline constexpr std::string_view could_not_write = "Could not write document";

// The font key of every DOCX file the program writes: a fixed GUID, which
// stands in `w:fontKey` and keys the obfuscation of the embedded fonts.
inline constexpr std::string_view font_key = "{3D9A6C1E-5B27-4F80-9E13-A6C4D2F80B57}";

// A zip archive being written into memory. Every member carries the time
// 1980-01-01 00:00:00 and the Unix mode 0644 and is deflated at deflate's
// default level (6) unless stored; no archive comment, extra field or
// 64-bit extension is written.
class Package {
 public:
  [[nodiscard]] static Result<Package> create();
  Package(Package&& other) noexcept;
  Package& operator=(Package&&) = delete;
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;
  ~Package();

  // Adds the member `name` holding `bytes` after those added before.
  // Fails with the archive library's text in the context could_not_write.
  [[nodiscard]] Result<void> entry(std::string_view name, std::string bytes,
                                   bool stored = false);

  // Writes the members and the central directory and answers the
  // archive's bytes. Fails with the archive library's text.
  [[nodiscard]] Result<std::string> finish() &&;

 private:
  Package(zip_source* buffer, zip* archive) : buffer_(buffer), archive_(archive) {}

  zip_source* buffer_;  // the archive's bytes; kept alive past the archive's close
  zip* archive_;        // null once finished
  // The members' bytes, which the archive reads only when it is finished;
  // a deque, whose elements never move.
  std::deque<std::string> members_;
};

// One ODT paragraph of `text` (the title or one line of a cell): style "L"
// for a left-to-right text, "H" for a right-to-left one, "S" for a
// right-to-left one holding any Syriac character; each script run a span
// of its text style "R{class}", in which each space is one <text:s/> and
// each tab <text:tab/>.
std::string odt_paragraph(std::string_view text);

// One DOCX paragraph of `text`: one run per script run, in the font of its
// class at 11 pt, marked right to left for Hebrew and Syriac runs; tabs and
// spaces stay in the preserved text; the paragraph's bidi flag says whether
// it runs right to left. An empty text gives a paragraph with no run.
std::string word_paragraph(std::string_view text);

// `font` with its first 32 bytes combined by exclusive or with the 16 key
// bytes Office Open XML derives from `key` (a GUID in braces: its 32
// hexadecimal digits read as 16 bytes, last pair first), twice over. The
// same call undoes it.
std::string obfuscate(std::string_view font, std::string_view key);

}  // namespace output
