#include "text/ascii.h"

#include <cstdint>
#include <cstring>

namespace text {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out;
  append_ascii_lower(out, text);
  return out;
}

// The word-at-a-time forms below look at eight bytes as one 64-bit number;
// the per-byte constants keep every sum within its byte.
namespace {

constexpr std::uint64_t each_byte(std::uint8_t byte) {
  return 0x0101010101010101ULL * byte;
}

std::uint64_t load(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

void append_ascii_lower(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* to = out.data() + start;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    const std::uint64_t word = load(text.data() + at);
    // The top bit of each byte: set in `from_a` when the byte's low seven
    // bits are 'A' or more, in `past_z` when above 'Z'; bytes of 0x80 and
    // over are left alone.
    const std::uint64_t low = word & each_byte(0x7F);
    const std::uint64_t from_a = low + each_byte(0x80 - 'A');
    const std::uint64_t past_z = low + each_byte(0x80 - 'Z' - 1);
    const std::uint64_t upper = from_a & ~past_z & ~word & each_byte(0x80);
    const std::uint64_t lowered = word | (upper >> 2);
    std::memcpy(to + at, &lowered, sizeof lowered);
  }
  for (; at < text.size(); ++at) to[at] = lower(text[at]);
}

bool is_ascii(std::string_view text) {
  std::uint64_t seen = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) seen |= load(text.data() + at);
  for (; at < text.size(); ++at) seen |= static_cast<unsigned char>(text[at]);
  return (seen & each_byte(0x80)) == 0;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace text
