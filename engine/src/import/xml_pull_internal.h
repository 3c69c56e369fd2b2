// A small pull reader of XML events over decoded UTF-8 text, for outside
// documents read as a stream (Zefania XML Bibles).
//
// It reports what a streaming importer needs and general readers do not
// give: each entity or character reference in text as an event of its own,
// the XML declaration as an event, a document type declaration as an event
// (to be refused), and every position as a count of decoded bytes. It
// checks that end tags match their start tags and that "&" begins a
// reference; attribute lists are read only when asked (attributes()).
// Comments and processing instructions are skipped without being kept, and
// long text comes in pieces, so memory stays bounded by the longest tag.
//
// A Reader belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace import::xml {

// Where the reader's text comes from.
class Input {
 public:
  virtual ~Input() = default;
  // Appends the next decoded UTF-8 text to `out`; answers false, appending
  // nothing, at the end of the input.
  [[nodiscard]] virtual Result<bool> read(std::string& out) = 0;
};

struct Event {
  enum class Kind {
    Start,        // a start tag, or an empty-element tag (its End follows)
    End,          // an end tag
    Text,         // character data without references (possibly a piece)
    CData,        // the content of a CDATA section (possibly a piece)
    Reference,    // "&name;": `name` is what stands between "&" and ";"
    Declaration,  // "<?xml ...?>": `content` holds its pseudo-attributes
    Doctype,      // "<!DOCTYPE": nothing after it is read
    Comment,
    Instruction,  // any other processing instruction
    Finished,     // the end of the input
  };
  Kind kind = Kind::Finished;
  std::string_view name;     // Start, End: the element's name as written
  std::string_view content;  // Start: the attribute list; Text, CData: the
                             // characters; Declaration: its pseudo-attributes
};

class Reader {
 public:
  explicit Reader(Input& input);

  // The next event. Its views stay valid until the next call. Fails with
  // the reader's sentence at the first problem; position() then says
  // where, and every later call fails the same way.
  [[nodiscard]] Result<Event> next();

  // The decoded bytes before the event last returned, or before the point
  // where reading failed.
  std::uint64_t position() const { return position_; }

 private:
  // Appends more text to buffer_; false (nothing appended) at the end.
  Result<bool> fill();
  Result<bool> ensure(std::size_t bytes);
  Result<Event> markup();
  Result<Event> start_tag();
  Result<Event> end_tag();
  Result<Event> instruction();
  Result<Event> skip_comment();
  Result<Event> cdata();
  Result<Event> text();
  Result<Event> reference();
  std::unexpected<Error> error(std::string sentence);

  Input& input_;
  std::string buffer_;
  std::size_t at_ = 0;      // the next unread byte of buffer_
  std::uint64_t base_ = 0;  // decoded bytes before buffer_[0]
  std::uint64_t position_ = 0;
  bool finished_ = false;  // the input has no more text
  bool in_cdata_ = false;
  bool end_pending_ = false;       // an empty-element tag's End is next
  std::vector<std::string> open_;  // names of the open elements, innermost last
  std::string closed_;             // the name of the element that ended last
  std::optional<Error> failed_;
};

// One attribute of an attribute list, its value as written between the
// quotes.
struct Attribute {
  std::string_view name;
  std::string_view raw_value;
};

// Reads an attribute list in order, refusing a name given twice.
class Attributes {
 public:
  explicit Attributes(std::string_view list) : rest_(list) {}
  // The next attribute, or nothing after the last. Fails with the reason
  // the list is malformed.
  [[nodiscard]] Result<std::optional<Attribute>> next();

 private:
  std::string_view rest_;
  std::vector<std::string_view> seen_;
};

// The character that the reference "&name;" stands for: the five
// predefined entities and character references ("#65", "#x41", "#+65").
// Fails with "undefined entity &{};", "invalid character reference &{};"
// (with the number reader's reason) or "character reference &{}; is not a
// character".
[[nodiscard]] Result<char32_t> resolve(std::string_view name);

// An attribute's value as written, normalised: references resolved and
// tab, line feed and carriage return made spaces. Fails with the reason.
[[nodiscard]] Result<std::string> normalise(std::string_view raw_value);

}  // namespace import::xml
