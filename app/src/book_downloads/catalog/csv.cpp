/*
 * Reads one record per call by walking a position through the text byte by byte. Each call
 * collects the fields, steps past the line end, and then checks encoding and field count, so after
 * a failure the position already stands behind the refused record.
 */
#include "book_downloads/catalog/csv.h"

#include <fmt/format.h>

#include "text/unicode.h"

namespace book_downloads::catalog {

Result<bool> CsvReader::next(std::vector<std::string>& fields) {
  // Empty lines hold no record.
  while (at_ < text_.size() && (text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
  if (at_ >= text_.size()) return false;
  fields.clear();
  const std::size_t start = at_;
  std::string field;
  bool ended = false;
  while (!ended) {
    field.clear();
    // A quote opens a quoted part only as the first byte of a field. The input "a""b"c, quotes
    // included, reads as a"bc.
    if (at_ < text_.size() && text_[at_] == '"') {
      ++at_;
      while (at_ < text_.size()) {
        const char c = text_[at_++];
        if (c != '"') {
          field += c;
        } else if (at_ < text_.size() && text_[at_] == '"') {
          field += '"';
          ++at_;
        } else {
          break;
        }
      }
    }
    // Unquoted text, or what follows a closing quote, up to the separator.
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n' &&
           text_[at_] != '\r') {
      field += text_[at_++];
    }
    fields.push_back(field);
    if (at_ >= text_.size()) {
      ended = true;
    } else if (text_[at_] == ',') {
      // After a separator the loop adds one more field in any case, so "x," at the end of the text
      // gives two fields, the second empty.
      ++at_;
    } else {
      if (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++at_;
      ++at_;
      ended = true;
    }
  }
  ++record_;
  if (!text::is_valid_utf8(text_.substr(start, at_ - start))) {
    return fail(fmt::format("CSV record {} is not valid UTF-8", record_));
  }
  if (record_ == 1) {
    width_ = fields.size();
  } else if (fields.size() != width_) {
    return fail(fmt::format("CSV record {} has {} fields, but the header has {}", record_,
                            fields.size(), width_));
  }
  return true;
}

}  // namespace book_downloads::catalog
