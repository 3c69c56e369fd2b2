#include "markup/escape.h"

#include <array>
#include <optional>

#include "markup/xml_tree.h"

namespace markup {

namespace {

// Whether the byte `c` is written unchanged whatever follows it.
constexpr std::array<bool, 256> passes_unchanged = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 256; ++c) table[c] = true;
  table['\t'] = table['\n'] = table['\r'] = true;
  table['&'] = table['<'] = table['>'] = table['"'] = false;
  table[0xEF] = false;  // may start U+FFFE or U+FFFF
  return table;
}();

}  // namespace

std::string escape(std::string_view plain) {
  std::string out;
  out.reserve(plain.size() + plain.size() / 8);
  std::size_t i = 0;
  while (i < plain.size()) {
    // The stretch that is written as it is goes in at once.
    std::size_t end = i;
    while (end < plain.size() &&
           passes_unchanged[static_cast<unsigned char>(plain[end])]) {
      ++end;
    }
    out.append(plain, i, end - i);
    i = end;
    if (i == plain.size()) break;
    const char c = plain[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (c == '\xEF' && i + 2 < plain.size() && plain[i + 1] == '\xBF' &&
            (plain[i + 2] == '\xBE' || plain[i + 2] == '\xBF')) {
          // U+FFFE and U+FFFF are not XML characters.
          out += ' ';
          i += 2;
        } else if (c == '\xEF') {
          out += c;
        } else {
          out += ' ';  // a control character other than tab, line feed, return
        }
        break;
    }
    ++i;
  }
  return out;
}

std::string entities(std::string_view html) {
  std::string text;
  text.reserve(html.size());
  constexpr std::string_view nbsp = "&nbsp;";
  for (std::size_t i = 0; i < html.size();) {
    if (html.compare(i, nbsp.size(), nbsp) == 0) {
      text += ' ';
      i += nbsp.size();
    } else {
      text += html[i++];
    }
  }
  // Without a reference or a carriage return the XML reader would give the
  // text back unchanged (or fail and leave it so), so it need not run.
  if (text.find_first_of("&\r") == std::string::npos) return text;

  std::string guarded;
  guarded.reserve(text.size() + 16);
  for (const char c : text) {
    if (c == '<') {
      guarded += "&lt;";
    } else {
      guarded += c;
    }
  }
  if (std::optional<std::string> decoded = character_data(guarded)) return *decoded;
  return text;
}

}  // namespace markup
