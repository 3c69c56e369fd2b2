/*
 * Checks the label lookup, the opening of a decoder for each encoding, and strict and lenient
 * decoding. The helper feeds a decoder piece by piece and returns either the text or the error's
 * message, so one table of cases covers success and failure alike. Running each case with several
 * piece sizes shows that the result does not depend on where the input is cut.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "import/encoding_internal.h"

namespace import::encoding {
namespace {

// `bytes` decoded strictly in pieces of `step` bytes; the error's text when
// decoding fails.
std::string decode(std::string_view name, std::string_view bytes, std::size_t step) {
  // The label has to be a known one, as the lookup is dereferenced unchecked; `step` must not be
  // 0, or the loop below would never advance.
  auto decoder = Decoder::make(*for_label(name), true);
  if (!decoder) return decoder.error().text();
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    const auto decoded = decoder->decode(bytes.substr(at, step), false, out);
    if (!decoded) return decoded.error().text();
  }
  // The closing call brings no bytes but ends the input. A sequence cut at the very end, as in
  // "cut \xE2\x82", is reported only here.
  const auto last = decoder->decode({}, true, out);
  if (!last) return last.error().text();
  return out;
}

TEST(Encoding, FindsEncodingsByTheirLabels) {
  const struct {
    std::string label;
    std::string name;  // empty: none
  } cases[] = {
      {"utf-8", "UTF-8"},
      {" UTF8\t", "UTF-8"},
      {"latin1", "windows-1252"},
      {"ISO-8859-1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"utf-16", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"iso-2022-kr", "replacement"},
      {"sjis", "Shift_JIS"},
      {"gb2312", "GBK"},
      {"x-user-defined", "x-user-defined"},
      {"foo", ""},
      {"utf-8\v", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto found = for_label(c.label);
    EXPECT_EQ(found ? std::string(found->name) : "", c.name) << c.label;
  }
}

TEST(Encoding, OpensADecoderForEveryEncoding) {
  std::set<std::string_view> names;
  for (const Label& label : labels()) names.insert(label.name);
  // One name for each row of the `encodings` table, so every row can be reached by some label.
  EXPECT_EQ(names.size(), 40u);
  for (const std::string_view name : names) {
    // Looking up a name as a label works because each encoding's name, in lower case, is itself
    // one of its labels.
    const auto encoding = for_label(name);
    ASSERT_TRUE(encoding) << name;
    EXPECT_TRUE(Decoder::make(*encoding, true)) << name;
    EXPECT_TRUE(Decoder::make(*encoding, false)) << name;
  }
}

TEST(Encoding, DecodesStrictlyWhateverThePieces) {
  // The UTF-16 cases give their length explicitly because they contain NUL bytes, at which a plain
  // literal would end.
  const struct {
    std::string label;
    std::string bytes;
    std::string decoded;
  } cases[] = {
      {"utf-8", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\u00E9 \U0001F600"},
      {"utf-8", "caf\xE9", "bytes that are not UTF-8"},
      {"utf-8", "cut \xE2\x82", "bytes that are not UTF-8"},
      {"windows-1252", "\x80\x81\x8D\xE9", "\u20AC\u0081\u008D\u00E9"},
      {"utf-16le", std::string("a\0\x3D\xD8\x00\xDE", 6), "a\U0001F600"},
      {"utf-16be", std::string("\0a\xD8\x3D", 4), "bytes that are not UTF-16BE"},
      {"utf-16le", std::string("a\0b", 3), "bytes that are not UTF-16LE"},
      {"iso-8859-16", "\xA4\xAA\x41", "\u20AC\u0218A"},
      {"x-user-defined", "A\x80\xFF", "A\uF780\uF7FF"},
      {"replacement", "a", "bytes that are not replacement"},
      {"shift_jis", "\x82\xA0", "\u3042"},
      {"iso-8859-7", "\xE1", "\u03B1"},
      {"iso-8859-7", "\xFF", "bytes that are not ISO-8859-7"},
  };
  for (const auto& c : cases) {
    // A step of 1 cuts inside every multi-byte sequence, 3 cuts at uneven places, and the size
    // plus one passes everything in a single call.
    for (const std::size_t step : {std::size_t{1}, std::size_t{3}, c.bytes.size() + 1}) {
      EXPECT_EQ(decode(c.label, c.bytes, step), c.decoded) << c.label << " in " << step;
    }
  }
}

TEST(Encoding, DecodesLenientlyWithReplacements) {
  // The literal is split because "\xFFb" would be read as one longer hex escape.
  EXPECT_EQ(decode_lenient(utf8(),
                           "a\xFF"
                           "b"),
            "a\uFFFDb");
  EXPECT_EQ(decode_lenient(utf16le(), std::string("a\0\0\xD8", 4)), "a\uFFFD");
  EXPECT_EQ(decode_lenient(*for_label("iso-8859-7"),
                           "\xFF"
                           "a"),
            "\uFFFDa");
}

}  // namespace
}  // namespace import::encoding
