#include "reference/passage.h"

#include <re2/re2.h>

#include "reference/books.h"
#include "text/number.h"

namespace reference {

Json to_json(const Passage& passage) {
  Json out = Json::object();
  out["book"] = passage.book;
  out["chapter"] = passage.chapter;
  out["verse"] = passage.verse ? Json(*passage.verse) : Json(nullptr);
  out["end_verse"] = passage.end_verse ? Json(*passage.end_verse) : Json(nullptr);
  return out;
}

namespace {

// RE2 matches in linear time, so a long hostile `ref` target cannot stall
// the program. Its \s and \d are ASCII only, so white space is spelt out as
// the Unicode White_Space set and a digit as any decimal digit (\p{Nd}).
#define WS                                                                             \
  "[\\t\\n\\x{0B}\\f\\r "                                                              \
  "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{" \
  "3000}]"
constexpr const char* reference_pattern =
    "(?i)^" WS "*([1-6]?" WS "*[a-z][a-z0-9 .]*?)" WS
    "*(\\p{Nd}+)"
    "(?:" WS "*[: ]" WS "*(\\p{Nd}+)(?:" WS "*-" WS "*(\\p{Nd}+))?)?" WS "*$";
#undef WS

// Compiled on first use, then shared read-only by every thread.
const RE2& pattern() {
  static const RE2* compiled = new RE2(reference_pattern);
  return *compiled;
}

}  // namespace

Result<Passage> parse(std::string_view typed) {
  re2::StringPiece groups[5];
  if (!pattern().Match(typed, 0, typed.size(), RE2::UNANCHORED, groups, 5)) {
    return fail("Invalid scripture reference: " + std::string(typed));
  }
  const auto book = code(std::string_view(groups[1]));
  if (!book) return fail("Unknown book: " + std::string(std::string_view(groups[1])));

  Passage passage;
  passage.book = std::string(*book);
  passage.chapter = TRY(text::parse_u32(std::string_view(groups[2])));
  if (groups[3].data() != nullptr)
    passage.verse = TRY(text::parse_u32(std::string_view(groups[3])));
  if (groups[4].data() != nullptr) {
    passage.end_verse = TRY(text::parse_u32(std::string_view(groups[4])));
  }
  if (passage.chapter == 0) return fail("Invalid reference range");
  if (passage.end_verse && *passage.end_verse < *passage.verse) {
    return fail("Invalid reference range");
  }
  return passage;
}

}  // namespace reference
