// A reader of comma-separated text: fields separated by commas, optionally
// enclosed in double quotes (a quote inside written twice); a record ends
// at a line end (LF, CR LF or a lone CR) outside quotes, while a line end
// inside a quoted field belongs to the field. Fields are answered as
// written, without trimming. Empty lines are passed over. Every record must
// have as many fields as the first (the header) and be valid UTF-8.
//
// The reader works over the caller's bytes, which must outlive it; one
// reader is used by one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace book_downloads::catalog {

class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  // Reads the next record into `fields` and answers true, or answers false
  // at the end of the text. Fails with "CSV record {n} is not valid UTF-8"
  // or "CSV record {n} has {k} fields, but the header has {h}" (records
  // counted from 1, the header being record 1).
  [[nodiscard]] Result<bool> next(std::vector<std::string>& fields);

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t record_ = 0;  // records read so far
  std::size_t width_ = 0;   // the header's number of fields
};

}  // namespace book_downloads::catalog
