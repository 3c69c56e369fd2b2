// Small services every importer shares: module ids made from names, the one
// channel of import warnings, and the reading of verse-number tokens such as
// "12", "12a" and "12-14".
//
// All functions run on the caller's thread and touch no shared state (warn
// writes one line to standard error in one write).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "module/module.h"
#include "reference/verse_ref.h"

namespace import {

// A module id made from `name`: the name lower-cased (full Unicode
// lower-casing), each ASCII letter and digit kept, every other character
// (spaces, punctuation, "-", "_", letters beyond ASCII) turned into "-"
// with no two in a row, and "-" trimmed from both ends. The result holds
// only "a"-"z", "0"-"9" and "-", and may be empty. Never fails.
// Requires: `name` is valid UTF-8.
std::string slug(std::string_view name);

// Reports one import warning: `message` and a line feed go to standard
// error, with no prefix, and `message` is appended to the module's
// warnings, so the warnings keep the order in which they were raised.
void warn(module::Module& module, std::string_view message);

// One verse-number token read: its part letters and the verses it covers.
struct VerseNumber {
  std::string part;  // the start's trailing ASCII letters, as written
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // equal to start for a single verse

  bool operator==(const VerseNumber&) const = default;
};

// Reads a token "12", "12a", "12-14" or "3b-5c": the start before the first
// "-" and the end after it (both the whole token without one). Each side
// loses its trailing ASCII letters (the start's are the part) and the rest
// is read as an unsigned 32-bit decimal number ("+" allowed in front). The
// end is read first, so its failure is the one reported when both are bad;
// the failures are the number reader's sentences. Whether the end comes
// after the start is not checked.
[[nodiscard]] Result<VerseNumber> verse_number(std::string_view token);

// A Strong's number of a word as stored ("G25", "H0430"): "G", "g", "H" or
// "h" and one or more ASCII digits, the letter upper-cased; none for
// anything else ("b:H7225", "H0871a").
std::optional<std::string> strong_item(std::string_view item);

// Sets the module's language to `tag` when it is a language tag (pieces of
// 1 to 8 ASCII letters or digits between "-"), unchanged; otherwise warns
// "Source language {} is not a language tag; language unset" and leaves
// the language as it was.
void set_language(module::Module& module, std::string_view tag);

// Reports, once per module, that a word's Strong's number that is not "G"
// or "H" and digits was left out: `item` is the first one met, `at` the
// verse it was met in.
void warn_dropped_strong(module::Module& module, std::string_view item,
                         const reference::VerseRef& at);

}  // namespace import
