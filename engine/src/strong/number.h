// Strong's numbers in the two forms the program uses them in. A number as
// it is written in stored markup and asked for by the interface ("H0430",
// "G26") is checked with is_number; numbers written in different ways
// ("h0430", "H430") are compared in their normal form.
//
// The converter reads the many spellings of SWORD's sources ("strong:G0026",
// "G1234a") with a reading of its own; it writes what it finds in the form
// is_number accepts.
//
// All functions are pure and safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace strong {

// Whether `text` is a Strong's number as written: "G" or "H" (upper case)
// followed by one or more ASCII digits and nothing else ("H0430", "G26";
// not "h430", "G", "G26a" or "G 26"). Leading zeros are kept.
bool is_number(std::string_view text);

// The normal form of a Strong's number: "G" or "H" and the digits without
// leading zeros ("h0430" → "H430", "g000" → "G"); nothing when `text` is not
// a letter G or H (any case) followed by ASCII digits.
// Requires: `text` is valid UTF-8.
std::optional<std::string> normal_form(std::string_view text);

}  // namespace strong
