// The book of Jubilees read from the topics of an e-Sword topics file into
// which a printed edition was typed: each topic a stretch of the text headed
// by its printed range ("(IV. 1-10)"), verse numbers in the running text,
// page markers, and footnote links whose bodies stand in a "Footnotes"
// section. The chapter and verse boundaries are found, the links become
// notes, a few known misprints are repaired and every doubtful spot warns.
#include <fmt/format.h>
#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <set>

#include "import/esword_internal.h"
#include "import/helpers.h"
#include "import/jubilees_internal.h"
#include "markup/escape.h"
#include "markup/plain.h"
#include "markup/rtf.h"
#include "text/number.h"
#include "text/unicode.h"

namespace import {
namespace {

// Unicode white space, as RE2's \s is ASCII only.
#define WS                                                                             \
  "[\\t\\n\\v\\f\\r "                                                                  \
  "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{" \
  "3000}]"

// The patterns, compiled on first use and shared read-only afterwards.
struct Patterns {
  // The quoted target of a reference, such as "fn_12". \p{Nd} takes decimal digits of any script.
  RE2 ref{"\"(fn|fr)_(\\p{Nd}+)\""};
  // Skips RTF control words and white space up to a full stop, then takes the stop and the white
  // space after it. A brace or a letter of text in between prevents a match.
  RE2 next{"^(?:\\\\[a-z]+-?[0-9]* ?|" WS ")*\\." WS "*"};
  // The token that mark_topic_fields writes in place of a reference field.
  RE2 link{"\\[\\[(fn|fr):(\\p{Nd}+)\\]\\]"};
  RE2 page{"\\bp\\." WS "+\\p{Nd}+" WS "*"};
  // Matches "(IV. 1-10" with a hyphen or an en dash. The letter i is allowed among the digits, and
  // printed_verse turns it into 1.
  RE2 range{"(?i)\\(([ivxlc]+)\\." WS "*([0-9i]+)[\\x{2013}-]([0-9i]+)"};
  // Also accepts "V1", a numeral with the digit 1 in the place of the letter I.
  RE2 roman{"(?:[IVXLC]+|V1)\\." WS "*"};
  // White space must follow, so "1:2" does not match at the 1. The punctuation is captured because
  // a number without it has to pass a further test in jubilees.
  RE2 verse{"\\b(\\p{Nd}+)" WS "*([.,:]?)" WS "+"};
};
#undef WS

const Patterns& patterns() {
  // Initialisation of a function's static is thread-safe, and the object is never deleted, so it
  // stays usable while the program shuts down.
  static const Patterns* const compiled = new Patterns;
  return *compiled;
}

// Copies nothing: the result is valid only as long as the text that was matched.
std::string_view view(const re2::StringPiece& piece) {
  return {piece.data(), piece.size()};
}

constexpr std::string_view missing_body = "[Source footnote text is missing]";

// Reads from right to left, adding a letter that is at least as large as its right neighbour and
// subtracting a smaller one. XLIV gives 5, then 4, 54 and 44. Any letter other than I, V, X or L
// counts as 100, so callers must pass only Roman letters, as the range pattern ensures.
std::uint32_t roman_value(std::string_view numeral) {
  const auto value = [](char c) -> std::uint32_t {
    switch (c) {
      case 'I':
      case 'i':
        return 1;
      case 'V':
      case 'v':
        return 5;
      case 'X':
      case 'x':
        return 10;
      case 'L':
      case 'l':
        return 50;
      default:
        return 100;
    }
  };
  std::uint32_t total = 0;
  std::uint32_t right = 0;
  for (auto it = numeral.rbegin(); it != numeral.rend(); ++it) {
    const std::uint32_t v = value(*it);
    if (v >= right) {
      total += v;
    } else {
      total -= v;
    }
    right = v;
  }
  return total;
}

// A printed verse number in which the letter I or i stands for the digit 1.
Result<std::uint32_t> printed_verse(std::string_view printed) {
  // Works on a copy, so "i0" is read as 10 while the text keeps its printed form.
  std::string digits(printed);
  std::ranges::replace(digits, 'i', '1');
  std::ranges::replace(digits, 'I', '1');
  return text::parse_u32(digits);
}

// The number before a title's first "-", when it reads.
std::optional<std::uint32_t> title_number(std::string_view title) {
  // Without a dash, find answers npos and the whole title is parsed.
  const auto number = text::parse_u32(title.substr(0, title.find('-')));
  return number ? std::optional(*number) : std::nullopt;
}

// One verse number found in a topic's body, as byte offsets that include the white space after it.
// The verse's text runs from `end` to the next marker's `start`. `verse` is the number the
// sequence calls for, which at a known misprint differs from the printed one.
struct Marker {
  std::size_t start;
  std::size_t end;
  std::uint32_t verse;
};

// Stored markup of `text` with each footnote link as an anchor and a note.
struct Linked {
  std::string markup;
  std::vector<markup::Note> notes;
};

// Holds the footnote bodies of all topics by their printed number and turns link tokens into note
// anchors. It is filled once, before any verse is built, and only read after that.
class Notes {
 public:
  explicit Notes(std::map<std::string, std::string> bodies)
      : bodies_(std::move(bodies)) {}

  // `text` with its links as anchors; a link without a body warns when
  // `warn_missing` is set.
  Linked link(module::Module& module, std::string_view text, std::string_view title,
              bool warn_missing, bool keep_text = true) const {
    // With `keep_text` unset only the anchors are written, which lets a heading carry its notes
    // without repeating the words around them.
    Linked out;
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece groups[3];
    std::size_t at = 0;
    while (at <= text.size() &&
           patterns().link.Match(input, at, text.size(), RE2::UNANCHORED, groups, 3)) {
      const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
      // Only the text between links is escaped; escaping the finished string would turn the
      // anchors into visible text.
      if (keep_text) out.markup += markup::escape(text.substr(at, start - at));
      const std::string id(view(groups[2]));
      out.markup += fmt::format(R"(<note marker="{}" kind="footnote"/>)", id);
      const auto body = bodies_.find(id);
      if (body == bodies_.end() && warn_missing) {
        warn(module, fmt::format("Source note warning: footnote {} has no body in the "
                                 "supplied topics file ({})",
                                 id, title));
      }
      // A note is added even when the body is missing, with a placeholder text, so no anchor is
      // left without its note.
      out.notes.push_back(
          {id, "footnote",
           markup::escape(body == bodies_.end() ? missing_body
                                                : std::string_view(body->second))});
      at = start + groups[0].size();
    }
    if (keep_text) out.markup += markup::escape(text.substr(std::min(at, text.size())));
    return out;
  }

 private:
  std::map<std::string, std::string> bodies_;
};

// Within a "Footnotes" section each "fr" link opens a body that runs to the next "fr" link or the
// end. "[[fr:1]] See Gen. [[fr:2]] Cf." gives "See Gen." for 1 and "Cf." for 2. The map covers all
// topics, so a link may find its body in another one; when a number occurs twice, the later body
// replaces the earlier.
std::map<std::string, std::string> footnote_bodies(
    const std::vector<std::string>& texts) {
  std::map<std::string, std::string> bodies;
  for (const std::string& text : texts) {
    const std::size_t section = text.find("Footnotes");
    if (section == std::string::npos) continue;
    const std::string_view notes = std::string_view(text).substr(section);
    re2::StringPiece input(notes.data(), notes.size());
    re2::StringPiece groups[3];
    std::size_t at = 0;
    std::optional<std::string> open;  // the number of the body being read
    std::size_t body_start = 0;
    // Does nothing until a first body is open, so the section's title and any text before the
    // first link are dropped.
    const auto close = [&](std::size_t end) {
      if (open)
        bodies[*open] =
            std::string(text::trim(notes.substr(body_start, end - body_start)));
    };
    while (patterns().link.Match(input, at, notes.size(), RE2::UNANCHORED, groups, 3)) {
      const auto start = static_cast<std::size_t>(groups[0].data() - notes.data());
      at = start + groups[0].size();
      // An "fn" link inside a body does not end it and stays in the body's text.
      if (view(groups[1]) != "fr") continue;
      // Must come before `open` and `body_start` move on, as it stores the previous body from
      // them.
      close(start);
      open = std::string(view(groups[2]));
      body_start = at;
    }
    // The last body has no link after it to close it.
    close(notes.size());
  }
  return bodies;
}

}  // namespace

// Replaces RTF fields that hold a footnote reference with plain tokens such as "[[fn:12]]", so
// that the links survive the conversion to plain text. Other fields are copied unchanged.
std::string mark_topic_fields(std::string_view rtf) {
  // Footnote numbers paired with the verse number to put back where only a full stop follows the
  // link. A field for fn_147 followed by ". " becomes "6. [[fn:147]] ", which the verse pattern
  // can then find.
  constexpr std::pair<std::string_view, std::string_view> restored[] = {
      {"147", "6"}, {"405", "3"}, {"497", "3"}, {"507", "2"}};
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t field = rtf.find("{\\field", at);
    if (field == std::string_view::npos) break;
    out.append(rtf.substr(at, field - at));
    std::size_t end = field;
    int depth = 0;
    while (end < rtf.size()) {
      const char c = rtf[end];
      if (c == '\\') {
        // Skips the escaped character too, so "\{" and "\}" do not count as group braces.
        end += 2;
        continue;
      }
      ++end;
      if (c == '{') ++depth;
      if (c == '}' && --depth == 0) break;
    }
    // An escape at the very end moves one past the text. A group that is never closed runs to the
    // end of the text.
    end = std::min(end, rtf.size());
    const std::string_view group = rtf.substr(field, end - field);
    re2::StringPiece kind, number;
    if (!RE2::PartialMatch(group, patterns().ref, &kind, &number)) {
      out.append(group);
      at = end;
      continue;
    }
    at = end;
    bool done = false;
    if (view(kind) == "fn") {
      for (const auto& [id, verse] : restored) {
        if (view(number) != id) continue;
        re2::StringPiece after(rtf.data() + end, rtf.size() - end);
        re2::StringPiece match;
        if (patterns().next.Match(after, 0, after.size(), RE2::ANCHOR_START, &match, 1)) {
          out += fmt::format("{}. [[fn:{}]] ", verse, id);
          // Also consumes the full stop just matched, which the restored number has already
          // supplied.
          at = end + match.size();
          done = true;
        }
      }
    }
    if (!done) out += fmt::format("[[{}:{}]]", view(kind), view(number));
  }
  out.append(rtf.substr(at));
  return out;
}

// Cuts the ranged topics into verses by following the printed numbers in sequence. Verses are
// gathered locally and moved into the module only after the last check, so a failure leaves its
// books, verses and kind as they were, though warnings may already have been added.
Result<void> jubilees(module::Module& module, const std::vector<Topic>& given) {
  // In the order of the numbers the titles begin with: the file's text
  // order puts "100-" before "12-".
  std::vector<const Topic*> topics;
  for (const Topic& topic : given) topics.push_back(&topic);
  // Titles without a number sort last, and the stable sort keeps equal ones in the order given.
  std::ranges::stable_sort(topics, [](const Topic* a, const Topic* b) {
    return title_number(a->first).value_or(UINT32_MAX) <
           title_number(b->first).value_or(UINT32_MAX);
  });
  // Runs parallel to `topics`: the same index means the same topic.
  std::vector<std::string> texts;
  for (const Topic* topic : topics)
    texts.push_back(
        TRY(markup::plain(markup::rtf(mark_topic_fields(topic->second)).markup)));
  // Built from all topics first, because a link's body may stand in a later topic.
  const Notes notes(footnote_bodies(texts));

  std::vector<module::Verse> verses;
  std::map<std::pair<std::uint32_t, std::uint32_t>, const std::string*> given_by;
  for (std::size_t index = 0; index < topics.size(); ++index) {
    const std::string& title = topics[index]->first;
    const std::string_view text = texts[index];
    const auto number = title_number(title);
    // Topics left out here give no verses, but their footnote bodies have already been collected.
    if (!number || *number < 12) continue;
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece range[4];
    if (!patterns().range.Match(input, 0, text.size(), RE2::UNANCHORED, range, 4))
      continue;
    std::uint32_t chapter = roman_value(view(range[1]));
    const std::uint32_t first = TRY(printed_verse(view(range[2])));
    // Trusts the running verse number over a heading that steps back. After 21:26, a heading "(XX.
    // 27-30)" has chapter 20 below 21 and starts at 26 + 1, so its verses go to chapter 21.
    if (!verses.empty() && chapter < verses.back().reference.chapter &&
        verses.back().reference.verse + 1 == first) {
      warn(module, fmt::format("Source heading warning: {} prints chapter {}; continuous "
                               "verse numbering places it in chapter {}",
                               title, chapter, verses.back().reference.chapter));
      chapter = verses.back().reference.chapter;
    }
    const std::size_t range_end =
        static_cast<std::size_t>(range[0].data() - text.data()) + range[0].size();
    std::string body(
        text.substr(range_end, text.find("Footnotes", range_end) == std::string_view::npos
                                   ? std::string_view::npos
                                   : text.find("Footnotes", range_end) - range_end));
    // Page numbers would otherwise be candidates for verse numbers. This has to happen before any
    // offset into `body` is taken, since it shifts the text.
    RE2::GlobalReplace(&body, patterns().page, "");

    std::vector<Marker> markers;
    std::uint32_t expected = first;
    re2::StringPiece whole(body.data(), body.size());
    re2::StringPiece match;
    // At the start of a chapter the Roman numeral stands where the number of verse 1 would, so
    // "IV. And" marks verse 1 and the search goes on with 2.
    if (first == 1 &&
        patterns().roman.Match(whole, 0, body.size(), RE2::UNANCHORED, &match, 1)) {
      const auto start = static_cast<std::size_t>(match.data() - body.data());
      markers.push_back({start, start + match.size(), 1});
      expected = 2;
    }
    re2::StringPiece groups[3];
    std::size_t at = 0;
    while (at <= body.size() &&
           patterns().verse.Match(whole, at, body.size(), RE2::UNANCHORED, groups, 3)) {
      const auto start = static_cast<std::size_t>(groups[0].data() - body.data());
      const std::size_t end = start + groups[0].size();
      at = end;
      const std::uint32_t printed = TRY(text::parse_u32(view(groups[1])));
      // A number without punctuation counts only before a capital, an opening quote or a bracket:
      // "12 And" may begin a verse, "12 days" may not.
      if (groups[2].empty()) {
        if (end >= body.size()) continue;
        std::size_t length = 0;
        const char32_t next =
            text::decode_one(std::string_view(body).substr(end), length);
        const bool capital =
            (next >= 'A' && next <= 'Z') ||
            (next >= 0xC0 && u_isUUppercase(static_cast<UChar32>(next))) || next == '"' ||
            next == '[' || next == 0x201C;
        if (!capital) continue;
      }
      // Each spot is tied to its chapter and expected number, so 32 is taken for 23 only in
      // chapter 3 when 23 is due.
      const bool misprint = (chapter == 3 && expected == 23 && printed == 32) ||
                            (chapter == 13 && expected == 13 && printed == 11) ||
                            (chapter == 25 && expected == 10 && printed == 19);
      if (misprint) {
        warn(module,
             fmt::format("Source verse warning: JUB {}:{} is printed as {}; original "
                         "retained in topic {}",
                         chapter, expected, printed, title));
      } else if (printed != expected) {
        // A number out of sequence belongs to the text and stays in the current verse.
        continue;
      }
      // A number counted before the heading that stands for verse 1 would
      // make the verses overlap: the topic cannot be read safely.
      if (!markers.empty() && start < markers.back().end)
        return fail(fmt::format("Cannot identify scripture in topic {}", title));
      markers.push_back({start, end, expected});
      ++expected;
    }
    if (markers.empty())
      return fail(fmt::format("Cannot identify scripture in topic {}", title));
    const std::uint32_t last = TRY(printed_verse(view(range[3])));
    const std::uint32_t found = expected - 1;
    // The sequence cannot pass a gap: if 5 is not found, 6 never equals the expected number and
    // `found` stays at 4. Extra verses after the printed end only warn.
    if (found < last) {
      return fail(
          fmt::format("Missing numbered verse in {}: found through {}, printed range "
                      "ends at {}",
                      title, found, last));
    }
    if (found > last) {
      warn(module,
           fmt::format("Source heading warning: {} prints end verse {}; body continues "
                       "through {}",
                       title, last, found));
    }
    for (std::size_t m = 0; m < markers.size(); ++m) {
      const std::size_t end = m + 1 < markers.size() ? markers[m + 1].start : body.size();
      const std::string_view segment =
          std::string_view(body).substr(markers[m].end, end - markers[m].end);
      Linked linked = notes.link(module, segment, title, true);
      module::Verse verse;
      verse.reference = reference::VerseRef::make("JUB", chapter, markers[m].verse);
      verse.end_verse = markers[m].verse;
      if (m == 0) {
        // Links that stand before the first verse's text go into the heading, after the title.
        // Missing bodies are not warned about here, but their notes still get the placeholder.
        Linked heading =
            notes.link(module, std::string_view(body).substr(0, markers[0].end), title,
                       false, false);
        verse.headings.push_back(markup::escape(title) + heading.markup);
        verse.notes = std::move(heading.notes);
      }
      verse.markup = std::move(linked.markup);
      // Appended after the heading's notes, so that notes follow the order of their anchors.
      verse.notes.insert(verse.notes.end(), linked.notes.begin(), linked.notes.end());
      // On a repeat the map keeps the first title, so the error can name both topics.
      const auto [earlier, fresh] =
          given_by.try_emplace({chapter, markers[m].verse}, &title);
      if (!fresh) {
        return fail(fmt::format("JUB {}:{} is given in both topic {} and topic {}",
                                chapter, markers[m].verse, *earlier->second, title));
      }
      verses.push_back(std::move(verse));
    }
  }
  if (verses.empty())
    return fail("No chapter/verse ranges identified in Jubilees topics");
  std::set<std::uint32_t> chapters;
  for (const module::Verse& verse : verses) chapters.insert(verse.reference.chapter);
  // Counts distinct chapter numbers, so a chapter split over several topics counts once.
  if (chapters.size() != 50)
    return fail("Jubilees extraction must cover all 50 chapters");
  module.metadata.kind = "bible";
  module.books = {{"JUB", "Jubilees"}};
  module.verses = std::move(verses);
  return {};
}

}  // namespace import
