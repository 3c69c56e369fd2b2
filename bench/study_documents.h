// The study documents the output benchmarks write: the largest document
// the program accepts and a chapter as the Parallel Bibles pane sends it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "output/document.h"

namespace bench {

// Verse-like texts in the scripts the program writes in their own fonts.
inline const std::string english =
    "Blessed are the undefiled in the way, who walk in the law of the LORD. "
    "Blessed are they that keep his testimonies, and that seek him with the whole heart.";
inline const std::string pointed_hebrew =
    "\xD7\x90\xD6\xB7\xD7\xA9\xD6\xB0\xD7\x81\xD7\xA8\xD6\xB5\xD6\xA5\xD7\x99 "
    "\xD7\xAA\xD6\xB0\xD7\x9E\xD6\xB4\xD7\x99\xD7\x9E\xD6\xB5\xD7\x99\xD6\xBE"
    "\xD7\x93\xD6\xB8\xD6\x91\xD7\xA8\xD6\xB6\xD7\x9A\xD6\xB0 "
    "\xD7\x94\xD6\xB7\xD6\xBD\xD7\x94\xD6\xB9\xD7\x9C\xD6\xB0\xD7\x9B\xD6\xB4\xD6\x97"
    "\xD7\x99\xD7\x9D "
    "\xD7\x91\xD6\xB0\xD6\xBC\xD7\xAA\xD7\x95\xD6\xB9\xD7\xA8\xD6\xB7\xD6\xA5\xD7\xAA "
    "\xD7\x99\xD6\xB0\xD7\x94\xD7\x95\xD6\xB8\xD6\xBD\xD7\x94\xD7\x83";
inline const std::string greek =
    "\xCE\xBC\xCE\xB1\xCE\xBA\xCE\xAC\xCF\x81\xCE\xB9\xCE\xBF\xCE\xB9 "
    "\xCE\xBF\xE1\xBC\xB1 "
    "\xE1\xBC\x84\xCE\xBC\xCF\x89\xCE\xBC\xCE\xBF\xCE\xB9 \xE1\xBC\x90\xCE\xBD "
    "\xE1\xBD\x81\xCE\xB4\xE1\xBF\xB7";
inline const std::string syriac =
    "\xDC\x9B\xDC\x98\xDC\x92\xDC\x9D\xDC\x97\xDC\x98\xDD\x82\xDC\x9D "
    "\xDC\xA0\xDC\x90\xDC\x9D\xDC\xA0\xDD\x87\xDC\x9D\xDC\xA2 \xDC\x95\xDC\xA0\xDC\x90 "
    "\xDC\xA1\xDC\x98\xDC\xA1\xDC\x98\xDC\xA1";

// `text` repeated and cut at a character boundary to at most `bytes` bytes.
inline std::string filled(const std::string& text, std::size_t bytes) {
  std::string out;
  while (out.size() + text.size() + 1 <= bytes) {
    if (!out.empty()) out += ' ';
    out += text;
  }
  for (std::size_t i = 0; out.size() < bytes && i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    if (out.size() + length > bytes) break;
    out.append(text, i, length);
    i += length - 1;
  }
  while (out.size() < bytes) out += '.';
  return out;
}

// 20,000 rows of one to six cells and 4,000,000 bytes of text in all (the
// limits, both reached): every tenth row pointed Hebrew, every
// twenty-ninth Syriac, the rest English and Greek.
inline output::Document largest_document() {
  output::Document document;
  document.title = "The largest study document";
  document.rows.reserve(output::max_rows);
  std::size_t left = output::max_document_bytes - document.title.size();
  for (std::size_t r = 0; r < output::max_rows; ++r) {
    const std::size_t cells = 1 + r % output::max_cells;
    const std::size_t row_bytes = left / (output::max_rows - r);
    left -= row_bytes;
    const std::string& text = r % 10 == 0   ? pointed_hebrew
                              : r % 29 == 0 ? syriac
                              : r % 3 == 0  ? greek
                                            : english;
    std::vector<std::string> row;
    for (std::size_t c = 0; c < cells; ++c) {
      const std::size_t bytes = row_bytes / cells + (c < row_bytes % cells ? 1 : 0);
      row.push_back(filled(text, bytes));
    }
    document.rows.push_back(std::move(row));
  }
  return document;
}

// Psalm 119 in six columns, as the Parallel Bibles pane sends it: the
// columns' Bible titles, then one row per verse, each cell the verse's
// label, a line feed and its text.
inline output::Document psalm_119() {
  output::Document document;
  document.title = "Psalms 119 \xE2\x80\x94 Parallel Bibles";
  document.rows.push_back({"King James Version", "Westminster Leningrad Codex",
                           "Septuagint", "World English Bible", "Peshitta",
                           "Young's Literal Translation"});
  const std::string* texts[] = {&english, &pointed_hebrew, &greek,
                                &english, &syriac,         &english};
  for (int verse = 1; verse <= 176; ++verse) {
    std::vector<std::string> row;
    for (const std::string* text : texts) {
      row.push_back("Psalms 119:" + std::to_string(verse) + "\n" + *text);
    }
    document.rows.push_back(std::move(row));
  }
  return document;
}

}  // namespace bench
