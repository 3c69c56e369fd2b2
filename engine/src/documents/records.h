// The records of the documents index: a page of a read document, a page
// found by a search or a mention, a listed document and the answer to the
// question which pages mention a verse; with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/error.h"
#include "json/json.h"

namespace documents {

// One page of a read document.
struct Page {
  std::uint32_t number = 0;  // from 1
  std::string text;
  bool machine_read = false;  // the text came from text recognition

  bool operator==(const Page&) const = default;
};

// One page found by a search or by a mention.
struct Hit {
  std::string path;
  std::uint32_t page = 0;
  std::string text;  // the page's first 250 characters
  bool machine_read = false;

  bool operator==(const Hit&) const = default;
};

// One listed document.
struct Document {
  std::string path;
  std::string status;  // "Ready", or why the document is not indexed
  std::uint32_t pages = 0;

  bool operator==(const Document&) const = default;
};

// The pages that mention a verse, and a note for the user when the verse
// could not be carried into the index's numbering.
struct MentionResults {
  std::vector<Hit> hits;
  std::optional<std::string> message;

  bool operator==(const MentionResults&) const = default;
};

// Reads a page: an object with "number", "text" and "machine_read", each
// required; a key given twice is refused, other keys are ignored.
[[nodiscard]] Result<Page> page_from_json(const Json& value);

// Reads an array of pages.
[[nodiscard]] Result<std::vector<Page>> pages_from_json(const Json& value);

// {"number","text","machine_read"}, the order in which a page is written to
// a file or a stream.
Json to_json(const Page& page);

// {"machine_read","number","text"}: a page inside a JSON value of the
// program's records (keys in ascending byte order).
Json to_value(const Page& page);

// {"machine_read","page","path","text"}.
Json to_value(const Hit& hit);

// {"path","status","pages"}, as the command-line indexer writes it.
Json to_json(const Document& document);

// {"hits","message"}, message null when there is none.
Json to_value(const MentionResults& results);

}  // namespace documents
