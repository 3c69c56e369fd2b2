// Writing JSON text in the program's two forms. Members are written in the
// order the value holds them; numbers keep their kind.
//   compact:  no whitespace at all: {"a":[1,2.5],"b":{}}
//   indented: one member or element per line, two spaces per level, ": "
//             after each key, empty arrays and objects as [] and {}, and no
//             line break after the last bracket.
// Floats are written in the shortest form that reads back to the same
// double, in plain decimal notation with at least one fractional digit
// (1280.0, 1.9, 0.00001) from 1e-5 to below 1e16 and in exponent notation
// outside it (1e16, 1.5e-7); a NaN or an infinity is written as null.
// Texts escape only the quotation mark, the backslash and the characters
// below U+0020; invalid UTF-8 is written with U+FFFD in its place.
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"

namespace json {

std::string write_compact(const Json& value);
// The compact form with the members of every object, at every depth, in
// ascending byte order of their keys (what sort_keys would give), written
// without copying the value.
std::string write_compact_sorted(const Json& value);
std::string write_indented(const Json& value);

// The JSON text of one float under the rule above.
std::string float_text(double value);

// `valid_utf8` as a JSON string literal (quotes included) appended to `out`,
// escaped under the rule above. Requires: `valid_utf8` is valid UTF-8.
void append_string(std::string& out, std::string_view valid_utf8);

}  // namespace json
