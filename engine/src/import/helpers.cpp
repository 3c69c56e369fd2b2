/*
 * Turns names, language tags, Strong's numbers and verse tokens from source files into the forms a
 * module stores, and reports what had to be left out. Malformed input comes back as an empty
 * result, an error or a warning, depending on the function. Warnings all pass through `warn`, and
 * the module's own warning list doubles as the memory of what has been reported.
 */
#include "import/helpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "text/number.h"
#include "text/unicode.h"

namespace import {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// `token` without its trailing ASCII letters; `letters` receives them.
std::string_view without_letters(std::string_view token, std::string_view* letters) {
  // Works back from the end, so "12ab" gives "12" and "ab", while a token of letters alone leaves
  // an empty number for the caller's parser to refuse.
  std::size_t end = token.size();
  while (end > 0 && is_ascii_letter(token[end - 1])) --end;
  if (letters) *letters = token.substr(end);
  return token.substr(0, end);
}

// Serves both as the start of the message and as the mark by which an earlier one is recognised,
// so the two can't drift apart.
constexpr std::string_view dropped_strong_warning =
    "Strong's numbers that are not G or H and digits were left out of the words, the "
    "first ";

bool is_language_tag(std::string_view tag) {
  while (true) {
    const std::size_t dash = tag.find('-');
    const std::string_view piece = tag.substr(0, dash);
    // The empty check refuses an empty tag as well as "en-" and "en--US", since `all_of` accepts
    // an empty piece.
    if (piece.empty() || piece.size() > 8 || !std::ranges::all_of(piece, [](char c) {
          return is_ascii_letter(c) || is_ascii_digit(c);
        }))
      return false;
    // Must come before the prefix is removed: npos + 1 wraps to 0, which would remove nothing and
    // repeat the loop forever.
    if (dash == std::string_view::npos) return true;
    tag.remove_prefix(dash + 1);
  }
}

}  // namespace

std::string slug(std::string_view name) {
  const std::string lower = text::to_lower(name);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size();) {
    const char c = lower[i];
    if (is_ascii_letter(c) || is_ascii_digit(c)) {
      out += c;
      ++i;
      continue;
    }
    if (out.empty() || out.back() != '-') out += '-';
    // Steps over a whole UTF-8 character, not one byte.
    i = text::next_char(lower, i);
  }
  const std::size_t first = out.find_first_not_of('-');
  // Nothing but hyphens, or nothing at all, was collected.
  if (first == std::string::npos) return {};
  const std::size_t last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

void warn(module::Module& module, std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  module.warnings.emplace_back(message);
}

std::optional<std::string> strong_item(std::string_view item) {
  // Without this a lone "G" would pass, because `all_of` holds for no digits.
  if (item.size() < 2) return std::nullopt;
  const char letter = item.front();
  if (letter != 'G' && letter != 'g' && letter != 'H' && letter != 'h')
    return std::nullopt;
  if (!std::ranges::all_of(item.substr(1), is_ascii_digit)) return std::nullopt;
  std::string out(item);
  out.front() = letter == 'g' ? 'G' : letter == 'h' ? 'H' : letter;
  return out;
}

void set_language(module::Module& module, std::string_view tag) {
  if (is_language_tag(tag)) {
    module.metadata.language = std::string(tag);
    return;
  }
  warn(module,
       fmt::format("Source language {} is not a language tag; language unset", tag));
}

void warn_dropped_strong(module::Module& module, std::string_view item,
                         const reference::VerseRef& at) {
  if (std::ranges::any_of(module.warnings, [](const std::string& warning) {
        return warning.starts_with(dropped_strong_warning);
      }))
    return;
  warn(module, fmt::format("{}\"{}\" at {} {}:{}{}", dropped_strong_warning, item,
                           at.book, at.chapter, at.verse, at.part));
}

Result<VerseNumber> verse_number(std::string_view token) {
  const std::size_t dash = token.find('-');
  const std::string_view start_token = token.substr(0, dash);
  const std::string_view end_token =
      dash == std::string_view::npos ? token : token.substr(dash + 1);
  VerseNumber number;
  // For "3b-5c" this reads 5 and drops the "c"; the start then gives 3 and part "b".
  number.end = TRY(text::parse_u32(without_letters(end_token, nullptr)));
  std::string_view part;
  number.start = TRY(text::parse_u32(without_letters(start_token, &part)));
  number.part = std::string(part);
  return number;
}

}  // namespace import
