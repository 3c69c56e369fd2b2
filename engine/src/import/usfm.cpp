// USFM books: one file per book, backslash markers for chapters ("\c"),
// verses ("\v"), headings, paragraphs, poetry lines, character styles, notes
// and tagged words.
#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/formats.h"
#include "import/helpers.h"
#include "markup/escape.h"
#include "reference/books.h"
#include "text/number.h"
#include "text/unicode.h"

namespace import {
namespace {

// RE2's own \s and \d are ASCII: the patterns spell out the White_Space
// characters, and the digits as \p{Nd}. Inside a heading line the white
// space after the marker stops at the line's end.
#define ORVANE_WHITE_SPACE                                                  \
  R"(\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029})" \
  R"(\x{202F}\x{205F}\x{3000})"
#define ORVANE_LINE_SPACE                                                       \
  R"(\t\x{0B}\f \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F})" \
  R"(\x{205F}\x{3000})"

// The book code: group 1.
const RE2& id_pattern() {
  static const RE2* const pattern =
      new RE2(R"(\\id[)" ORVANE_WHITE_SPACE R"(]+([A-Z0-9]{3}))");
  return *pattern;
}

// Chapter and verse markers: the kind (group 1) and the number token
// (group 2); the white space after the number belongs to the match.
const RE2& event_pattern() {
  static const RE2* const pattern =
      new RE2(R"(\\(c|v)[)" ORVANE_WHITE_SPACE
              R"(]+([0-9]+[a-z]?(?:-[0-9]+[a-z]?)?)[)" ORVANE_WHITE_SPACE R"(]*)");
  return *pattern;
}

// Heading lines: the heading's text (group 1).
const RE2& heading_pattern() {
  static const RE2* const pattern =
      new RE2(R"((?m)^\\(?:s\p{Nd}*|ms\p{Nd}*|r|d)[)" ORVANE_LINE_SPACE R"(]+([^\n]*))");
  return *pattern;
}

// Inline markers: the name with an optional "+" (group 1), and "*" for a
// closing marker, the one space the marker takes, or nothing (group 2).
const RE2& token_pattern() {
  static const RE2* const pattern = new RE2(R"(\\(\+?[a-zA-Z0-9]+)(\*| ?))");
  return *pattern;
}

// A word's attributes, found anywhere in its attribute text (so x-morph
// counts as morph): the name (group 1) and the value (group 2).
const RE2& attribute_pattern() {
  static const RE2* const pattern = new RE2(R"re((strong|lemma|morph)="([^"]*)")re");
  return *pattern;
}

#undef ORVANE_WHITE_SPACE
#undef ORVANE_LINE_SPACE

// One match of a pattern: where it lies and its groups, as views into the
// text searched.
struct Match {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view group1;
  std::string_view group2;
};

// Every match of `pattern` (which has two groups, or one) in `text`, in
// order, none overlapping. No pattern here matches the empty text.
std::vector<Match> all_matches(const RE2& pattern, std::string_view text) {
  std::vector<Match> matches;
  re2::StringPiece groups[3];
  const int wanted = 1 + std::min(pattern.NumberOfCapturingGroups(), 2);
  std::size_t at = 0;
  while (at < text.size() &&
         pattern.Match(text, at, text.size(), RE2::UNANCHORED, groups, wanted)) {
    Match match;
    match.start = static_cast<std::size_t>(groups[0].data() - text.data());
    match.end = match.start + groups[0].size();
    match.group1 = std::string_view(groups[1].data(), groups[1].size());
    if (wanted > 2) match.group2 = std::string_view(groups[2].data(), groups[2].size());
    matches.push_back(match);
    at = match.end > match.start ? match.end : match.end + 1;
  }
  return matches;
}

// The lines of `text`: each ends at a line feed, a carriage return before it
// removed; the text after the last line feed is a line when not empty.
// `each` gets the line and where it starts in `text`.
template <class Each>
void for_each_line(std::string_view text, Each&& each) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      each(text.substr(start), start);
      return;
    }
    std::string_view line = text.substr(start, feed - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    each(line, start);
    start = feed + 1;
  }
}

// Where the White_Space characters at the end of text[0, end) begin.
std::size_t trailing_white_space(std::string_view text, std::size_t end) {
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (text::white_space_at(text, start) != end - start) break;
    end = start;
  }
  return end;
}

// Style markers and the elements they open.
struct Style {
  std::string_view marker;
  std::string_view element;
  std::string_view start_tag;
};

constexpr Style styles[] = {
    {"it", "i", "<i>"},
    {"add", "i", "<i>"},
    {"qt", "i", "<i>"},
    {"bd", "b", "<b>"},
    {"sc", "sc", "<sc>"},
    {"nd", "sc", "<sc>"},
    {"wj", "red", "<red>"},
    {"wg", "foreign", R"(<foreign lang="el" dir="ltr">)"},
    {"wh", "foreign", R"(<foreign lang="he" dir="rtl">)"},
};

const Style* style_of(std::string_view name) {
  for (const Style& style : styles)
    if (style.marker == name) return &style;
  return nullptr;
}

// The empty element a break marker writes, or none.
std::optional<std::string_view> break_of(std::string_view name) {
  for (std::string_view line : {"q", "q1", "q2", "q3"})
    if (name == line) return "<l/>";
  for (std::string_view paragraph : {"b", "m", "p", "pi", "pi1", "pi2"})
    if (name == paragraph) return "<p/>";
  return std::nullopt;
}

bool is_spanning(std::string_view name) {
  return name == "f" || name == "fe" || name == "x" || name == "w" || name == "fig";
}

struct Token {
  std::size_t start;
  std::size_t end;
  std::string_view name;  // without its leading "+"
  bool closing;
};

std::vector<Token> tokens_of(std::string_view text) {
  std::vector<Token> tokens;
  for (const Match& match : all_matches(token_pattern(), text)) {
    std::string_view name = match.group1;
    while (name.starts_with('+')) name.remove_prefix(1);
    tokens.push_back(Token{match.start, match.end, name, match.group2 == "*"});
  }
  return tokens;
}

// A word's strong value: its items without "strong:" in front, single
// spaces between them; items not G or H and digits are left out, and the
// first of them goes to `dropped` unless it holds one already.
std::string strong_value(std::string_view value, std::string* dropped) {
  std::string out;
  for (std::string_view piece : text::split_white_space(value)) {
    while (piece.starts_with("strong:")) piece.remove_prefix(7);
    if (piece.empty()) continue;
    const auto item = strong_item(piece);
    if (!item) {
      if (dropped && dropped->empty()) *dropped = std::string(piece);
      continue;
    }
    if (!out.empty()) out += ' ';
    out += *item;
  }
  return out;
}

// The attributes of a "\w" word as written on its `w` element. Only the
// first of each name is kept: a second one would make the element
// ill-formed.
std::string word_attributes(std::string_view attributes, std::string* dropped) {
  std::string out;
  std::vector<std::string_view> seen;
  for (const Match& match : all_matches(attribute_pattern(), attributes)) {
    const std::string_view name = match.group1;
    if (std::ranges::find(seen, name) != seen.end()) continue;
    seen.push_back(name);
    const std::string value = name == "strong" ? strong_value(match.group2, dropped)
                                               : std::string(match.group2);
    if (name == "strong" && value.empty()) continue;
    out += fmt::format(R"( {}="{}")", name, markup::escape(value));
  }
  return out;
}

Result<markup::Text> inline_text(std::string_view text, std::string* dropped);

// A "\f", "\fe" or "\x" note: its caller, its body and the anchor.
Result<void> append_note(std::string_view name, std::string_view content,
                         markup::Text& out, std::string* dropped) {
  // The caller is the first word; without a second word the whole content
  // is the body. A caller that begins with a backslash is the body's first
  // marker: the note was written without one.
  const std::string_view stripped = content.substr(text::skip_white_space(content, 0));
  std::string caller = "+";
  std::string_view body = content;
  const std::size_t space = text::find_white_space(stripped, 0);
  if (space < stripped.size() && !stripped.starts_with('\\')) {
    caller = std::string(stripped.substr(0, space));
    body = stripped.substr(space + text::white_space_at(stripped, space));
  }
  const markup::Text inner = TRY(inline_text(body, dropped));
  if (!inner.notes.empty()) return fail("Nested source notes are unsupported");
  const std::string_view kind = name == "x" ? "cross-reference" : "footnote";
  out.markup +=
      fmt::format(R"(<note marker="{}" kind="{}"/>)", markup::escape(caller), kind);
  out.notes.push_back(markup::Note{std::move(caller), std::string(kind), inner.markup});
  return {};
}

// A "\w" word: its text inside a `w` element with its attributes; notes in
// the word are left out.
Result<void> append_word(std::string_view content, markup::Text& out,
                         std::string* dropped) {
  const std::size_t bar = content.find('|');
  const std::string_view word = content.substr(0, bar);
  const std::string attributes = bar == std::string_view::npos
                                     ? std::string()
                                     : word_attributes(content.substr(bar + 1), dropped);
  const markup::Text inner = TRY(inline_text(word, dropped));
  out.markup += "<w" + attributes + ">" + inner.markup + "</w>";
  return {};
}

Result<markup::Text> inline_text(std::string_view text, std::string* dropped) {
  const std::vector<Token> tokens = tokens_of(text);
  markup::Text out;
  std::vector<std::string_view> open;  // element names, innermost last
  std::size_t position = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    out.markup += markup::escape(text.substr(position, token.start - position));
    position = token.end;

    if (const Style* style = style_of(token.name)) {
      if (!token.closing) {
        out.markup += style->start_tag;
        open.push_back(style->element);
      } else if (const auto found =
                     std::ranges::find(open.rbegin(), open.rend(), style->element);
                 found != open.rend()) {
        const std::size_t keep =
            open.size() - static_cast<std::size_t>(found - open.rbegin()) - 1;
        while (open.size() > keep) {
          out.markup += fmt::format("</{}>", open.back());
          open.pop_back();
        }
      }
    } else if (const auto element = break_of(token.name)) {
      out.markup += *element;
    } else if (is_spanning(token.name) && !token.closing) {
      std::size_t close = i + 1;
      while (close < tokens.size() &&
             !(tokens[close].closing && tokens[close].name == token.name))
        ++close;
      if (close == tokens.size()) return fail("Unclosed source marker");
      const std::string_view content =
          text.substr(token.end, tokens[close].start - token.end);
      position = tokens[close].end;
      i = close;
      if (token.name == "w") {
        TRY(append_word(content, out, dropped));
      } else if (token.name == "fig") {
        out.markup += markup::escape(content.substr(0, content.find('|')));
      } else {
        TRY(append_note(token.name, content, out, dropped));
      }
    }
    // Every other marker is dropped; the text around it stays.
  }
  out.markup += markup::escape(text.substr(position));
  while (!open.empty()) {
    out.markup += fmt::format("</{}>", open.back());
    open.pop_back();
  }
  return out;
}

// The heading markers whose lines never stay in a verse's text.
bool is_heading_word(std::string_view word) {
  for (std::string_view marker :
       {"\\s", "\\s1", "\\s2", "\\s3", "\\ms", "\\ms1", "\\r", "\\d"})
    if (word == marker) return true;
  return false;
}

std::string_view first_word(std::string_view line) {
  const std::size_t start = text::skip_white_space(line, 0);
  return line.substr(start, text::find_white_space(line, start) - start);
}

}  // namespace

Result<markup::Text> usfm_inline(std::string_view text, std::string* dropped_strong) {
  return inline_text(text, dropped_strong);
}

Result<void> usfm(std::string_view text, module::Module& module) {
  re2::StringPiece code_group[2];
  if (!id_pattern().Match(text, 0, text.size(), RE2::UNANCHORED, code_group, 2))
    return fail("Missing book identity");
  const std::string code(code_group[1].data(), code_group[1].size());

  const std::vector<Match> events = all_matches(event_pattern(), text);
  if (events.empty()) return {};

  std::optional<std::string> name;
  for_each_line(text, [&](std::string_view line, std::size_t) {
    if (!name && line.starts_with("\\h ")) name = std::string(text::trim(line.substr(3)));
  });
  module.add_book(code, name ? *name : reference::name(code));

  const std::vector<Match> headings = all_matches(heading_pattern(), text);
  const auto starts_heading = [&](std::size_t at) {
    return std::ranges::binary_search(headings, at, {}, &Match::start);
  };

  std::string dropped;
  std::optional<reference::VerseRef> dropped_at;
  // The verse each verse event made, by event position.
  std::vector<std::pair<std::size_t, std::size_t>>
      verse_events;  // match start, verse index
  std::uint32_t chapter = 0;
  for (std::size_t e = 0; e < events.size(); ++e) {
    const Match& event = events[e];
    if (event.group1 == "c") {
      chapter = TRY(text::parse_u32(event.group2));
      continue;
    }
    if (chapter == 0) return fail("Verse precedes chapter");
    const VerseNumber number = TRY(verse_number(event.group2));

    const std::size_t raw_end = e + 1 < events.size() ? events[e + 1].start : text.size();
    const std::string_view raw = text.substr(event.end, raw_end - event.end);
    std::string joined;
    for_each_line(raw, [&](std::string_view line, std::size_t at) {
      if (is_heading_word(first_word(line)) || starts_heading(event.end + at)) return;
      joined += line;
      joined += '\n';
    });
    markup::Text converted = TRY(inline_text(joined, &dropped));

    const std::size_t before = trailing_white_space(text, event.start);
    const bool paragraph = text.substr(0, before).ends_with("\\p");

    module::Verse verse;
    verse.reference = reference::VerseRef{code, chapter, number.start, number.part};
    verse.end_verse = number.end;
    verse.markup = std::move(converted.markup);
    verse.paragraph = paragraph;
    verse.notes = std::move(converted.notes);
    if (!dropped.empty() && !dropped_at) dropped_at = verse.reference;
    verse_events.emplace_back(event.start, module.verses.size());
    module.verses.push_back(std::move(verse));
  }

  // Each heading belongs to the first verse after it; one after the book's
  // last verse is dropped, and so is one with no text.
  for (const Match& heading : headings) {
    const auto next = std::ranges::lower_bound(
        verse_events, heading.end, {},
        [](const std::pair<std::size_t, std::size_t>& event) { return event.first; });
    if (next == verse_events.end()) continue;
    std::string_view line = heading.group1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim(line).empty()) continue;
    markup::Text converted = TRY(inline_text(line, &dropped));
    module::Verse& verse = module.verses[next->second];
    if (!dropped.empty() && !dropped_at) dropped_at = verse.reference;
    verse.headings.push_back(std::move(converted.markup));
    std::ranges::move(converted.notes, std::back_inserter(verse.notes));
  }

  if (dropped_at) warn_dropped_strong(module, dropped, *dropped_at);
  return {};
}

}  // namespace import
