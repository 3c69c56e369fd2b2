#include "output/script.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace output {
namespace {

// The character at `at` and the position after it; a byte that starts no
// UTF-8 sequence reads as U+FFFD.
char32_t next(std::string_view text, std::size_t& at) {
  // ICU's macro takes 32-bit indexes: step through a window of the text.
  const std::size_t window = text.size() - at < 4 ? text.size() - at : 4;
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data() + at), i,
          static_cast<std::int32_t>(window), c);
  at += static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

}  // namespace

std::vector<std::string_view> lines(std::string_view cell) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = cell.find('\n', start);
    if (end == std::string_view::npos) {
      out.push_back(cell.substr(start));
      return out;
    }
    std::size_t length = end - start;
    if (length > 0 && cell[end - 1] == '\r') --length;
    out.push_back(cell.substr(start, length));
    start = end + 1;
  }
}

std::vector<Run> runs(std::string_view text) {
  std::vector<Run> out;
  std::size_t run_start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const int script = script_class(next(text, at));
    if (out.empty() || out.back().script != script) {
      out.push_back({script, {}});
      run_start = start;
    }
    out.back().text = text.substr(run_start, at - run_start);
  }
  return out;
}

bool right_to_left(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const char32_t c = next(text, at);
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) {
      return c >= 0x0590 && c <= 0x08FF;
    }
  }
  return false;
}

bool has_syriac(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (script_class(next(text, at)) == 2) return true;
  }
  return false;
}

std::string xml_characters(std::string_view text) {
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF; U+FFFD is EF BF BD.
  std::string out(text);
  for (std::size_t i = out.find("\xEF\xBF"); i != std::string::npos;
       i = out.find("\xEF\xBF", i + 1)) {
    if (i + 2 < out.size() && (out[i + 2] == '\xBE' || out[i + 2] == '\xBF')) {
      out[i + 2] = '\xBD';
    }
  }
  return out;
}

}  // namespace output
