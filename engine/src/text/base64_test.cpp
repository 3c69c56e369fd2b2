/*
 * Checks Base64 with tables of rows: one test runs each pair through both encoding and decoding,
 * the other expects a refusal with the exact message. The trace names the row that failed.
 */
#include "text/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, EncodesAndDecodesStandardAlphabet) {
  struct Row {
    std::string bytes;
    std::string encoded;
  };
  const Row rows[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xD8\xFF", "/9j/"},
      {std::string("\xFB\xEF\xBE\x00", 4), "++++AA=="},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.encoded);
    EXPECT_EQ(text::base64_encode(row.bytes), row.encoded);
    EXPECT_EQ(text::base64_decode(row.encoded).value(), row.bytes);
  }
}

TEST(Base64, RefusesWhatIsNotStrictBase64) {
  struct Row {
    std::string encoded;
    std::string error;
  };
  // In "Zh==" the "h" has the value 33, binary 100001, and its low four bits must be zero, so it
  // is refused; "g" is 32 and passes.
  const Row rows[] = {
      {"Zg", "Invalid Base64 length"},
      {"Zg=", "Invalid Base64 length"},
      {"Zm9v\n", "Invalid Base64 length"},
      {"Zm 9", "Invalid Base64 character at offset 2"},
      {"Zm-_", "Invalid Base64 character at offset 2"},
      {"Z===", "Invalid Base64 padding"},
      {"====", "Invalid Base64 padding"},
      {"Zg==Zm9v", "Invalid Base64 padding"},
      {"Zh==", "Invalid last Base64 character at offset 1"},
      {"Zm9=", "Invalid last Base64 character at offset 2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.encoded);
    const auto result = text::base64_decode(row.encoded);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), row.error);
  }
}

}  // namespace
