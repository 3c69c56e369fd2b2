// A fast reading of stored markup in the form converted modules write it:
// elements and attributes from the stored set, named in ASCII, with plain
// or entity-encoded character data. It reads the text in one pass without
// building a tree, checks it as validate() does and hands what it finds to
// a sink.
//
// It answers only for the texts it is sure of: it never accepts a text
// that parse_wrapped() and validate() would refuse, and for every text it
// accepts the sink sees what a walk of the parsed tree would see. Anything
// else — comments, instructions, CDATA sections, namespaces, names outside
// ASCII, the wrapper's own name, a bad value, malformed XML — makes it give
// up, and the caller reads the text the full way, which then decides
// whether and how it is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace markup {

// The elements of stored markup that the fast reading accepts: all but the
// wrapper's own name.
enum class StoredElement : std::uint8_t {
  B,
  I,
  H,
  P,
  L,
  Br,
  Sc,
  Red,
  W,
  Note,
  Ref,
  Foreign
};

// The attributes of stored markup.
enum class StoredAttribute : std::uint8_t {
  Strong,
  Morph,
  Lemma,
  Marker,
  Kind,
  Target,
  Lang,
  Dir
};

struct CommonAttribute {
  StoredAttribute name;
  std::string_view value;  // after reference decoding and normalisation
};

// What the fast reading finds, in document order. Views are valid only
// during the call.
class CommonSink {
 public:
  // Character data, decoded; one text node may come in several pieces.
  virtual void text(std::string_view characters) = 0;
  // A start tag (or empty-element tag) with its attributes in document order.
  virtual void open(StoredElement element,
                    std::span<const CommonAttribute> attributes) = 0;
  // The element's end (right after open() for an empty-element tag).
  virtual void close(StoredElement element) = 0;

 protected:
  ~CommonSink() = default;
};

// Whether `content` was read: true when it is stored markup of the common
// form, every part of it handed to `sink`; false when the fast reading
// gives up, in which case the sink may have seen part of the text and what
// it gathered is to be dropped. Safe from any thread.
[[nodiscard]] bool read_common(std::string_view content, CommonSink& sink);

}  // namespace markup
