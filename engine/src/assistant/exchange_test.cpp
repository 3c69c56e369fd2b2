/*
 * Pins what the exchange with the model accepts and writes. A table of replies runs through
 * read_request, each row with the request it must give or with none when it must be refused. The
 * other tests compare the system text, operation names, json_text, the records' JSON and measure
 * with fixed expected values, so a change in key order, escaping or wording shows up as a failure
 * here.
 */
#include "assistant/exchange.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <optional>
#include <string>
#include <string_view>

namespace assistant {
namespace {

// Gives the digest in lower-case hex, the form of the constant it is compared with. The buffer has
// room for the largest digest OpenSSL makes; EVP_Digest reports the length used, 32 bytes for
// SHA-256, hence 64 characters.
std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(
      EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    constexpr std::string_view digits = "0123456789abcdef";
    // High half first: the byte 0x72 gives 7 and then 2, the first two characters of the expected
    // digest.
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xF];
  }
  return hex;
}

TEST(SystemText, HasItsFixedBytes) {
  // The size shows a lost or added character at once; the digest also catches a change that keeps
  // the length.
  EXPECT_EQ(system_text.size(), 988u);
  EXPECT_EQ(sha256(system_text),
            "72a2bdb21811b346d46886cabd8477faf7988448ce2c00e250fe8e05b8c76a94");
}

struct RequestCase {
  std::string_view name;
  std::string_view reply;
  std::optional<Request> read;  // none: refused
};

// For integers both edges are tried: 0 and 4294967295 are read, -1 and 4294967296 refused. 3.0 and
// 3e0 are refused too, although they equal 3, because of how the number is written. Page 0 passes
// since reading checks the range of the type and not whether such a page exists.
const RequestCase request_cases[] = {
    {"catalog", R"({"op":"catalog"})", request::Catalog{}},
    {"catalog with another key", R"({"op":"catalog","text":"x"})", std::nullopt},
    {"op last", R"({"path":"/a/b.pdf","page":3,"op":"read_page"})",
     request::ReadPage{"/a/b.pdf", 3}},
    {"white space after the object", "{\"op\":\"catalog\"} \t\r\n", request::Catalog{}},
    {"op with a capital letter", R"({"op":"Catalog"})", std::nullopt},
    {"an operation outside the eight", R"({"op":"write_note","id":"1"})", std::nullopt},
    {"op missing", R"({"text":"grace"})", std::nullopt},
    {"op twice", R"({"op":"catalog","op":"catalog"})", std::nullopt},
    {"op not a string", R"({"op":1})", std::nullopt},
    {"a field twice", R"({"op":"search_notes","text":"a","text":"b"})", std::nullopt},
    {"a code fence", "```json\n{\"op\":\"catalog\"}\n```", std::nullopt},
    {"a sentence before", "Here it is: {\"op\":\"catalog\"}", std::nullopt},
    {"a sentence after", "{\"op\":\"catalog\"} Done.", std::nullopt},
    {"two objects", R"({"op":"catalog"}{"op":"catalog"})", std::nullopt},
    {"not JSON", "I cannot help with that.", std::nullopt},
    {"a string value", R"("catalog")", std::nullopt},
    {"page 0", R"({"op":"read_page","path":"p","page":0})", request::ReadPage{"p", 0}},
    {"page 2^32-1", R"({"op":"read_page","path":"p","page":4294967295})",
     request::ReadPage{"p", 4294967295u}},
    {"page 3.0", R"({"op":"read_page","path":"p","page":3.0})", std::nullopt},
    {"page 3e0", R"({"op":"read_page","path":"p","page":3e0})", std::nullopt},
    {"page -1", R"({"op":"read_page","path":"p","page":-1})", std::nullopt},
    {"page 2^32", R"({"op":"read_page","path":"p","page":4294967296})", std::nullopt},
    {"page as text", R"({"op":"read_page","path":"p","page":"3"})", std::nullopt},
    {"page null", R"({"op":"read_page","path":"p","page":null})", std::nullopt},
    {"path null", R"({"op":"read_page","path":null,"page":1})", std::nullopt},
    {"read_passage",
     R"({"op":"read_passage","key":"/m/kjv.bible","book":"JHN","chapter":3,"verse":16})",
     request::ReadPassage{"/m/kjv.bible", "JHN", 3, 16}},
    {"chapter 3.0",
     R"({"op":"read_passage","key":"k","book":"JHN","chapter":3.0,"verse":16})",
     std::nullopt},
    {"verse -1", R"({"op":"read_passage","key":"k","book":"JHN","chapter":3,"verse":-1})",
     std::nullopt},
    {"verse 2^32",
     R"({"op":"read_passage","key":"k","book":"JHN","chapter":3,"verse":4294967296})",
     std::nullopt},
    {"read_passage without verse",
     R"({"op":"read_passage","key":"k","book":"JHN","chapter":3})", std::nullopt},
    {"empty strings", R"({"op":"search_module","key":"","text":""})",
     request::SearchModule{"", ""}},
    {"search_library", R"({"op":"search_library","text":"grace"})",
     request::SearchLibrary{"grace"}},
    {"read_note", R"({"op":"read_note","id":"n-1"})", request::ReadNote{"n-1"}},
    {"answer without citations", R"({"op":"answer","text":"Love.","citations":[]})",
     request::Answer{"Love.", {}}},
    {"answer citing two",
     R"({"op":"answer","text":"See 1 and 3.","citations":["1","3"]})",
     request::Answer{"See 1 and 3.", {"1", "3"}}},
    {"a number among the citations", R"({"op":"answer","text":"x","citations":[1]})",
     std::nullopt},
    {"citations not an array", R"({"op":"answer","text":"x","citations":"1"})",
     std::nullopt},
    {"the array form", R"(["read_page","/a/b.pdf",3])", request::ReadPage{"/a/b.pdf", 3}},
    {"the array form of catalog", R"(["catalog"])", request::Catalog{}},
    {"the array form missing a field", R"(["read_page","/a/b.pdf"])", std::nullopt},
    {"the array form with an extra element", R"(["read_page","/a/b.pdf",3,4])",
     std::nullopt},
    {"an empty array", "[]", std::nullopt},
    {"the array form with an unknown operation", R"(["delete","x"])", std::nullopt},
};

TEST(ReadRequest, ReadsExactlyTheEightOperations) {
  for (const RequestCase& c : request_cases) {
    // Puts the row's name into any failure message, since all rows share the same assertions.
    SCOPED_TRACE(c.name);
    const Result<Request> read = read_request(c.reply);
    if (c.read) {
      // ASSERT leaves the test here on an unexpected refusal, because the next line dereferences
      // the result; the message is the reader's own sentence.
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(*read, *c.read);
    } else {
      EXPECT_FALSE(read);
    }
  }
}

TEST(ReadRequest, NamesTheOperation) {
  // The samples are the first and the last two alternatives, so a name inserted or dropped in the
  // middle of the list shifts the later ones and fails.
  EXPECT_EQ(operation_name(request::Catalog{}), "catalog");
  EXPECT_EQ(operation_name(request::ReadPassage{}), "read_passage");
  EXPECT_EQ(operation_name(request::Answer{}), "answer");
}

TEST(JsonText, SortsEveryObjectAndEscapesOnlyWhatItMust) {
  // One value holds the cases: keys out of order at two depths, an empty object, null, and a
  // string with a line feed, a quote, a tab, a backslash and U+001F. The slash and the accented
  // letter must come through unescaped, the letter as its two UTF-8 bytes.
  const Json value = {{"z", "line\nquote\"tab\t\u00e9 slash/ unit\x1f back\\"},
                      {"a", Json::array({{{"b", 1}, {"a", 2.5}}, nullptr, true})},
                      {"m", Json::object()}};
  EXPECT_EQ(json_text(value),
            "{\"a\":[{\"a\":2.5,\"b\":1},null,true],\"m\":{},"
            "\"z\":\"line\\nquote\\\"tab\\t\xc3\xa9 slash/ unit\\u001f back\\\\\"}");
}

TEST(Records, AreWrittenWithTheirKeysInByteOrder) {
  // The target's keys are given out of order, kind before key and verse before part, to show that
  // sorting reaches objects nested inside a record.
  const Answer answer{
      .text = "Love is patient.",
      .sources = {Source{
          .id = "1",
          .label = "King James Version JHN 3:16",
          .target = {{"kind", "verse"},
                     {"key", "/m/kjv.bible"},
                     {"reference",
                      {{"book", "JHN"}, {"chapter", 3}, {"verse", 16}, {"part", ""}}}},
          .text = "For God so loved the world"}},
      .readmes = {"/lib/README.md"},
      .warnings = {ReadmeRefusal{
          .folder = "/lib/b", .path = "/lib/b/README", .reason = "too large"}},
  };
  EXPECT_EQ(
      json_text(to_json(answer)),
      R"({"readmes":["/lib/README.md"],"sources":[{"id":"1","label":"King James Version JHN 3:16",)"
      R"("target":{"key":"/m/kjv.bible","kind":"verse","reference":{"book":"JHN","chapter":3,)"
      R"("part":"","verse":16}},"text":"For God so loved the world"}],"text":"Love is patient.",)"
      R"("warnings":[{"folder":"/lib/b","path":"/lib/b/README","reason":"too large"}]})");
}

TEST(Records, MeasureInstructionsAsWritten) {
  const std::vector<Instruction> instructions = {
      {.folder = "/lib", .path = "/lib/README", .text = "Quote \"exactly\".\n"},
      {.folder = "/lib/a", .path = "/lib/a/readme.txt", .text = "\u00e9"}};
  // The line feed appears here as the two characters backslash and n, as JSON escapes it, while
  // the accented letter is two raw bytes, which needs an ordinary literal for the second part.
  const std::string written =
      R"([{"folder":"/lib","path":"/lib/README","text":"Quote \"exactly\".\n"},)"
      "{\"folder\":\"/lib/a\",\"path\":\"/lib/a/readme.txt\",\"text\":\"\xc3\xa9\"}]";
  EXPECT_EQ(json_text(to_json(std::span<const Instruction>(instructions))), written);
  EXPECT_EQ(measure(instructions), written.size());
  EXPECT_EQ(measure({}), 2u);
}

}  // namespace
}  // namespace assistant
