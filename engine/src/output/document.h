// The study document: what the interface assembles when the user prints or
// saves a study (a title and rows of one to six cells of plain text), its
// JSON form, the limits every document is checked against, and its writers:
// plain text and HTML here, the ODT and DOCX packages (package.h) and the
// PDF (pdf.h), and render(), which checks a document and writes it in a
// named format.
//
// Every writer is a pure function of the document, safe on any thread at
// once; only the PDF runs one document at a time (pdf.h). Texts are UTF-8,
// as every JSON string is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/json.h"

namespace output {

// The limits, in UTF-8 bytes where they are sizes.
inline constexpr std::size_t max_rows = 20'000;
inline constexpr std::size_t max_cells = 6;
inline constexpr std::size_t max_title_bytes = 4'096;
inline constexpr std::size_t max_line_bytes = 32'000;
inline constexpr std::size_t max_document_bytes = 4'000'000;

// The sentences of validate(), in the order its checks run.
inline constexpr std::string_view no_text = "There is no text to export";
inline constexpr std::string_view too_many_rows =
    "Export fewer than 20,000 rows at a time";
inline constexpr std::string_view wrong_columns = "Choose between one and six columns";
inline constexpr std::string_view paragraph_too_long =
    "A paragraph is too long; divide it into shorter paragraphs";
inline constexpr std::string_view document_too_large =
    "This document is too large; export a smaller selection";
inline constexpr std::string_view control_characters =
    "The document contains unsupported control characters";
// render()'s refusal of a format it does not write.
inline constexpr std::string_view unsupported_format =
    "Choose a supported document format";

struct Document {
  std::string title;  // the heading; may be empty
  // The body: each row one to six cells; a cell's lines are separated by
  // "\n".
  std::vector<std::vector<std::string>> rows;

  bool operator==(const Document&) const = default;

  // Checks the limits, in this order, the first that fails deciding:
  //   no rows                                     no_text
  //   more than 20,000 rows                       too_many_rows
  //   a row of no cell or more than six           wrong_columns
  //   a title of more than 4,096 bytes            paragraph_too_long
  //   a line of a cell of more than 32,000 bytes  paragraph_too_long
  //   title and cells over 4,000,000 bytes        document_too_large
  //   U+0000-U+001F (but tab, LF and CR) or
  //   U+007F-U+009F in the title or a cell        control_characters
  // Every row is looked at before the title. A cell's lines are split at
  // "\n", a CR just before the "\n" belonging to neither line; the title is
  // measured whole. Sizes add the texts' bytes alone.
  [[nodiscard]] Result<void> validate() const;

  // The plain-text file: the title, an empty line, then the rows (each row
  // its cells joined by one tab) separated by empty lines, and a final line
  // end. Cells are copied as they are, line breaks included.
  std::string text() const;

  // One HTML page that needs no other file: the fonts travel inside it as
  // data URLs. The title heads it; every row is one row of one table, each
  // cell a table cell holding one paragraph per line, empty lines included,
  // each taking its direction from its own text (dir="auto").
  std::string html() const;

  // The OpenDocument text package (package.cpp).
  [[nodiscard]] Result<std::string> open_document() const;

  // The Office Open XML word-processing package (package.cpp).
  [[nodiscard]] Result<std::string> word_document() const;

  // The PDF (pdf.cpp; see pdf.h).
  [[nodiscard]] Result<std::string> pdf() const;

  // Checks the document (validate()'s sentence), then writes it in
  // `format`: "txt", "html", "odt", "docx" or "pdf", exactly; any other
  // format fails with unsupported_format. Validation comes first, so a
  // document without rows fails with no_text whatever the format.
  [[nodiscard]] Result<std::string> render(std::string_view format) const;
};

// Whether render() writes `format`: "txt", "html", "odt", "docx" or "pdf",
// exactly (small letters, no dot).
bool supported_format(std::string_view format);

// Reads a document from {"title": string, "rows": [[string, ...], ...]}
// (both keys required, other keys ignored, a key given twice refused) or
// from the array [title, rows]. Fails with the JSON reader's sentence, for
// example "invalid type: integer `5`, expected struct Document" or
// "invalid length 3, expected struct Document with 2 elements".
[[nodiscard]] Result<Document> document_from_json(const Json& value);

// `text` escaped for XML content and attribute values: "&", "<", ">", the
// double quote and the apostrophe become "&amp;", "&lt;", "&gt;", "&quot;"
// and "&apos;"; nothing else changes.
std::string xml(std::string_view text);

}  // namespace output
