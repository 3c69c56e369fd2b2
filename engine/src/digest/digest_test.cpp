/*
 * Checks the digest against known SHA-256 values however the input is split, and checks the two
 * text helpers at their edges. Each case runs the full start, update, finish sequence on a new
 * object, because finish spends it.
 */
#include "digest/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  struct Case {
    std::vector<std::string> pieces;
    std::string digest;
  };
  // A million bytes are split into 3 and 999,997, so the second piece starts inside a 64-byte
  // block.
  const std::string million(1'000'000, 'a');
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{"a", "b", "", "c"},
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{million.substr(0, 3), million.substr(3)},
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    auto sha = digest::Sha256::start();
    ASSERT_TRUE(sha);
    for (const std::string& piece : c.pieces) sha->update(piece);
    EXPECT_EQ(sha->finish().value(), c.digest);
  }
}

TEST(Hex, WritesEveryByteAsTwoLowerCaseDigits) {
  EXPECT_EQ(digest::hex(""), "");
  // The explicit length keeps the leading zero byte, where a plain C string would end.
  EXPECT_EQ(digest::hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

TEST(Sha256Text, SixtyFourDigitsOfEitherCase) {
  const std::string lower(64, 'a');
  EXPECT_TRUE(digest::is_sha256_text(lower));
  EXPECT_TRUE(digest::is_sha256_text(std::string(32, 'F') + std::string(32, '9')));
  EXPECT_FALSE(digest::is_sha256_text(std::string(63, 'a')));
  EXPECT_FALSE(digest::is_sha256_text(std::string(65, 'a')));
  EXPECT_FALSE(digest::is_sha256_text(std::string(63, 'a') + "g"));
}

}  // namespace
