#include "updates/version.h"

#include "updates/messages.h"

namespace updates {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_character(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric identifier: "0", or digits without a leading zero, within 64
// bits.
bool read_number(std::string_view text, std::uint64_t& number) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  number = 0;
  for (const char c : text) {
    if (!is_digit(c)) return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  return true;
}

// Dot-separated identifiers of letters, digits and "-", none empty; in a
// pre-release a purely numeric one has no leading zero.
bool identifiers(std::string_view text, bool pre_release) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (part.empty()) return false;
    bool numeric = true;
    for (const char c : part) {
      if (!is_identifier_character(c)) return false;
      numeric = numeric && is_digit(c);
    }
    if (pre_release && numeric && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const auto invalid = [] { return fail("Invalid semantic version"); };
  SemanticVersion answer;
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    answer.build = std::string(text.substr(plus + 1));
    if (!identifiers(answer.build, false)) return invalid();
    text = text.substr(0, plus);
  }
  const std::size_t minus = text.find('-');
  if (minus != std::string_view::npos) {
    answer.pre_release = std::string(text.substr(minus + 1));
    if (!identifiers(answer.pre_release, true)) return invalid();
    text = text.substr(0, minus);
  }
  std::uint64_t* const numbers[] = {&answer.core.major, &answer.core.minor,
                                    &answer.core.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? text.find('.') : text.npos;
    if (i < 2 && dot == std::string_view::npos) return invalid();
    if (!read_number(text.substr(0, dot), *numbers[i])) return invalid();
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return answer;
}

Result<Version> version(std::string_view text) {
  const auto read = parse_semantic_version(text);
  if (!read || !read->pre_release.empty() || !read->build.empty()) {
    return refuse(invalid_information);
  }
  return read->core;
}

Result<bool> newer(std::string_view candidate, std::string_view current) {
  const Version first = TRY(version(candidate));
  const Version second = TRY(version(current));
  return first > second;
}

}  // namespace updates
