// Character encodings of outside XML files: the labels of the WHATWG
// Encoding Standard, and decoders of those encodings into UTF-8 that either
// stop at the first byte sequence the encoding cannot decode (strict, for
// reading a document) or put U+FFFD in its place (for a first look).
//
// UTF-8 is checked here; x-user-defined and ISO-8859-16 (which Debian's ICU
// data lacks) are decoded by tables of our own; every other encoding by an
// ICU converter whose callback stops at the first bad sequence. A Decoder
// belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.h"

namespace import::encoding {

// One encoding of the standard, by its name there ("UTF-8", "windows-1252",
// "UTF-16LE", "replacement"...).
struct Encoding {
  std::string_view name;
  std::string_view converter;  // the ICU converter, empty for our own decoders

  bool operator==(const Encoding& other) const { return name == other.name; }
};

// The encodings the readers tell apart by name.
Encoding utf8();
Encoding utf16le();
Encoding utf16be();

// The encoding that `label` names: labels are compared in ASCII lower case
// after ASCII white space is trimmed from both ends ("latin1", " UTF-8 "
// and "ISO-8859-1" all name encodings; "latin1" and "ISO-8859-1" name
// windows-1252). Nothing for a label the standard does not list.
std::optional<Encoding> for_label(std::string_view label);

// Every label of the table with the name of its encoding, in table order,
// for the tests that compare the table with other sources.
struct Label {
  std::string_view label;
  std::string_view name;
};
std::span<const Label> labels();

class Decoder {
 public:
  // A decoder of `encoding`. `strict` stops at the first sequence that
  // cannot be decoded; otherwise each becomes U+FFFD. Fails when the ICU
  // converter cannot be opened.
  [[nodiscard]] static Result<Decoder> make(Encoding encoding, bool strict);

  Decoder(Decoder&&) noexcept;
  Decoder& operator=(Decoder&&) noexcept;
  ~Decoder();

  Encoding encoding() const { return encoding_; }

  // Decodes `bytes`, the next bytes of the input, appending the UTF-8 text
  // to `out`; a sequence cut at the end of `bytes` is kept for the next
  // call, unless `last` says that no more input follows. A strict decoder
  // fails at the first bad sequence ("bytes that are not windows-1252" and
  // the like); what was decoded before it has been appended.
  [[nodiscard]] Result<void> decode(std::string_view bytes, bool last, std::string& out);

 private:
  struct Converter;
  Decoder(Encoding encoding, bool strict);

  Result<void> decode_utf8(std::string_view bytes, bool last, std::string& out);
  Result<void> decode_table(std::string_view bytes, std::string& out);
  Result<void> decode_icu(std::string_view bytes, bool last, std::string& out);
  std::unexpected<Error> undecodable() const;

  Encoding encoding_;
  bool strict_;
  std::string carried_;  // the start of a UTF-8 sequence cut at the last end
  std::unique_ptr<Converter> converter_;
};

// `bytes` decoded whole as `encoding`, bad sequences as U+FFFD.
std::string decode_lenient(Encoding encoding, std::string_view bytes);

}  // namespace import::encoding
