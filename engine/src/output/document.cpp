/*
 * Reads a study document from JSON, checks it against the limits and writes it as plain text or as
 * one HTML page. render() ties these steps together: it validates first and only then calls the
 * writer of the format, so text() and html() check nothing themselves. html() passes its texts
 * through xml() and takes the fonts from font_base64(). No call leaves state behind in the
 * document; each writer builds its string afresh.
 */
#include "output/document.h"

#include <cstdint>

#include "json/record.h"
#include "output/fonts.h"
#include "output/script.h"

namespace output {
namespace {

// Title before rows, the same order as in the array form. The type name below turns up in the
// reader's failures, as in "expected struct Document".
constexpr json::Field<Document> document_fields[] = {
    {"title", json::into<&Document::title>},
    {"rows", json::into<&Document::rows>},
};
constexpr json::RecordForm document_form{.type = "struct Document",
                                         .fields = document_fields};

// Whether `text` holds a character validate() refuses: C0 controls other
// than tab, LF and CR, DEL, and the C1 controls (C2 80 to C2 9F in UTF-8).
bool has_control(std::string_view text) {
  // Works on bytes, not characters. 80 to 9F counts as a control only right after C2: the euro
  // sign, E2 82 AC, passes although it holds an 82. A C2 that ends the text has no next byte and
  // passes too.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20) {
      if (byte != '\t' && byte != '\n' && byte != '\r') return true;
    } else if (byte == 0x7F) {
      return true;
    } else if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Whether some line of `cell` is longer than a paragraph may be.
bool has_long_line(std::string_view cell) {
  // A cell within the limit cannot hold a line beyond it, so the usual short cell is never split.
  if (cell.size() <= max_line_bytes) return false;
  for (const std::string_view line : lines(cell)) {
    if (line.size() > max_line_bytes) return true;
  }
  return false;
}

// The literal pieces of the page, as browsers and print preview get them.
constexpr std::string_view page_head =
    R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>)";
constexpr std::string_view style_start = "</title><style>";
// The browser takes the first listed family that has a character, so Hebrew and Syriac fall
// through to their own fonts. pre-wrap keeps tabs and repeated spaces that HTML would otherwise
// collapse.
constexpr std::string_view style_rest =
    "body{font-family:'Noto Sans','Noto Sans Hebrew','Noto Sans Syriac',sans-serif;"
    "margin:2rem;color:#172333}"
    "table{width:100%;table-layout:fixed;border-collapse:collapse}"
    "td{vertical-align:top;padding:.5rem;overflow-wrap:anywhere}"
    "p{white-space:pre-wrap;margin:0 0 .6em;line-height:1.65}"
    "@page{margin:18mm}@media print{body{margin:0}}"
    "</style></head><body><h1>";
constexpr std::string_view table_start = "</h1><table>";
constexpr std::string_view page_end = "</table></body></html>";

}  // namespace

Result<Document> document_from_json(const Json& value) {
  return json::read_record<document_form>(value);
}

Result<void> Document::validate() const {
  if (rows.empty()) return fail(std::string(no_text));
  if (rows.size() > max_rows) return fail(std::string(too_many_rows));
  // The shape of all rows is settled in a pass of its own, so a last row of seven cells is
  // reported ahead of a title that is too long.
  for (const auto& row : rows) {
    if (row.empty() || row.size() > max_cells) return fail(std::string(wrong_columns));
  }
  if (title.size() > max_title_bytes) return fail(std::string(paragraph_too_long));
  std::size_t total = title.size();
  for (const auto& row : rows) {
    for (const std::string& cell : row) {
      if (has_long_line(cell)) return fail(std::string(paragraph_too_long));
      total += cell.size();
    }
  }
  // Tested after the loop, not inside it, so a line that is too long in the last cell still wins
  // over the total. The control scan below therefore reads at most max_document_bytes.
  if (total > max_document_bytes) return fail(std::string(document_too_large));
  if (has_control(title)) return fail(std::string(control_characters));
  for (const auto& row : rows) {
    for (const std::string& cell : row) {
      if (has_control(cell)) return fail(std::string(control_characters));
    }
  }
  return {};
}

std::string Document::text() const {
  std::string out;
  // The 3 covers the two line ends after the title and the final one; 2 per cell covers a tab or a
  // row separator. Title "T" with rows a, b and c reserves 4 + 3 * 3 = 13 bytes for a text of 10.
  std::size_t size = title.size() + 3;
  for (const auto& row : rows) {
    for (const std::string& cell : row) size += cell.size() + 2;
  }
  out.reserve(size);
  out += title;
  out += "\n\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += "\n\n";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c > 0) out += '\t';
      out += rows[r][c];
    }
  }
  out += '\n';
  return out;
}

std::string xml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // One pass over the input, so the ampersands it writes are not escaped again. Bytes of
  // multi-byte characters match no case and are copied unchanged.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Document::html() const {
  std::string out;
  // An estimate that spares regrowing a string of a megabyte or more; a wrong guess costs only
  // time. The title counts twice, for the page title and the heading. A font rule has 57 fixed
  // characters and a family of up to 16, within the 96 allowed.
  std::size_t size = 2 * title.size() + 2048;
  for (std::size_t i = 0; i < FONTS.size(); ++i) size += font_base64(i).size() + 96;
  for (const auto& row : rows) {
    for (const std::string& cell : row) size += cell.size() + cell.size() / 4 + 32;
  }
  out.reserve(size);
  const std::string escaped_title = xml(title);
  out += page_head;
  out += escaped_title;
  out += style_start;
  for (std::size_t i = 0; i < FONTS.size(); ++i) {
    out += "@font-face{font-family:'";
    out += FONTS[i].family;
    out += "';src:url(data:font/ttf;base64,";
    out += font_base64(i);
    out += ")}";
  }
  out += style_rest;
  out += escaped_title;
  out += table_start;
  for (const auto& row : rows) {
    out += "<tr>";
    for (const std::string& cell : row) {
      out += "<td>";
      for (const std::string_view line : lines(cell)) {
        out += R"(<p dir="auto">)";
        out += xml(line);
        out += "</p>";
      }
      out += "</td>";
    }
    out += "</tr>";
  }
  out += page_end;
  return out;
}

bool supported_format(std::string_view format) {
  // Keep these names in step with the chain in render(), which compares them itself and does not
  // call this function.
  return format == "txt" || format == "html" || format == "odt" || format == "docx" ||
         format == "pdf";
}

Result<std::string> Document::render(std::string_view format) const {
  TRY(validate());
  if (format == "txt") return text();
  if (format == "html") return html();
  if (format == "odt") return open_document();
  if (format == "docx") return word_document();
  if (format == "pdf") return pdf();
  return fail(std::string(unsupported_format));
}

}  // namespace output
