/*
 * Writes the study document as two zip packages, ODT and DOCX, with the fonts inside. Both writers
 * follow the same path: create a Package, add entries, turn the document into paragraphs and
 * tables through body(), then finish() the package to get its bytes. body() holds the layout the
 * two formats share and is given the paragraph and table functions of one of them. Style names,
 * font file names and relationship ids are written in one place and referred to in another, so
 * they have to be changed together. A failing step ends the writer, and the Package destructor
 * cleans up.
 */
#include "output/package.h"

#include <zip.h>

#include <cstdint>
#include <utility>

#include "output/document.h"
#include "output/fonts.h"
#include "output/script.h"

namespace output {
namespace {

// 1980-01-01 00:00:00 in the MS-DOS form of zip headers: the earliest time
// the format holds, so that nothing of the moment of writing gets in.
constexpr std::uint16_t dos_time = 0;
// Years since 1980, month and day packed as 7, 4 and 5 bits: 0 + 32 + 1 = 33.
constexpr std::uint16_t dos_date = (0 << 9) | (1 << 5) | 1;
// A regular file readable by all and writable by its owner, in the upper
// half of the external attributes as Unix zip tools keep it.
constexpr std::uint32_t unix_mode = 0100644u << 16;
// Deflate's default level (zlib's Z_DEFAULT_COMPRESSION); libzip would take
// the slowest, 9, when given none.
constexpr zip_uint32_t deflate_level = 6;

// Copies the message before zip_error_fini(), which releases the text it may point to. The error
// is finished here, so callers must not use it again.
std::string zip_error_text(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The font name of `script`'s class.
std::string_view family(int script) {
  // `script` is used as an index unchecked, so it has to be the position of a font in FONTS.
  return FONTS[static_cast<std::size_t>(script)].family;
}

// The text content of an ODT span: spaces and tabs as their elements, the
// rest escaped.
void append_odt_text(std::string& out, std::string_view text) {
  // Start of the stretch not yet written. For "a b" the space at 1 flushes "a" and moves this to
  // 2, and the flush at the end writes "b". With two spaces in a row the second flush has nothing
  // to write.
  std::size_t plain = 0;
  const auto flush = [&](std::size_t to) {
    if (to > plain) out += xml(text.substr(plain, to - plain));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' || text[i] == '\t') {
      flush(i);
      // ODF readers collapse repeated white space in text, so each space gets its own element.
      out += text[i] == ' ' ? "<text:s/>" : "<text:tab/>";
      plain = i + 1;
    }
  }
  flush(text.size());
}

// The paragraphs of the title and of every row, in order, with a row of
// several cells as a table: `paragraph` writes one paragraph, `table` one
// table of a row at its position among all rows.
template <class Paragraph, class Table>
std::string body(const Document& document, Paragraph paragraph, Table table) {
  // The title is always one paragraph; unlike a cell it is not split into lines.
  std::string out = paragraph(document.title);
  for (std::size_t p = 0; p < document.rows.size(); ++p) {
    const auto& row = document.rows[p];
    // A single cell needs no table: its lines become ordinary paragraphs. `p` counts these rows
    // too, so with rows {a} and {b, c} the table gets position 1, not 0.
    if (row.size() == 1) {
      for (const std::string_view line : lines(row.front())) out += paragraph(line);
    } else {
      out += table(p, row);
    }
  }
  return out;
}

// An empty cell still has one line, so it gets one empty paragraph. Word needs that, as a table
// cell there must contain a paragraph.
std::string cell_paragraphs(std::string_view cell,
                            std::string (*paragraph)(std::string_view)) {
  std::string out;
  for (const std::string_view line : lines(cell)) out += paragraph(line);
  return out;
}

constexpr std::string_view odt_namespaces =
    R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
    R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
    R"( xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")"
    R"( xmlns:xlink="http://www.w3.org/1999/xlink")"
    R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")";

// The position makes the table's name unique within the document: no two rows share one.
std::string odt_table(std::size_t position, const std::vector<std::string>& row) {
  std::string out = R"(<table:table table:name="Row)" + std::to_string(position) +
                    R"("><table:table-column table:number-columns-repeated=")" +
                    std::to_string(row.size()) + R"("/><table:table-row>)";
  for (const std::string& cell : row) {
    out += R"(<table:table-cell office:value-type="string">)";
    out += cell_paragraphs(cell, odt_paragraph);
    out += "</table:table-cell>";
  }
  out += "</table:table-row></table:table>";
  return out;
}

std::string odt_styles() {
  std::string out = "<office:automatic-styles>";
  // Name, writing mode and complex-script font. odt_paragraph() picks among these three names, so
  // a renamed style must be renamed there as well. Left-to-right paragraphs also name the Hebrew
  // font for complex text; the spans inside override it by run.
  constexpr std::string_view paragraph_styles[][3] = {
      {"L", "lr-tb", "Noto Sans Hebrew"},
      {"H", "rl-tb", "Noto Sans Hebrew"},
      {"S", "rl-tb", "Noto Sans Syriac"},
  };
  for (const auto& [name, mode, complex] : paragraph_styles) {
    out += R"(<style:style style:name=")";
    out += name;
    out +=
        R"(" style:family="paragraph"><style:paragraph-properties style:writing-mode=")";
    out += mode;
    out +=
        R"("/><style:text-properties style:font-name="Noto Sans" style:font-name-complex=")";
    out += complex;
    out += R"(" fo:font-size="11pt" style:font-size-complex="11pt"/></style:style>)";
  }
  // Styles R0, R1 and R2, one for each font; odt_paragraph() forms the same names from a run's
  // script number. Both the plain and the complex font are set, so the reader shows the run in
  // that font however it classes the characters.
  for (std::size_t i = 0; i < FONTS.size(); ++i) {
    out += R"(<style:style style:name="R)" + std::to_string(i) +
           R"(" style:family="text"><style:text-properties style:font-name=")";
    out += FONTS[i].family;
    out += R"(" style:font-name-complex=")";
    out += FONTS[i].family;
    out += R"("/></style:style>)";
  }
  out += "</office:automatic-styles>";
  return out;
}

constexpr std::string_view relationships_start =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
constexpr std::string_view relationship_types =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view word_namespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The values go in unescaped. The callers pass fixed words and names made of letters, digits, dots
// and slashes, and new ones should do the same.
std::string relationship(std::string_view id, std::string_view type,
                         std::string_view target) {
  std::string out = R"(<Relationship Id=")";
  out += id;
  out += R"(" Type=")";
  out += relationship_types;
  out += type;
  out += R"(" Target=")";
  out += target;
  out += R"("/>)";
  return out;
}

// The position goes unused, but body() passes it to either table function. The row must have at
// least one cell, because the width divides by their number; validate() refuses empty rows.
std::string word_table(std::size_t, const std::vector<std::string>& row) {
  // Equal columns: four cells get 2250 each, six get 1500. The table's own width is set in
  // fiftieths of a percent, 5000 being the full text width.
  const std::string width = std::to_string(9000 / row.size());
  std::string out =
      R"(<w:tbl><w:tblPr><w:tblW w:w="5000" w:type="pct"/></w:tblPr><w:tblGrid>)";
  for (std::size_t i = 0; i < row.size(); ++i)
    out += R"(<w:gridCol w:w=")" + width + R"("/>)";
  out += "</w:tblGrid><w:tr>";
  for (const std::string& cell : row) {
    out += "<w:tc>";
    out += cell_paragraphs(cell, word_paragraph);
    out += "</w:tc>";
  }
  out += "</w:tr></w:tbl>";
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Package --------------------------------------------------------------------

Result<Package> Package::create() {
  zip_error_t error;
  zip_error_init(&error);
  // An empty buffer in memory that grows as the archive is written, so no file is involved.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) return fail(zip_error_text(error));
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    // When opening fails the source still belongs to the caller, so it has to be freed here. After
    // a success the archive holds it.
    zip_source_free(buffer);
    return fail(zip_error_text(error));
  }
  // The archive frees its source when it closes; the bytes are read from
  // the source after that.
  zip_source_keep(buffer);
  zip_error_fini(&error);
  return Package(buffer, archive);
}

// Leaves null pointers behind, so the destructor of the moved-from package does nothing and
// archive and buffer are released once.
Package::Package(Package&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)),
      archive_(std::exchange(other.archive_, nullptr)),
      members_(std::move(other.members_)) {}

Package::~Package() {
  // Still set if finish() was not reached or its zip_close() failed. Discarding drops the archive
  // without writing it. The buffer is a separate reference, taken by zip_source_keep(), and goes
  // last.
  if (archive_ != nullptr) zip_discard(archive_);
  if (buffer_ != nullptr) zip_source_free(buffer_);
}

Result<void> Package::entry(std::string_view name, std::string bytes, bool stored) {
  const auto failure = [this]() {
    return fail(Error(zip_strerror(archive_)).context(std::string(could_not_write)));
  };
  // libzip reads an entry's bytes only in zip_close(), and with the last argument 0 below it
  // neither copies nor frees them. The package therefore keeps them until then.
  members_.push_back(std::move(bytes));
  const std::string& data = members_.back();
  zip_source_t* source = zip_source_buffer(archive_, data.data(), data.size(), 0);
  if (source == nullptr) return failure();
  // libzip wants a terminated string, which a string_view does not promise.
  const std::string member(name);
  // On success the source belongs to the archive and must not be freed; on failure it is still
  // ours. A name already in the archive is a failure, since overwriting is not asked for.
  const zip_int64_t index =
      zip_file_add(archive_, member.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return failure();
  }
  const auto at = static_cast<zip_uint64_t>(index);
  // The first setting that fails skips the others and fails the entry. Time and attributes are
  // fixed so that equal documents do not differ by when they were written.
  if (zip_set_file_compression(archive_, at, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                               stored ? 0 : deflate_level) != 0 ||
      zip_file_set_dostime(archive_, at, dos_time, dos_date, 0) != 0 ||
      zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX, unix_mode) != 0) {
    return failure();
  }
  return {};
}

Result<std::string> Package::finish() && {
  // The compression and writing happen here. When closing fails the archive stays open, so its
  // message can be read and archive_ is kept for the destructor to discard.
  if (zip_close(archive_) != 0) return fail(zip_strerror(archive_));
  // zip_close() has freed the archive; without the null the destructor would discard it a second
  // time. The entries' bytes are no longer needed from here on.
  archive_ = nullptr;
  members_.clear();
  const auto failure = [this]() {
    return fail(zip_error_strerror(zip_source_error(buffer_)));
  };
  zip_stat_t stat;
  zip_stat_init(&stat);
  // A stat can succeed without knowing the size, so the flag is tested before stat.size is used
  // for the allocation.
  if (zip_source_stat(buffer_, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    return failure();
  }
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  if (zip_source_open(buffer_) != 0) return failure();
  const zip_int64_t read = zip_source_read(buffer_, bytes.data(), stat.size);
  zip_source_close(buffer_);
  // A short read counts as a failure too, so a package cut off in the middle is not returned.
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) return failure();
  return bytes;
}

// Paragraphs -------------------------------------------------------------------

std::string odt_paragraph(std::string_view text) {
  const std::string clean = xml_characters(text);
  // Syriac matters only once the paragraph runs right to left. A left-to-right paragraph with a
  // Syriac word keeps style L, and the word gets its font from its span.
  const char* style = !right_to_left(clean) ? "L" : has_syriac(clean) ? "S" : "H";
  std::string out = R"(<text:p text:style-name=")";
  out += style;
  out += R"(">)";
  for (const Run& run : runs(clean)) {
    out += R"(<text:span text:style-name="R)";
    // One digit is enough as long as there are at most ten fonts.
    out += static_cast<char>('0' + run.script);
    out += R"(">)";
    append_odt_text(out, run.text);
    out += "</text:span>";
  }
  out += "</text:p>";
  return out;
}

std::string word_paragraph(std::string_view text) {
  const std::string clean = xml_characters(text);
  std::string out = R"(<w:p><w:pPr><w:bidi w:val=")";
  // Written out for both directions, so the paragraph does not depend on a default in the reader.
  out += right_to_left(clean) ? "true" : "false";
  out += R"("/></w:pPr>)";
  for (const Run& run : runs(clean)) {
    const std::string_view font = family(run.script);
    // Word chooses among these font slots by character, so the same family goes into each and the
    // run looks the same whichever it takes.
    out += R"(<w:r><w:rPr><w:rFonts w:ascii=")";
    out += font;
    out += R"(" w:hAnsi=")";
    out += font;
    out += R"(" w:cs=")";
    out += font;
    // Sizes are in half points: 22 is 11 pt, the size of the ODT styles, for plain and complex
    // text alike.
    out += R"("/><w:sz w:val="22"/><w:szCs w:val="22"/>)";
    // Marks the Hebrew and Syriac runs, which makes Word apply the complex-script font and size to
    // them.
    if (run.script != 0) out += "<w:rtl/>";
    // Without the attribute, spaces at the ends of a run would be dropped and words of
    // neighbouring runs would join.
    out += R"(</w:rPr><w:t xml:space="preserve">)";
    out += xml(run.text);
    out += "</w:t></w:r>";
  }
  out += "</w:p>";
  return out;
}

// XORs the first 32 bytes of the font with the 16 key bytes, used twice over; the rest is copied.
// XOR undoes itself, so the same key applied again restores the font. A font shorter than 32 bytes
// is changed up to its end.
std::string obfuscate(std::string_view font, std::string_view key) {
  std::uint8_t bytes[16] = {};
  std::size_t digits = 0;
  for (const char c : key) {
    const int value = hex_digit(c);
    if (value < 0) continue;
    // The 32 digits as 16 bytes in reverse order: the last pair first.
    const std::size_t byte = 15 - digits / 2;
    // A first pair A1 goes to byte 15, as 0A and then 0A << 4 | 1 = A1; digits 30 and 31 go to
    // byte 0. Past 32 digits `byte` would wrap around, and this test keeps it from being used.
    if (digits < 32) bytes[byte] = static_cast<std::uint8_t>(bytes[byte] << 4 | value);
    ++digits;
  }
  std::string out(font);
  for (std::size_t i = 0; i < 32 && i < out.size(); ++i) {
    out[i] = static_cast<char>(static_cast<std::uint8_t>(out[i]) ^ bytes[i % 16]);
  }
  return out;
}

// The packages ---------------------------------------------------------------------

Result<std::string> Document::open_document() const {
  Package package = TRY(Package::create());
  // Has to be the first entry and uncompressed, so that programs can recognise the file type from
  // its opening bytes without unpacking anything.
  TRY(package.entry("mimetype", "application/vnd.oasis.opendocument.text", true));
  std::string faces = "<office:font-face-decls>";
  std::string manifest =
      R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">)"
      R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>)"
      R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>)";
  for (std::size_t i = 0; i < FONTS.size(); ++i) {
    // The same name goes to the zip entry, the font face and the manifest. If they differed, the
    // reader would not find the font.
    const std::string file = "Fonts/font" + std::to_string(i) + ".ttf";
    TRY(package.entry(file, std::string(FONTS[i].data)));
    const std::string name(FONTS[i].family);
    faces += R"(<style:font-face style:name=")" + name + R"(" svg:font-family="')" +
             name + R"('"><svg:font-face-src><svg:font-face-uri xlink:href=")" + file +
             R"(" xlink:type="simple"><svg:font-face-format svg:string="truetype"/>)"
             "</svg:font-face-uri></svg:font-face-src></style:font-face>";
    manifest += R"(<manifest:file-entry manifest:full-path=")" + file +
                R"(" manifest:media-type="application/x-font-ttf"/>)";
  }
  faces += "</office:font-face-decls>";
  manifest += "</manifest:manifest>";
  // Built ahead of the content so that its length is known for the reserve below.
  const std::string text = body(*this, odt_paragraph, odt_table);
  std::string content =
      R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content)";
  content.reserve(content.size() + text.size() + 4096);
  content += odt_namespaces;
  content += R"( office:version="1.3">)";
  content += faces;
  content += odt_styles();
  content += "<office:body><office:text>";
  content += text;
  content += "</office:text></office:body></office:document-content>";
  TRY(package.entry("content.xml", std::move(content)));
  TRY(package.entry("META-INF/manifest.xml", std::move(manifest)));
  return std::move(package).finish();
}

Result<std::string> Document::word_document() const {
  Package package = TRY(Package::create());
  // Parts get their type by extension or by name: the odttf default covers all the font files,
  // while the two overrides single out the main document and the font table from other XML.
  TRY(package.entry(
      "[Content_Types].xml",
      R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Default Extension="odttf" ContentType="application/vnd.openxmlformats-officedocument.obfuscatedFont"/>)"
      R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
      R"(<Override PartName="/word/fontTable.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml"/>)"
      "</Types>"));
  TRY(package.entry("_rels/.rels",
                    std::string(relationships_start) +
                        relationship("r1", "officeDocument", "word/document.xml") +
                        "</Relationships>"));
  TRY(package.entry("word/_rels/document.xml.rels",
                    std::string(relationships_start) +
                        relationship("fonts", "fontTable", "fontTable.xml") +
                        "</Relationships>"));
  std::string table =
      R"(<w:fonts xmlns:w=")" + std::string(word_namespace) +
      R"(" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
  std::string links(relationships_start);
  // Ties each font together by its id: f0 in the font table points to relationship f0, which
  // points to the file. The target is relative to the word folder, so only the entry's name
  // carries the "word/" prefix.
  for (std::size_t i = 0; i < FONTS.size(); ++i) {
    const std::string id = "f" + std::to_string(i);
    const std::string file = "fonts/font" + std::to_string(i) + ".odttf";
    // The same font_key goes into the table as w:fontKey below; the reader needs it to restore the
    // first 32 bytes.
    TRY(package.entry("word/" + file, obfuscate(FONTS[i].data, font_key)));
    table += R"(<w:font w:name=")" + std::string(FONTS[i].family) +
             R"("><w:embedRegular r:id=")" + id + R"(" w:fontKey=")" +
             std::string(font_key) + R"("/></w:font>)";
    links += relationship(id, "font", file);
  }
  table += "</w:fonts>";
  links += "</Relationships>";
  TRY(package.entry("word/fontTable.xml", std::move(table)));
  TRY(package.entry("word/_rels/fontTable.xml.rels", std::move(links)));
  const std::string text = body(*this, word_paragraph, word_table);
  std::string document = R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w=")";
  document.reserve(document.size() + text.size() + 512);
  document += word_namespace;
  document += R"("><w:body>)";
  document += text;
  // The section settings must come last in the body. Lengths are twentieths of a point: 11906 by
  // 16838 is A4, and 1020 is 51 pt, about 18 mm, the margin the HTML page prints with.
  document +=
      R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
      R"(<w:pgMar w:top="1020" w:right="1020" w:bottom="1020" w:left="1020"/></w:sectPr>)"
      "</w:body></w:document>";
  TRY(package.entry("word/document.xml", std::move(document)));
  return std::move(package).finish();
}

}  // namespace output
