/*
 * Turns bytes in a named character encoding into UTF-8. A label is trimmed, put in lower case and
 * looked up in one table, which gives an encoding name; a second table gives the ICU converter for
 * that name, or an empty string where the code here decodes by itself. Decoder::make opens the
 * converter, and Decoder::decode then chooses between the UTF-8, table and ICU paths. Pieces of
 * one input must be passed in order to the same decoder, because a cut sequence or half a
 * surrogate pair waits in it for the next call. The last call has to say so, or such a remainder
 * goes unreported.
 */
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "import/encoding_internal.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace import::encoding {
namespace {

// The encodings of the standard and the decoder of each: an ICU converter
// by its exact name, or one of our own (an empty converter name).
constexpr Encoding encodings[] = {
    {"UTF-8", ""},
    {"IBM866", "ibm-866_P100-1995"},
    {"ISO-8859-2", "ibm-912_P100-1995"},
    {"ISO-8859-3", "ibm-913_P100-2000"},
    {"ISO-8859-4", "ibm-914_P100-1995"},
    {"ISO-8859-5", "ibm-915_P100-1995"},
    {"ISO-8859-6", "ibm-1089_P100-1995"},
    {"ISO-8859-7", "ibm-9005_X110-2007"},
    {"ISO-8859-8", "ibm-5012_P100-1999"},
    {"ISO-8859-8-I", "ibm-5012_P100-1999"},
    {"ISO-8859-10", "iso-8859_10-1998"},
    {"ISO-8859-13", "ibm-921_P100-1995"},
    {"ISO-8859-14", "iso-8859_14-1998"},
    {"ISO-8859-15", "ibm-923_P100-1998"},
    {"ISO-8859-16", ""},
    {"KOI8-R", "ibm-878_P100-1996"},
    {"KOI8-U", "ibm-1168_P100-2002"},
    {"macintosh", "macos-0_2-10.2"},
    {"windows-874", "windows-874-2000"},
    {"windows-1250", "ibm-5346_P100-1998"},
    {"windows-1251", "ibm-5347_P100-1998"},
    {"windows-1252", "ibm-5348_P100-1997"},
    {"windows-1253", "ibm-5349_P100-1998"},
    {"windows-1254", "ibm-5350_P100-1998"},
    {"windows-1255", "ibm-5351_P100-1998"},
    {"windows-1256", "ibm-5352_P100-1998"},
    {"windows-1257", "ibm-5353_P100-1998"},
    {"windows-1258", "ibm-5354_P100-1998"},
    {"x-mac-cyrillic", "macos-7_3-10.2"},
    // The standard decodes GBK as gb18030.
    {"GBK", "gb18030"},
    {"gb18030", "gb18030"},
    {"Big5", "ibm-1375_P100-2008"},
    {"EUC-JP", "euc-jp-2007"},
    {"ISO-2022-JP", "ISO_2022,locale=ja,version=0"},
    {"Shift_JIS", "ibm-943_P15A-2003"},
    {"EUC-KR", "windows-949-2000"},
    // Encodings that are unsafe to decode: any byte is an error.
    {"replacement", ""},
    {"UTF-16BE", "UTF-16BE"},
    {"UTF-16LE", "UTF-16LE"},
    {"x-user-defined", ""},
};

// The labels of the WHATWG Encoding Standard, each with the name of its
// encoding. tests/check-encoding-labels.py compares it with
// python3-webencodings.
constexpr Label label_table[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"csibm866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"asmo-708", "ISO-8859-6"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso88598", "ISO-8859-8"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso885910", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"windows-1253", "windows-1253"},
    {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"windows-1255", "windows-1255"},
    {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"windows-1256", "windows-1256"},
    {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"windows-1257", "windows-1257"},
    {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"windows-1258", "windows-1258"},
    {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"cn-big5", "Big5"},
    {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"},
    {"csksc56011987", "EUC-KR"},
    {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"},
    {"hz-gb-2312", "replacement"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-kr", "replacement"},
    {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// Compares names exactly, case included, so the second column of `label_table` has to spell each
// name just as `encodings` does. The reference returned points into the static table and stays
// valid for the whole run.
const Encoding& named(std::string_view name) {
  for (const Encoding& encoding : encodings)
    if (encoding.name == name) return encoding;
  return encodings[0];  // unreachable for the names of the table
}

// The upper half of ISO-8859-16; below 0xA0 each byte is its own character.
constexpr std::array<char16_t, 96> iso_8859_16 = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9,
    0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142,
    0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153,
    0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143,
    0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9,
    0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// The vertical tab is not in this set, so "utf-8\v" keeps it after trimming and matches no label.
bool is_ascii_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

// Owns the ICU converter and closes it when the decoder goes away. The pointer stays null when
// opening fails, hence the test in the destructor. Defining the struct here keeps the ICU headers
// out of the internal header.
struct Decoder::Converter {
  UConverter* converter = nullptr;
  char16_t high = 0;  // a high surrogate whose low one comes with the next call
  ~Converter() {
    if (converter) ucnv_close(converter);
  }
};

// These return copies, but the views inside them point at string literals, so they never dangle.
Encoding utf8() { return named("UTF-8"); }
Encoding utf16le() { return named("UTF-16LE"); }
Encoding utf16be() { return named("UTF-16BE"); }

std::span<const Label> labels() { return label_table; }

// Trimming only narrows the view; the lower-case copy is what gets compared. For example " UTF8\t"
// becomes "UTF8", then "utf8", and gives UTF-8. An empty label, or one of white space alone, finds
// nothing, because no row of the table has an empty label.
std::optional<Encoding> for_label(std::string_view label) {
  while (!label.empty() && is_ascii_white_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_white_space(label.back())) label.remove_suffix(1);
  const std::string lower = text::ascii_lower(label);
  for (const Label& entry : label_table)
    if (entry.label == lower) return named(entry.name);
  return std::nullopt;
}

Decoder::Decoder(Encoding encoding, bool strict) : encoding_(encoding), strict_(strict) {}
// The moves and the destructor are defaulted in this file because unique_ptr needs the complete
// Converter type to delete it. A moved-from decoder has given its converter away and must not
// decode any more.
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

Result<Decoder> Decoder::make(Encoding encoding, bool strict) {
  Decoder decoder(encoding, strict);
  // No converter name means that decode() does the work with code of this file, so there is
  // nothing to open and nothing that can fail.
  if (encoding.converter.empty()) return decoder;
  // The decoder owns the wrapper before the converter is opened, so each early return below also
  // releases whatever ICU handed out.
  decoder.converter_ = std::make_unique<Converter>();
  UErrorCode status = U_ZERO_ERROR;
  decoder.converter_->converter =
      ucnv_open(std::string(encoding.converter).c_str(), &status);
  // U_FAILURE is true for errors only; a mere warning from ICU lets the decoder through.
  if (U_FAILURE(status) || !decoder.converter_->converter)
    return fail(std::string("no decoder for ") + std::string(encoding.name) + ": " +
                u_errorName(status));
  if (strict) {
    // With the stop callback ucnv_toUnicode returns an error status at the first bad sequence,
    // which decode_icu turns into undecodable(). The null arguments decline the old callback and
    // context.
    ucnv_setToUCallBack(decoder.converter_->converter, UCNV_TO_U_CALLBACK_STOP, nullptr,
                        nullptr, nullptr, &status);
  } else {
    // Each bad sequence becomes U+FFFD, whatever the code page's own
    // substitution character is.
    ucnv_setToUCallBack(decoder.converter_->converter, UCNV_TO_U_CALLBACK_SUBSTITUTE,
                        nullptr, nullptr, nullptr, &status);
  }
  if (U_FAILURE(status))
    return fail(std::string("no decoder for ") + std::string(encoding.name));
  return decoder;
}

// The message carries the encoding's own name and not the label it was found by: bad input read
// under the label "shift-jis" is reported as "bytes that are not Shift_JIS".
std::unexpected<Error> Decoder::undecodable() const {
  return fail("bytes that are not " + std::string(encoding_.name));
}

// The order of the tests matters. UTF-8 and replacement have no ICU converter either, so they must
// be picked out by name before a missing converter is taken to mean a table encoding.
Result<void> Decoder::decode(std::string_view bytes, bool last, std::string& out) {
  if (encoding_.name == "UTF-8") return decode_utf8(bytes, last, out);
  if (encoding_.name == "replacement") {
    // An empty piece is no error, so a closing call without bytes succeeds even for this encoding.
    if (bytes.empty()) return {};
    if (strict_) return undecodable();
    out += "\xEF\xBF\xBD";
    return {};
  }
  // Only x-user-defined and ISO-8859-16 get here. Both use one byte for each character, so nothing
  // can be cut between calls and `last` is not needed.
  if (!converter_) return decode_table(bytes, out);
  return decode_icu(bytes, last, out);
}

// Copies valid runs whole and deals with the bad spots between them. A bad spot of length 0 is a
// sequence that the end of the bytes cuts short; any other length is the number of bytes to
// replace. For "cut \xE2\x82" with more input to come, "cut " is appended and the two remaining
// bytes are carried over.
Result<void> Decoder::decode_utf8(std::string_view bytes, bool last, std::string& out) {
  // Declared outside the branch because `bytes` becomes a view of it and is read until the method
  // returns.
  std::string joined;
  if (!carried_.empty()) {
    // Emptying `carried_` while taking it keeps old bytes from being joined twice; if the sequence
    // is still incomplete, it is stored anew below.
    joined = std::exchange(carried_, {});
    joined.append(bytes);
    bytes = joined;
  }
  while (!bytes.empty()) {
    const auto bad = text::find_invalid_utf8(bytes);
    if (!bad) {
      out.append(bytes);
      return {};
    }
    // The valid text before the bad spot is appended first, so it is in `out` even when a strict
    // decoder fails on the next lines.
    out.append(bytes.substr(0, bad->index));
    if (bad->length == 0 && !last) {
      carried_ = std::string(bytes.substr(bad->index));
      return {};
    }
    if (strict_) return undecodable();
    out += "\xEF\xBF\xBD";
    // Skips the valid run and the bad bytes, at least one, so that each round shortens the input.
    bytes.remove_prefix(bad->index + std::max<std::size_t>(bad->length, 1));
    // A cut sequence reaches to the end of the input, so its one U+FFFD stands for all of it.
    // Without the break, the 0x82 left over from "\xE2\x82" would be taken as another bad byte and
    // replaced a second time.
    if (bad->length == 0) break;
  }
  return {};
}

// Every byte has a character in both encodings, so this never fails and strictness makes no
// difference.
Result<void> Decoder::decode_table(std::string_view bytes, std::string& out) {
  const bool user_defined = encoding_.name == "x-user-defined";
  for (const char c : bytes) {
    // Plain char may be signed; without the cast a byte such as 0xA4 could be negative, pass the
    // test below 0x80 and be copied as if it were ASCII.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else if (user_defined) {
      // Maps 0x80 to 0xFF onto U+F780 to U+F7FF: 0xFF gives 0xF780 + 0xFF - 0x80 = 0xF7FF.
      text::append_utf8(out, 0xF780 + byte - 0x80);
    } else {
      // The table begins at 0xA0, so 0xA4 reads index 4, the euro sign U+20AC, and 0xFF reads the
      // last index, 95.
      text::append_utf8(out, byte < 0xA0 ? byte : iso_8859_16[byte - 0xA0]);
    }
  }
  return {};
}

// ICU converts into UTF-16, one buffer at a time, and the units are then joined into code points
// and appended as UTF-8. The converter itself remembers a byte sequence cut at the end of a piece,
// so the carry of the UTF-8 path is not used here.
Result<void> Decoder::decode_icu(std::string_view bytes, bool last, std::string& out) {
  UConverter* converter = converter_->converter;
  std::array<char16_t, 4096> units;
  // ICU moves `source` past the bytes it has consumed, so it is set once outside the loop, while
  // the target starts again at the head of the buffer in each round.
  const char* source = bytes.data();
  const char* const source_end = bytes.data() + bytes.size();
  while (true) {
    UChar* target = reinterpret_cast<UChar*>(units.data());
    UErrorCode status = U_ZERO_ERROR;
    // Passing `last` as the flush flag makes ICU treat a sequence still incomplete at the end as
    // an error instead of waiting for more bytes.
    ucnv_toUnicode(converter, &target,
                   reinterpret_cast<UChar*>(units.data() + units.size()), &source,
                   source_end, nullptr, last, &status);
    const std::size_t count =
        static_cast<std::size_t>(target - reinterpret_cast<UChar*>(units.data()));
    // The units are handled before the status is looked at, so text decoded ahead of a bad
    // sequence reaches `out` even when the call then fails.
    for (std::size_t i = 0; i < count; ++i) {
      const char16_t unit = units[i];
      // The waiting half of a pair is kept in the Converter and not in a local, since a pair can
      // be split by a full buffer as well as by the end of a call.
      char16_t& high = converter_->high;
      if (high != 0) {
        // Clears the waiting half whether or not it finds its partner. With 0xD83D waiting and
        // 0xDE00 arriving, the two make U+1F600. If the new unit is no low surrogate, the old one
        // is bad by itself and the new one is still handled below.
        const char16_t first = std::exchange(high, 0);
        if (U16_IS_TRAIL(unit)) {
          text::append_utf8(out, U16_GET_SUPPLEMENTARY(first, unit));
          continue;
        }
        if (strict_) return undecodable();
        out += "\xEF\xBF\xBD";
      }
      if (U16_IS_LEAD(unit)) {
        high = unit;
      } else if (U16_IS_TRAIL(unit)) {
        // A low surrogate here has no high one before it, as a matched one was already used up
        // above.
        if (strict_) return undecodable();
        out += "\xEF\xBF\xBD";
      } else {
        text::append_utf8(out, unit);
      }
    }
    // A full buffer counts as an error code in ICU, so it has to be tested before U_FAILURE; it
    // only means that another round is needed.
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return undecodable();
    break;
  }
  // At the end of the input a waiting high surrogate can no longer find its partner, so it counts
  // as one bad sequence. Before that point it simply waits.
  if (last && converter_->high != 0) {
    converter_->high = 0;
    if (strict_) return undecodable();
    out += "\xEF\xBF\xBD";
  }
  return {};
}

// Always gives text, never an error. If the converter cannot be opened or decoding still fails,
// the partial output is dropped and the original bytes are read as UTF-8 instead, with
// to_valid_utf8 dealing with what is invalid.
std::string decode_lenient(Encoding encoding, std::string_view bytes) {
  std::string out;
  auto decoder = Decoder::make(encoding, false);
  if (!decoder) return text::to_valid_utf8(bytes);
  if (!decoder->decode(bytes, true, out)) return text::to_valid_utf8(bytes);
  return out;
}

}  // namespace import::encoding
