/*
 * Turns a JSON value into text by appending to one output string. Each public writer picks a form
 * and starts the recursion at level 0; objects and arrays call back into the value writer one
 * level deeper. Keys and texts pass a UTF-8 check before they are quoted and escaped, and floats
 * get their own layout step. The value is only read, even when its members go out sorted.
 */
#include "json/writing.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "text/unicode.h"

namespace json {
namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

// append_string requires valid UTF-8, so keys and texts from a value go through here first. A
// repaired copy is built only when the check fails.
void append_text(std::string& out, std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) {
    append_string(out, bytes);
  } else {
    append_string(out, text::to_valid_utf8(bytes));
  }
}

void append_indent(std::string& out, int level) {
  out.append(std::size_t(level) * 2, ' ');
}

// How a value is written: indented or compact, and whether the members of
// every object go out in ascending byte order of their keys.
struct Form {
  bool indented = false;
  bool sorted = false;
};

// Declared ahead because objects and values write each other recursively.
void append_value(std::string& out, const Json& value, Form form, int level);

// `level` is the depth of the line that holds the opening brace: members are indented one level
// deeper and the closing brace returns to it. The early return for an empty object keeps {} on one
// line in the indented form.
void append_object(std::string& out, const Json::object_t& members, Form form,
                   int level) {
  out += '{';
  if (members.empty()) {
    out += '}';
    return;
  }
  bool first = true;
  const auto append_member = [&](const std::string& key, const Json& member) {
    if (!first) out += ',';
    first = false;
    if (form.indented) {
      out += '\n';
      append_indent(out, level + 1);
    }
    append_text(out, key);
    out += form.indented ? ": " : ":";
    append_value(out, member, form, level + 1);
  };
  using Member = Json::object_t::value_type;
  const auto by_key = [](const Member& x, const Member& y) { return x.first < y.first; };
  // Members already in key order are written directly, which saves building and sorting the
  // pointer list.
  if (!form.sorted || std::is_sorted(members.begin(), members.end(), by_key)) {
    for (const auto& [key, member] : members) append_member(key, member);
  } else {
    // Written through a list in key order: the value itself is not copied.
    std::vector<const Member*> order;
    order.reserve(members.size());
    for (const Member& member : members) order.push_back(&member);
    std::sort(order.begin(), order.end(),
              [&](const Member* x, const Member* y) { return by_key(*x, *y); });
    for (const Member* member : order) append_member(member->first, member->second);
  }
  if (form.indented) {
    out += '\n';
    append_indent(out, level);
  }
  out += '}';
}

void append_value(std::string& out, const Json& value, Form form, int level) {
  switch (value.type()) {
    // Binary and discarded values have no JSON notation, so null stands in and the output stays
    // valid JSON.
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    // Each integer kind is fetched at its own type: 18446744073709551615 does not fit a signed
    // 64-bit integer, and -1 does not fit an unsigned one.
    case Json::value_t::number_unsigned:
      fmt::format_to(std::back_inserter(out), "{}", value.get<std::uint64_t>());
      return;
    case Json::value_t::number_integer:
      fmt::format_to(std::back_inserter(out), "{}", value.get<std::int64_t>());
      return;
    case Json::value_t::number_float:
      out += float_text(value.get<double>());
      return;
    case Json::value_t::string:
      append_text(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      const auto& elements = value.get_ref<const Json::array_t&>();
      out += '[';
      if (elements.empty()) {
        out += ']';
        return;
      }
      bool first = true;
      for (const Json& element : elements) {
        if (!first) out += ',';
        first = false;
        if (form.indented) {
          out += '\n';
          append_indent(out, level + 1);
        }
        append_value(out, element, form, level + 1);
      }
      if (form.indented) {
        out += '\n';
        append_indent(out, level);
      }
      out += ']';
      return;
    }
    case Json::value_t::object:
      append_object(out, value.get_ref<const Json::object_t&>(), form, level);
      return;
  }
}

}  // namespace

std::string float_text(double value) {
  if (!std::isfinite(value)) return "null";
  // The shortest digits that read back to `value`, as d.ddde±x.
  char buffer[64];
  // The longest result, such as -1.7976931348623157e+308, has 24 characters, so the buffer cannot
  // run out and the error code needs no check.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, result.ptr - buffer);
  const auto e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  const int exponent = std::stoi(std::string(scientific.substr(e + 1)));

  std::string out;
  // The sign is set aside so that the digit counts below cover digits only; -0.0 keeps its minus
  // this way.
  if (mantissa.starts_with('-')) {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  // Every digit lies before the point. 1280.0 arrives as 1.28e+03: digits 128, point 4, so one
  // zero and ".0" follow. 1e15 has point 16 and stays plain, while 1e16 has point 17 and takes the
  // exponent form.
  if (point >= length && point <= 16) {
    out += digits;
    out.append(std::size_t(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // The point falls inside the digits: 123456.789 has nine digits and point 6.
    out += digits.substr(0, std::size_t(point));
    out += '.';
    out += digits.substr(std::size_t(point));
  } else if (point > -5 && point <= 0) {
    // The value is below 1: 0.001 has exponent -3 and point -2, so two zeros precede the 1. The
    // lower bound keeps 0.00001 (point -4) plain and sends 0.000001 (point -5) to the exponent
    // form.
    out += "0.";
    out.append(std::size_t(-point), '0');
    out += digits;
  } else {
    // A single digit gets no decimal point, as in 1e16. Printing the exponent as an integer drops
    // the plus sign and zero padding that to_chars writes.
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    fmt::format_to(std::back_inserter(out), "e{}", exponent);
  }
  return out;
}

std::string write_compact(const Json& value) {
  std::string out;
  append_value(out, value, Form{}, 0);
  return out;
}

std::string write_compact_sorted(const Json& value) {
  std::string out;
  append_value(out, value, Form{.sorted = true}, 0);
  return out;
}

std::string write_indented(const Json& value) {
  std::string out;
  append_value(out, value, Form{.indented = true}, 0);
  return out;
}

namespace {

// Whether any of the eight bytes of `word` is below U+0020, a quotation mark
// or a backslash: the bytes a text must escape.
bool needs_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  // Flags a zero byte, and the XOR below turns each byte equal to the wanted character into zero.
  // A borrow can wrongly flag a higher byte, but only above a real match, so the yes-or-no answer
  // stays exact.
  const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  // Subtracting 0x20 from a smaller byte sets its top bit: 0x1F becomes 0xFF. Masking with ~word
  // leaves out bytes from 0x80 up, so multi-byte UTF-8 characters do not count as control
  // characters.
  const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
  return (below_space | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\'))) !=
         0;
}

}  // namespace

void append_string(std::string& out, std::string_view valid_utf8) {
  out += '"';
  std::size_t run = 0;  // start of the characters not yet copied
  for (std::size_t i = 0; i < valid_utf8.size(); ++i) {
    // Eight bytes at a time past the long stretches with nothing to escape.
    while (i + 8 <= valid_utf8.size()) {
      std::uint64_t word;
      // Copied with memcpy because position i need not be aligned for a 64-bit read.
      std::memcpy(&word, valid_utf8.data() + i, sizeof word);
      if (needs_escape(word)) break;
      i += 8;
    }
    // Steps of eight can land exactly on the end, as with 16 plain characters, and there is then
    // no byte left to read.
    if (i == valid_utf8.size()) break;
    const auto c = static_cast<unsigned char>(valid_utf8[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(valid_utf8.data() + run, i - run);
    // The next run starts after the escaped byte, so the byte itself is never copied raw.
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex_digits[c >> 4];
        out += hex_digits[c & 0xF];
    }
  }
  // Copies what follows the last escape, which is the whole text when nothing was escaped.
  out.append(valid_utf8.data() + run, valid_utf8.size() - run);
  out += '"';
}

}  // namespace json
