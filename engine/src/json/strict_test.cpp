/*
 * Feeds literal JSON texts to the strict reader and checks what comes back: the value built, the
 * error sentence, or the calls made to a repeat policy. The last test repairs lone surrogate
 * escapes and reads one repaired text, the order in which the two functions are meant to work.
 * Apart from the helper that builds nested arrays, the tests share nothing.
 */
#include "json/strict.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/value.h"

namespace {

// Depth 3 gives "[[[]]]", whose innermost array stands at level 3, so the argument is the level
// the reader counts.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(StrictJson, ReadsValuesAndKeepsNumberKinds) {
  const Json value =
      json::parse_strict(
          " \t\r\n{\"u\":1,\"i\":-1,\"f\":1.0,\"e\":1e2,\"s\":\"\\u00e9\"}\n")
          .value();
  EXPECT_TRUE(value["u"].is_number_unsigned());
  // is_number_integer is true for unsigned values as well, so the second check is what shows that
  // -1 was stored signed.
  EXPECT_TRUE(value["i"].is_number_integer() && !value["i"].is_number_unsigned());
  EXPECT_TRUE(value["f"].is_number_float());
  EXPECT_TRUE(value["e"].is_number_float());
  EXPECT_EQ(value["s"], "\u00e9");
  // Members stay in the order read.
  EXPECT_EQ(value.begin().key(), "u");
  // Exactly 128 levels still pass; the refusals below start at 129.
  EXPECT_TRUE(json::parse_strict(nested(json::max_depth)).has_value());
}

TEST(StrictJson, Refusals) {
  struct Row {
    std::string input;
    std::string message;  // empty: only that it fails
  };
  // The row that puts 128 arrays inside an object shows that both kinds share one count: the
  // object is level 1, so the innermost array is level 129.
  const std::vector<Row> rows{
      {"\xEF\xBB\xBF{}", "a byte-order mark is not allowed before JSON text"},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"x":[{"k":true,"k":false}]})", "duplicate field `k`"},
      {nested(json::max_depth + 1), "recursion limit exceeded"},
      {"{\"a\":" + nested(json::max_depth) + "}", "recursion limit exceeded"},
      {"{} {}", ""},
      {"{}x", ""},
      {"", ""},
      {"{", ""},
      {"{\"a\":1,}", ""},
      {"// note\n{}", ""},
      {"[1e400]", ""},
      {R"(["\ud800"])", ""},
      {"[\"\xff\"]", ""},
      {"\xEF\xBB", ""},
      {"[nul]", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input.substr(0, 60));
    const auto result = json::parse_strict(row.input);
    // Ends the whole test at the first text that is accepted, because there would be no error to
    // look at.
    ASSERT_FALSE(result.has_value());
    if (!row.message.empty()) {
      EXPECT_EQ(result.error().text(), row.message);
    } else {
      // The library starts its messages with a bracketed exception tag, which must be gone from
      // the sentence the caller sees.
      EXPECT_FALSE(result.error().text().starts_with("[json.exception"));
    }
  }
}

TEST(StrictJson, RepeatPolicyChoosesPerObjectAndKey) {
  std::vector<std::string> asked;
  const json::RepeatPolicy policy = [&](const Json::json_pointer& object,
                                        std::string_view key) {
    // The root's pointer prints as empty text, so a repeat there is logged as " a", with a leading
    // space.
    asked.push_back(object.to_string() + " " + std::string(key));
    return key != "named";
  };
  const auto kept =
      json::parse_strict(
          R"({"a":1,"b":[{"c":{"x":1}},{"d":{"y":1,"y":[2],"z":0}}],"a":{"q":3}})",
          policy)
          .value();
  // Questions come in reading order: y inside the second element of b, then the a that ends the
  // root. Keys met once are not asked about.
  EXPECT_EQ(asked, (std::vector<std::string>{"/b/1/d y", " a"}));
  // The last value wins even when its type changes, as y goes from 1 to [2]. json::equal ignores
  // member order, so the position of a replaced member is not checked.
  EXPECT_TRUE(json::equal(
      kept,
      json::parse_strict(R"({"a":{"q":3},"b":[{"c":{"x":1}},{"d":{"y":[2],"z":0}}]})")
          .value()));
  EXPECT_EQ(json::parse_strict(R"({"named":1,"named":2})", policy).error().text(),
            "duplicate field `named`");
}

TEST(StrictJson, RepeatedKeyFoundInLargeObject) {
  // The text ends in a comma after k499, so each case can append its own final member.
  std::string text = "{";
  for (int i = 0; i < 500; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  EXPECT_TRUE(json::parse_strict(text + "\"end\":0}").has_value());
  EXPECT_EQ(json::parse_strict(text + "\"k7\":0}").error().text(),
            "duplicate field `k7`");
  const auto last =
      json::parse_strict(text + "\"k7\":\"last\"}", [](const Json::json_pointer&,
                                                       std::string_view) {
        return true;
      }).value();
  // The repeated k7 replaces a member instead of adding one, so the count stays 500.
  EXPECT_EQ(last.size(), 500u);
  EXPECT_EQ(last["k7"], "last");
}

TEST(LoneSurrogates, EscapesOfLoneSurrogatesReadAsTheReplacementCharacter) {
  const struct {
    const char* text;
    std::optional<std::string> repaired;  // none: left as it is
  } rows[] = {
      {R"("plain")", std::nullopt},
      {R"("a\ud835b")", R"("a\uFFFDb")"},
      {R"("\udc00")", R"("\uFFFD")"},
      {R"("\ud835\udc00")", std::nullopt},  // a pair
      {R"("\ud835\ud835\udc00")", R"("\uFFFD\ud835\udc00")"},
      {R"("\ud835")", R"("\uFFFD")"},
      {R"("\\ud835")", std::nullopt},  // an escaped backslash, then text
      {R"("\\\ud835")", R"("\\\uFFFD")"},
      {R"("\ud83")", std::nullopt},  // not an escape the reader takes anyway
      {R"(["\u00e9","\ud800x"])", R"(["\u00e9","\uFFFDx"])"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(json::replace_lone_surrogates(row.text), row.repaired);
  }
  EXPECT_EQ(json::parse_strict(*json::replace_lone_surrogates(R"("a\ud835b")")).value(),
            Json("a\uFFFDb"));
}

}  // namespace
