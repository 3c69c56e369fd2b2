#include "output/package.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "output/document.h"
#include "output/fonts.h"

namespace output {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A member as the archive library reads it back.
struct Member {
  std::string name;
  // The compression method as libzip reports it, compared with the ZIP_CM_ constants.
  std::uint16_t method = 0;
  // The external attributes from the central directory; for a Unix host the upper 16 bits hold the
  // file mode, so tests shift right by 16.
  std::uint32_t attributes = 0;
  // The host system that tells how `attributes` is to be read; the mode bits mean something only
  // beside ZIP_OPSYS_UNIX.
  std::uint8_t system = 0;
  // The content after decompression, whatever the method was.
  std::string bytes;
};

// Opens the archive from memory and copies out every member in archive order, so the result owns
// its data and outlives `archive`. A failed open is recorded as a test failure and gives an empty
// list; the function returns a value, so it cannot use the ASSERT macros, which need a void
// function.
std::vector<Member> members(const std::string& archive) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer: the bytes still belong to `archive`, which has to
  // stay unchanged until the archive is closed.
  zip_source_t* source =
      zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  // ZIP_CHECKCONS adds libzip's stricter consistency checks on opening, so headers that contradict
  // each other fail here and not in a later comparison.
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(zip, nullptr) << zip_error_strerror(&error);
  std::vector<Member> out;
  if (zip == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    // The count is signed but the index calls take an unsigned index; the loop starts at 0, so the
    // cast never sees a negative value.
    const auto at = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(zip, at, 0, &stat);
    Member member;
    member.name = stat.name;
    member.method = stat.comp_method;
    zip_file_get_external_attributes(zip, at, 0, &member.system, &member.attributes);
    // Sized before the read because zip_fread writes straight into the string's storage;
    // `stat.size` is the uncompressed size.
    member.bytes.resize(stat.size);
    zip_file_t* file = zip_fopen_index(zip, at, 0);
    // A short read or an error (-1) differs from the expected size and is recorded as a failure.
    EXPECT_EQ(zip_fread(file, member.bytes.data(), stat.size),
              static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    out.push_back(std::move(member));
  }
  zip_close(zip);
  return out;
}

// Keeps the archive's order, so comparing the result with a literal list checks order,
// completeness and duplicates at once.
std::vector<std::string> names(const std::vector<Member>& list) {
  std::vector<std::string> out;
  for (const Member& member : list) out.push_back(member.name);
  return out;
}

// Answers the first member of that name by reference into `list`. When `list` is a temporary, the
// caller must copy what it needs within the same statement, as the tests do by initialising a
// std::string from `.bytes`.
const Member& find(const std::vector<Member>& list, std::string_view name) {
  for (const Member& member : list) {
    if (member.name == name) return member;
  }
  ADD_FAILURE() << "no member " << name;
  // ADD_FAILURE does not leave the function, so something must still be returned; the object is
  // static because a reference to a local one would dangle.
  static const Member none;
  return none;
}

// Reads two bytes, low byte first, as zip stores its numbers: 21 00 gives 0x0021. Each char goes
// through uint8_t because a signed char of 0x80 or more would smear its sign over the high bits.
// The caller must keep `at + 1` inside `bytes`.
std::uint16_t u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}
// Two u16 halves, low half first: the bytes 50 4B 03 04 give 0x4B50 and 0x0403, hence 0x04034B50.
// The high half is widened to 32 unsigned bits before the shift, since a uint16_t would be
// promoted to int and could overflow it.
std::uint32_t u32(std::string_view bytes, std::size_t at) {
  return u16(bytes, at) | static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16;
}

// Walks the local headers from the start of the archive: each member in
// place, with its sizes in the header (no data descriptor), the fixed time,
// no extra field and no 64-bit sizes; then the central directory, whose end
// record has no comment.
void check_headers(const std::string& archive, std::size_t count) {
  // Offset of the current local header; it moves on only by the lengths each header states.
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE("member " + std::to_string(i));
    // Fatal, because once a signature is missed every later offset would be meaningless. It leaves
    // only this function; the calling test goes on.
    ASSERT_EQ(u32(archive, at), 0x04034b50u);
    EXPECT_EQ(u16(archive, at + 6) & 0x0008, 0);  // no data descriptor
    EXPECT_EQ(u16(archive, at + 10), 0);          // 00:00:00
    // The date packs the day in bits 0 to 4, the month in bits 5 to 8 and the years since 1980
    // above: 1 + (1 << 5) + 0 is 0x21.
    EXPECT_EQ(u16(archive, at + 12), 0x0021);     // 1980-01-01
    const std::uint32_t compressed = u32(archive, at + 18);
    // All ones in this field is zip's marker that the real size stands in a 64-bit extra field.
    EXPECT_NE(compressed, 0xFFFFFFFFu);
    EXPECT_EQ(u16(archive, at + 28), 0);  // extra field length
    // The fixed part of a local header is 30 bytes, followed by the name and the data; the extra
    // field is left out of the sum because it was just expected to be empty. The ODT's first
    // member takes 30 + 8 + 39 = 77 bytes, so the second header is looked for at 77.
    at += 30 + u16(archive, at + 26) + compressed;
  }
  // After `count` members the walk must land exactly on the first central directory entry, which
  // rules out gaps and further members in between.
  EXPECT_EQ(u32(archive, at), 0x02014b50u);
  // The end record is 22 bytes long when it has no comment, so it is found by counting back from
  // the end of the archive.
  const std::size_t end = archive.size() - 22;
  EXPECT_EQ(u32(archive, end), 0x06054b50u);
  EXPECT_EQ(u16(archive, end + 20), 0);  // comment length
}

// The test's own undoing of the Office Open XML font obfuscation: the key's
// 32 hexadecimal digits as bytes, last pair first, over the first 32 bytes.
std::string deobfuscated(std::string data, std::string_view guid) {
  std::string digits;
  for (const char c : guid) {
    // Drops the braces and dashes, leaving only the digits.
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  EXPECT_EQ(digits.size(), 32u);
  std::vector<std::uint8_t> key;
  // Walks the digit pairs backwards: for `font_key` the first key byte is 0x57, the second 0x0B
  // and the last, at i = 2, 0x3D. Stopping at 2 also keeps the unsigned `i` from wrapping round.
  for (std::size_t i = 32; i >= 2; i -= 2) {
    key.push_back(
        static_cast<std::uint8_t>(std::stoi(digits.substr(i - 2, 2), nullptr, 16)));
  }
  // The 16 key bytes are used twice, byte 0 for data bytes 0 and 16, byte 15 for 15 and 31.
  for (std::size_t i = 0; i < 32; ++i) data[i] = static_cast<char>(data[i] ^ key[i % 16]);
  return data;
}

// Hebrew with points, Syriac and Arabic, by their UTF-8 bytes.
const std::string bereshit =
    "\xD7\x91\xD6\xBC\xD6\xB0\xD7\xA8\xD6\xB5\xD7\x90\xD7\xA9\xD7\x81"
    "\xD6\xB4\xD7\x99\xD7\xAA";                                 // בְּרֵאשִׁית
const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // שלום
// A single letter of two UTF-8 bytes, enough to turn a whole paragraph to style "S".
const std::string alaph = "\xDC\x90";                           // ܐ
// Right-to-left text without a font class of its own: the cases expect it in class 0, in a
// right-to-left paragraph.
const std::string salam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";   // سلام

// The expected span of one script run. The R before the closing delimiter is part of the text, so
// script 1 gives the style name "R1". `content` is inserted as it is and must already be escaped,
// with its spaces and tabs as elements.
std::string odt_span(int script, std::string_view content) {
  return R"(<text:span text:style-name="R)" + std::to_string(script) + R"(">)" +
         std::string(content) + "</text:span>";
}

// The expected DOCX run of one script class, which indexes FONTS and so must be below its size.
// `content` must already be escaped, but keeps its spaces and tabs.
std::string word_run(int script, std::string_view content) {
  const std::string font(FONTS[static_cast<std::size_t>(script)].family);
  // Word takes sizes in half-points, so 22 is 11 pt; it is given twice because complex scripts
  // have a size of their own, as they have a font (w:cs).
  return R"(<w:r><w:rPr><w:rFonts w:ascii=")" + font + R"(" w:hAnsi=")" + font +
         R"(" w:cs=")" + font + R"("/><w:sz w:val="22"/><w:szCs w:val="22"/>)" +
         (script == 0 ? "" : "<w:rtl/>") + R"(</w:rPr><w:t xml:space="preserve">)" +
         std::string(content) + "</w:t></w:r>";
}

// The direction flag is written for both directions, never left out; with empty `runs` the
// paragraph holds its properties alone.
std::string word_p(bool bidi, std::string_view runs) {
  return std::string(R"(<w:p><w:pPr><w:bidi w:val=")") + (bidi ? "true" : "false") +
         R"("/></w:pPr>)" + std::string(runs) + "</w:p>";
}

// Runs one table of texts through both writers, so that they must agree on where script runs begin
// and end. The first letter with a direction decides the paragraph: "3 " before Hebrew still gives
// "H", while "Genesis " before the same word gives "L".
TEST(Paragraphs, BothWritersByScriptAndDirection) {
  const struct {
    const char* name;
    std::string text;
    const char* style;  // ODT
    // Escaped content with each space and tab as an element; `word_runs` describes the same runs
    // with the blanks left in the text.
    std::string odt_spans;
    // True for exactly the cases whose ODT style is "H" or "S".
    bool bidi;  // DOCX
    std::string word_runs;
  } cases[] = {
      {"empty", "", "L", "", false, ""},
      {"Hebrew after a digit", "3 " + bereshit, "H",
       odt_span(0, "3<text:s/>") + odt_span(1, bereshit), true,
       word_run(0, "3 ") + word_run(1, bereshit)},
      {"Hebrew in quotation marks", "\"" + shalom + "\"", "H",
       odt_span(0, "&quot;") + odt_span(1, shalom) + odt_span(0, "&quot;"), true,
       word_run(0, "&quot;") + word_run(1, shalom) + word_run(0, "&quot;")},
      {"Latin then Hebrew", "Genesis " + bereshit, "L",
       odt_span(0, "Genesis<text:s/>") + odt_span(1, bereshit), false,
       word_run(0, "Genesis ") + word_run(1, bereshit)},
      {"one Syriac letter in a Hebrew line", shalom + " " + alaph, "S",
       odt_span(1, shalom) + odt_span(0, "<text:s/>") + odt_span(2, alaph), true,
       word_run(1, shalom) + word_run(0, " ") + word_run(2, alaph)},
      {"one Syriac letter", alaph, "S", odt_span(2, alaph), true, word_run(2, alaph)},
      {"Arabic: right to left in Noto Sans", salam, "H", odt_span(0, salam), true,
       word_run(0, salam)},
      {"spaces and a tab", "a  b\tc", "L",
       odt_span(0, "a<text:s/><text:s/>b<text:tab/>c"), false, word_run(0, "a  b\tc")},
      {"markup characters", "<a & 'b'>", "L",
       odt_span(0, "&lt;a<text:s/>&amp;<text:s/>&apos;b&apos;&gt;"), false,
       word_run(0, "&lt;a &amp; &apos;b&apos;&gt;")},
      // XML 1.0 cannot hold U+FFFE and U+FFFF: they are written as U+FFFD.
      {"noncharacters", "a\xEF\xBF\xBE\xEF\xBF\xBF", "L",
       odt_span(0, "a\xEF\xBF\xBD\xEF\xBF\xBD"), false,
       word_run(0, "a\xEF\xBF\xBD\xEF\xBF\xBD")},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, as all cases share the same two expectations.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(odt_paragraph(c.text), std::string(R"(<text:p text:style-name=")") +
                                         c.style + R"(">)" + c.odt_spans + "</text:p>");
    EXPECT_EQ(word_paragraph(c.text), word_p(c.bidi, c.word_runs));
  }
}

// Checks the ODT as a container: member order, compression, Unix mode, raw headers, fonts and
// manifest. The XML of the content is left to the next test.
TEST(OpenDocument, MembersInOrderMimetypeStoredFirst) {
  const Document document{"T", {{"a"}}};
  const auto bytes = document.open_document();
  // Stops the test on a failed build, since the lines below dereference the result.
  ASSERT_TRUE(bytes) << bytes.error().text();
  const auto list = members(*bytes);
  EXPECT_EQ(names(list), (std::vector<std::string>{
                             "mimetype", "Fonts/font0.ttf", "Fonts/font1.ttf",
                             "Fonts/font2.ttf", "content.xml", "META-INF/manifest.xml"}));
  for (const Member& member : list) {
    SCOPED_TRACE(member.name);
    EXPECT_EQ(member.method, member.name == "mimetype" ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
    EXPECT_EQ(member.system, ZIP_OPSYS_UNIX);
    // Octal 0100000 marks a regular file and 0644 its permissions.
    EXPECT_EQ(member.attributes >> 16, 0100644u);
  }
  check_headers(*bytes, list.size());
  // The media type stands uncompressed at the start of the file, where
  // file-type detection looks for it.
  EXPECT_EQ(bytes->substr(30, 8), "mimetype");
  // The first member's data starts at 30 + 8 = 38, after the header and the name, and the media
  // type is 39 characters long. An extra field in that header would move it.
  EXPECT_EQ(bytes->substr(38, 39), "application/vnd.oasis.opendocument.text");
  for (std::size_t i = 0; i < FONTS.size(); ++i) {
    // The fonts follow the mimetype, hence the 1; they are embedded unchanged, unlike in the DOCX.
    EXPECT_EQ(list[1 + i].bytes, FONTS[i].data);
  }
  EXPECT_EQ(
      find(list, "META-INF/manifest.xml").bytes,
      R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">)"
      R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>)"
      R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>)"
      R"(<manifest:file-entry manifest:full-path="Fonts/font0.ttf" manifest:media-type="application/x-font-ttf"/>)"
      R"(<manifest:file-entry manifest:full-path="Fonts/font1.ttf" manifest:media-type="application/x-font-ttf"/>)"
      R"(<manifest:file-entry manifest:full-path="Fonts/font2.ttf" manifest:media-type="application/x-font-ttf"/>)"
      "</manifest:manifest>");
}

// Compares the whole content.xml. The rows are picked for their line breaks: "a\n" gives a
// paragraph and an empty one, an empty cell still gives one paragraph, and "y\r\nz" gives two. The
// single-cell row in the middle stays outside any table yet uses up an index, so no table is
// called Row1.
TEST(OpenDocument, ContentDeclarationsStylesAndBody) {
  const Document document{"Title", {{"a\n", ""}, {"one"}, {"x", "y\r\nz"}}};
  // The member list is a temporary that dies at the end of this statement, so the text is copied
  // out of it.
  const std::string content =
      find(members(document.open_document().value()), "content.xml").bytes;
  const std::string expected =
      R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content)"
      R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
      R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
      R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
      R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
      R"( xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")"
      R"( xmlns:xlink="http://www.w3.org/1999/xlink")"
      R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3">)"
      "<office:font-face-decls>"
      R"(<style:font-face style:name="Noto Sans" svg:font-family="'Noto Sans'"><svg:font-face-src>)"
      R"(<svg:font-face-uri xlink:href="Fonts/font0.ttf" xlink:type="simple"><svg:font-face-format svg:string="truetype"/>)"
      "</svg:font-face-uri></svg:font-face-src></style:font-face>"
      R"(<style:font-face style:name="Noto Sans Hebrew" svg:font-family="'Noto Sans Hebrew'"><svg:font-face-src>)"
      R"(<svg:font-face-uri xlink:href="Fonts/font1.ttf" xlink:type="simple"><svg:font-face-format svg:string="truetype"/>)"
      "</svg:font-face-uri></svg:font-face-src></style:font-face>"
      R"(<style:font-face style:name="Noto Sans Syriac" svg:font-family="'Noto Sans Syriac'"><svg:font-face-src>)"
      R"(<svg:font-face-uri xlink:href="Fonts/font2.ttf" xlink:type="simple"><svg:font-face-format svg:string="truetype"/>)"
      "</svg:font-face-uri></svg:font-face-src></style:font-face>"
      "</office:font-face-decls><office:automatic-styles>"
      R"(<style:style style:name="L" style:family="paragraph"><style:paragraph-properties style:writing-mode="lr-tb"/>)"
      R"(<style:text-properties style:font-name="Noto Sans" style:font-name-complex="Noto Sans Hebrew" fo:font-size="11pt" style:font-size-complex="11pt"/></style:style>)"
      R"(<style:style style:name="H" style:family="paragraph"><style:paragraph-properties style:writing-mode="rl-tb"/>)"
      R"(<style:text-properties style:font-name="Noto Sans" style:font-name-complex="Noto Sans Hebrew" fo:font-size="11pt" style:font-size-complex="11pt"/></style:style>)"
      R"(<style:style style:name="S" style:family="paragraph"><style:paragraph-properties style:writing-mode="rl-tb"/>)"
      R"(<style:text-properties style:font-name="Noto Sans" style:font-name-complex="Noto Sans Syriac" fo:font-size="11pt" style:font-size-complex="11pt"/></style:style>)"
      R"(<style:style style:name="R0" style:family="text"><style:text-properties style:font-name="Noto Sans" style:font-name-complex="Noto Sans"/></style:style>)"
      R"(<style:style style:name="R1" style:family="text"><style:text-properties style:font-name="Noto Sans Hebrew" style:font-name-complex="Noto Sans Hebrew"/></style:style>)"
      R"(<style:style style:name="R2" style:family="text"><style:text-properties style:font-name="Noto Sans Syriac" style:font-name-complex="Noto Sans Syriac"/></style:style>)"
      "</office:automatic-styles><office:body><office:text>"
      R"(<text:p text:style-name="L"><text:span text:style-name="R0">Title</text:span></text:p>)"
      // Rows 0 and 2 have two cells: tables Row0 and Row2.
      R"(<table:table table:name="Row0"><table:table-column table:number-columns-repeated="2"/><table:table-row>)"
      R"(<table:table-cell office:value-type="string"><text:p text:style-name="L"><text:span text:style-name="R0">a</text:span></text:p>)"
      R"(<text:p text:style-name="L"></text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="string"><text:p text:style-name="L"></text:p></table:table-cell>)"
      "</table:table-row></table:table>"
      R"(<text:p text:style-name="L"><text:span text:style-name="R0">one</text:span></text:p>)"
      R"(<table:table table:name="Row2"><table:table-column table:number-columns-repeated="2"/><table:table-row>)"
      R"(<table:table-cell office:value-type="string"><text:p text:style-name="L"><text:span text:style-name="R0">x</text:span></text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="string"><text:p text:style-name="L"><text:span text:style-name="R0">y</text:span></text:p>)"
      R"(<text:p text:style-name="L"><text:span text:style-name="R0">z</text:span></text:p></table:table-cell>)"
      "</table:table-row></table:table>"
      "</office:text></office:body></office:document-content>";
  EXPECT_EQ(content, expected);
}

TEST(OpenDocument, OneCellRowsGiveParagraphsOnly) {
  const Document document{"T", {{"a"}, {"b\nc"}}};
  const std::string content =
      find(members(document.open_document().value()), "content.xml").bytes;
  // The opening bracket matters: the root element declares the table namespace in every file, but
  // only a real table element contains "<table:".
  EXPECT_EQ(content.find("<table:"), std::string::npos);
  // Both office:text tags are part of the searched text, so nothing else can stand in the body
  // before, between or after the four paragraphs.
  EXPECT_NE(
      content.find(
          R"(<office:text><text:p text:style-name="L"><text:span text:style-name="R0">T</text:span></text:p>)"
          R"(<text:p text:style-name="L"><text:span text:style-name="R0">a</text:span></text:p>)"
          R"(<text:p text:style-name="L"><text:span text:style-name="R0">b</text:span></text:p>)"
          R"(<text:p text:style-name="L"><text:span text:style-name="R0">c</text:span></text:p></office:text>)"),
      std::string::npos);
}

// Checks the DOCX member by member through fixed positions in the list: 0 to 2 are types and
// relationships, 3 to 5 the fonts, 6 and 7 the font table and its links. A new or moved member
// shifts these indices.
TEST(WordDocument, MembersRelationshipsAndFonts) {
  const Document document{"T", {{"a"}}};
  const auto bytes = document.word_document();
  ASSERT_TRUE(bytes) << bytes.error().text();
  const auto list = members(*bytes);
  EXPECT_EQ(
      names(list),
      (std::vector<std::string>{
          "[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
          "word/fonts/font0.odttf", "word/fonts/font1.odttf", "word/fonts/font2.odttf",
          "word/fontTable.xml", "word/_rels/fontTable.xml.rels", "word/document.xml"}));
  for (const Member& member : list) {
    SCOPED_TRACE(member.name);
    EXPECT_EQ(member.method, ZIP_CM_DEFLATE);
    EXPECT_EQ(member.attributes >> 16, 0100644u);
  }
  check_headers(*bytes, list.size());
  const std::string types =
      R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Default Extension="odttf" ContentType="application/vnd.openxmlformats-officedocument.obfuscatedFont"/>)"
      R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
      R"(<Override PartName="/word/fontTable.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml"/>)"
      "</Types>";
  EXPECT_EQ(list[0].bytes, types);
  // Every relationships member begins with this element and has no XML declaration.
  const std::string relationships =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  const std::string type =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  EXPECT_EQ(list[1].bytes,
            relationships + R"(<Relationship Id="r1" Type=")" + type +
                R"(officeDocument" Target="word/document.xml"/></Relationships>)");
  // Targets are relative to the part that owns the relationships: the package root's link says
  // word/document.xml, while the one of word/document.xml says just fontTable.xml.
  EXPECT_EQ(list[2].bytes, relationships + R"(<Relationship Id="fonts" Type=")" + type +
                               R"(fontTable" Target="fontTable.xml"/></Relationships>)");
  // Built alongside `links` in one loop, because the two members must match: the r:id "f0" in the
  // font table is resolved by the relationship of Id "f0".
  std::string table =
      R"(<w:fonts xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
      R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
  std::string links = relationships;
  for (std::size_t i = 0; i < FONTS.size(); ++i) {
    const std::string n = std::to_string(i);
    SCOPED_TRACE(n);
    EXPECT_EQ(deobfuscated(list[3 + i].bytes, font_key), FONTS[i].data);
    // The first 32 bytes must really differ from the font's own, and the next line requires the
    // rest to be untouched.
    EXPECT_NE(list[3 + i].bytes.substr(0, 32), FONTS[i].data.substr(0, 32));
    EXPECT_EQ(list[3 + i].bytes.substr(32), FONTS[i].data.substr(32));
    table += R"(<w:font w:name=")" + std::string(FONTS[i].family) +
             R"("><w:embedRegular r:id="f)" + n + R"(" w:fontKey=")" +
             std::string(font_key) + R"("/></w:font>)";
    links += R"(<Relationship Id="f)" + n + R"(" Type=")" + type +
             R"(font" Target="fonts/font)" + n + R"(.odttf"/>)";
  }
  EXPECT_EQ(list[6].bytes, table + "</w:fonts>");
  EXPECT_EQ(list[7].bytes, links + "</Relationships>");
  // A GUID in braces: 8-4-4-4-12 hexadecimal digits.
  ASSERT_EQ(font_key.size(), 38u);
  // With the brace at 0 and eight digits at 1 to 8, the dashes fall at 9, 14, 19 and 24.
  for (const std::size_t dash : {9u, 14u, 19u, 24u}) EXPECT_EQ(font_key[dash], '-');
}

// Covers rows of one to six cells, to pin down the column widths and the switch between plain
// paragraph and table. The expected body is rebuilt from the same rows, then compared as a whole.
TEST(WordDocument, BodyTablesAndPage) {
  const Document document{"T",
                          {{"a", "b"},
                           {"c"},
                           {"1", "2", "3"},
                           {"1", "2", "3", "4"},
                           {"1", "2", "3", "4", "5"},
                           {"1", "2", "3", "4", "5", "6"}}};
  const std::string text =
      find(members(document.word_document().value()), "word/document.xml").bytes;
  // Enough for this test because every cell is a single left-to-right line of class 0.
  const auto p = [](std::string_view content) {
    return word_p(false, word_run(0, content));
  };
  std::string expected =
      R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
      p("T");
  for (const auto& row : document.rows) {
    if (row.size() == 1) {
      expected += p(row[0]);
      continue;
    }
    // Indexed by the number of cells: the columns share 9000 equally, so 4 cells get 2250 each.
    // Entries 0 and 1 are only placeholders, and a row of more than six cells would need the list
    // extended.
    const std::string width =
        std::to_string(std::vector<int>{0, 0, 4500, 3000, 2250, 1800, 1500}[row.size()]);
    // With the type "pct" Word counts in fiftieths of a percent, so 5000 is the full width.
    expected +=
        R"(<w:tbl><w:tblPr><w:tblW w:w="5000" w:type="pct"/></w:tblPr><w:tblGrid>)";
    for (std::size_t i = 0; i < row.size(); ++i)
      expected += R"(<w:gridCol w:w=")" + width + R"("/>)";
    expected += "</w:tblGrid><w:tr>";
    for (const std::string& cell : row) expected += "<w:tc>" + p(cell) + "</w:tc>";
    expected += "</w:tr></w:tbl>";
  }
  // The section properties close the body, after the last row; page size and margins are in
  // twentieths of a point.
  expected +=
      R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1020" w:right="1020" w:bottom="1020" w:left="1020"/></w:sectPr></w:body></w:document>)";
  EXPECT_EQ(text, expected);
}

TEST(Packages, ACrBeforeALineFeedEndsTheLineWithIt) {
  // Cells typed with CRLF line ends: no CR is left at the end of a
  // paragraph in either package (a lone CR stays as typed).
  const Document document{"T", {{"a\r\nb\rc\r\n"}}};
  const std::string word =
      find(members(document.word_document().value()), "word/document.xml").bytes;
  // The three paragraphs must follow each other directly: "a", then "b\rc" with its lone CR
  // inside, then an empty one for the line after the last CRLF.
  EXPECT_NE(word.find(word_p(false, word_run(0, "a")) +
                      word_p(false, word_run(0, "b\rc")) + word_p(false, "")),
            std::string::npos);
  const std::string odt =
      find(members(document.open_document().value()), "content.xml").bytes;
  EXPECT_NE(odt.find(R"(<text:span text:style-name="R0">a</text:span></text:p>)"),
            std::string::npos);
  // Looks for the CR right after the "a", where a split at the line feed alone would leave it.
  EXPECT_EQ(odt.find("a\r"), std::string::npos);
}

// Each call builds its package anew, so equality shows that nothing such as the clock enters the
// bytes. The rows mix all three script classes, a CRLF and both row shapes.
TEST(Packages, TheSameDocumentGivesTheSameBytes) {
  const Document document{bereshit, {{"a\r\n" + shalom, alaph}, {"b"}}};
  EXPECT_EQ(document.open_document().value(), document.open_document().value());
  EXPECT_EQ(document.word_document().value(), document.word_document().value());
}

TEST(Packages, ObfuscationUndoesItself) {
  const std::string font(FONTS[1].data);
  EXPECT_EQ(obfuscate(obfuscate(font, font_key), font_key), font);
  // A short text is combined as far as it goes.
  EXPECT_EQ(obfuscate(obfuscate("abc", font_key), font_key), "abc");
}

}  // namespace
}  // namespace output
