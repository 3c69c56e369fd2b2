#include "markup/escape.h"

#include <optional>

#include "markup/xml_tree.h"

namespace markup {

std::string escape(std::string_view plain) {
  std::string out;
  out.reserve(plain.size() + plain.size() / 8);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const char c = plain[i];
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\t':
      case '\n':
      case '\r':
        out += c;
        continue;
      default:
        break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
    } else if (c == '\xEF' && i + 2 < plain.size() && plain[i + 1] == '\xBF' &&
               (plain[i + 2] == '\xBE' || plain[i + 2] == '\xBF')) {
      // U+FFFE and U+FFFF are not XML characters.
      out += ' ';
      i += 2;
    } else {
      out += c;
    }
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
