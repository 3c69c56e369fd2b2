/*
 * Turns an RTF fragment into stored markup in two passes. The tokeniser walks the input once,
 * keeps the state of the open groups on a stack and hands each piece of text to emit(), which
 * writes it to RawOutput with its own tags. The result still holds `sup` elements. rtf() parses
 * it, cuts it at the footnote label, then makes notes and anchors of the superscripts, or plain
 * text when there is no label. Surrogates, fallback units and a `\*` each act on later input, so
 * the order in which the tokeniser updates them matters.
 */
#include "markup/rtf.h"

#include <re2/re2.h>

#include <optional>
#include <unordered_map>
#include <vector>

#include "markup/code_page.h"
#include "markup/escape.h"
#include "markup/rtf_internal.h"
#include "markup/utf8_internal.h"
#include "markup/xml_tree.h"
#include "text/unicode.h"

namespace markup {

namespace {

// Stands in for a surrogate escape that has no partner.
constexpr char32_t replacement = 0xFFFD;

// Compiled on first use, then shared read-only by every thread.
const RE2& strong_pattern() {
  // The object is never deleted, so it stays usable during static destruction. Only capital H or G
  // and plain spaces match: "G25 G1" does, "h7225" does not.
  static const RE2* const pattern = new RE2("^[HG][0-9]+(?: +[HG][0-9]+)*$");
  return *pattern;
}
const RE2& sup_pattern() {
  // The `(?s)` lets a superscript hold a line break, and the lazy `.*?` stops at the first closing
  // tag, so two superscripts in one text are not taken as one.
  static const RE2* const pattern = new RE2("(?s)<sup>(.*?)</sup>");
  return *pattern;
}

// Requires: `at` is the first byte of a character inside `s`.
bool is_white_space_at(std::string_view s, std::size_t at) {
  std::size_t length = 0;
  return text::is_white_space(utf8::decode_at(s, at, length));
}

// The end of `s` without its trailing white space.
std::size_t end_without_trailing_space(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Steps back by whole characters, since white space such as U+3000 takes several bytes.
    const std::size_t begin = utf8::previous(s, end);
    if (!is_white_space_at(s, begin)) break;
    end = begin;
  }
  return end;
}

// Where the last word of s[0, end) starts: just after its last white-space
// character, or 0 when it has none.
std::size_t last_word_start(std::string_view s, std::size_t end) {
  // For "the word" with `end` 8 the walk stops at the space and returns 4. Callers pass an `end`
  // with no white space just before it, or the word would be empty.
  while (end > 0) {
    const std::size_t begin = utf8::previous(s, end);
    if (is_white_space_at(s, begin)) return end;
    end = begin;
  }
  return 0;
}

}  // namespace

void RawOutput::text(std::string_view escaped) {
  const std::size_t core_end = end_without_trailing_space(escaped);
  if (core_end == 0) {
    // Blank text never holds the last word; it is the word's trailing space
    // or a node of its own.
    tail_.append(escaped);
    return;
  }
  // A leading space also makes `word_start` more than 0, so " lead" starts a new word.
  const std::size_t word_start = last_word_start(escaped, core_end);
  if (word_start == 0 && closers_ == 0 && tail_.empty()) {
    // Nothing stands between the word and this text: they are one XML text
    // node and the word goes on.
    word_.append(escaped.substr(0, core_end));
  } else {
    // The old word can no longer be wrapped, so it is settled here. The pieces must go in this
    // order, word, closing tags, tail, then the new text before its last word, because that is
    // their order in the output.
    committed_ += word_;
    for (std::size_t i = 0; i < closers_; ++i) committed_ += "</w>";
    committed_ += tail_;
    committed_.append(escaped.substr(0, word_start));
    word_.assign(escaped.substr(word_start, core_end - word_start));
    closers_ = 0;
  }
  tail_.assign(escaped.substr(core_end));
  has_word_ = true;
}

// The start tag goes to the end of `committed_`, directly before the word, and its end tag is only
// counted. Two numbers H1 and G2 on "word" therefore nest with H1 outside. Formatting tags written
// before the word are already committed, so the `w` element lands inside them.
void RawOutput::attach(std::string_view value) {
  if (!has_word_) {
    // The empty element keeps its place after any blank text or tags. `has_word_` stays false, so
    // a further number before the first word is written the same way.
    tail_ += "<w strong=\"";
    tail_.append(value);
    tail_ += "\"/>";
    return;
  }
  committed_ += "<w strong=\"";
  committed_.append(value);
  committed_ += "\">";
  ++closers_;
}

// Empties the buffer by moving it, so this is the last call on the object.
std::string RawOutput::take() && {
  std::string out = std::move(committed_);
  out += word_;
  for (std::size_t i = 0; i < closers_; ++i) out += "</w>";
  out += tail_;
  return out;
}

void emit(RawOutput& out, std::string_view run, const State& state) {
  if (state.skip) return;
  if (state.superscript) {
    // Spaces around the list are dropped but those inside it stay: " H7225   G1 " becomes the
    // value "H7225   G1".
    const std::string_view trimmed = text::trim(run);
    if (RE2::PartialMatch(re2::StringPiece(trimmed.data(), trimmed.size()),
                          strong_pattern())) {
      out.attach(escape(trimmed));
    } else {
      // Formatting is not written inside a superscript: a `sup` element
      // always stands alone and holds only text.
      out.markup("<sup>" + escape(run) + "</sup>");
    }
    return;
  }
  // Each run opens and closes its own tags, the end tags in reverse order. No tag stays open from
  // one run to the next, so formatting that changes halfway through a group cannot make elements
  // overlap.
  if (state.bold) out.markup("<b>");
  if (state.italic) out.markup("<i>");
  if (state.small_caps) out.markup("<sc>");
  if (state.red) out.markup("<red>");
  out.text(escape(run));
  if (state.red) out.markup("</red>");
  if (state.small_caps) out.markup("</sc>");
  if (state.italic) out.markup("</i>");
  if (state.bold) out.markup("</b>");
}

namespace {

// The control words that do something.
enum class Word {
  Bold,
  Italic,
  SmallCaps,
  Super,
  NoSuperSub,
  Plain,
  ColourForeground,
  FallbackCount,
  Unicode,
  Break,
  Tab,
  EmDash,
  EnDash,
  LeftQuote,
  RightQuote,
  LeftDoubleQuote,
  RightDoubleQuote,
  Bullet,
  Language,
  AnsiCodePage,
  Destination,
  FieldResult
};

// Filled once on first use, never changed.
const std::unordered_map<std::string_view, Word>& words() {
  // The keys are views of string literals, which live as long as the program. Names are matched by
  // exact case.
  static const auto* const table = new std::unordered_map<std::string_view, Word>{
      {"b", Word::Bold},
      {"i", Word::Italic},
      {"scaps", Word::SmallCaps},
      {"super", Word::Super},
      {"nosupersub", Word::NoSuperSub},
      {"plain", Word::Plain},
      {"cf", Word::ColourForeground},
      {"uc", Word::FallbackCount},
      {"u", Word::Unicode},
      {"par", Word::Break},
      {"line", Word::Break},
      {"tab", Word::Tab},
      {"emdash", Word::EmDash},
      {"endash", Word::EnDash},
      {"lquote", Word::LeftQuote},
      {"rquote", Word::RightQuote},
      {"ldblquote", Word::LeftDoubleQuote},
      {"rdblquote", Word::RightDoubleQuote},
      {"bullet", Word::Bullet},
      {"lang", Word::Language},
      {"ansicpg", Word::AnsiCodePage},
      // Destinations whose whole group is ignored.
      {"info", Word::Destination},
      {"pict", Word::Destination},
      {"fonttbl", Word::Destination},
      {"objdata", Word::Destination},
      {"fldinst", Word::Destination},
      {"colortbl", Word::Destination},
      {"generator", Word::Destination},
      {"stylesheet", Word::Destination},
      {"txfieldstart", Word::Destination},
      {"txfielddatadef", Word::Destination},
      // Shown even after "\*".
      {"fldrslt", Word::FieldResult},
      {"txfieldtext", Word::FieldResult},
  };
  return *table;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Takes a whole decoded character, since the two after `\'` may lie outside ASCII; -1 marks one
// that is not a hex digit.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// One run of the tokeniser over one fragment.
class Tokeniser {
 public:
  // Keeps a view only, so the text must outlive the tokeniser.
  explicit Tokeniser(std::string_view input) : in_(input) {}

  std::string run() && {
    while (at_ < in_.size()) step();
    // The input may end while a high surrogate still waits for its partner.
    if (pending_high_) write(replacement);
    return std::move(out_).take();
  }

 private:
  void step() {
    const char c = in_[at_];
    switch (c) {
      case '\\':
        backslash();
        return;
      case '{':
        // The state is copied, not reset: a group starts with the formatting around it, and its
        // own changes end at its closing brace.
        groups_.push_back({state_, destination_});
        fallback_ = 0;
        ++at_;
        return;
      case '}':
        // A closing brace without a partner goes back to the defaults, so in `\b x}y` only the x
        // is bold.
        if (groups_.empty()) {
          state_ = State{};
          destination_ = false;
        } else {
          state_ = groups_.back().state;
          destination_ = groups_.back().destination;
          groups_.pop_back();
        }
        fallback_ = 0;
        ++at_;
        return;
      // These bytes are dropped without touching the fallback count: a raw line break is neither
      // text nor a fallback unit.
      case '\0':
      case '\n':
      case '\r':
        ++at_;
        return;
      default:
        text_run();
    }
  }

  void text_run() {
    if (fallback_ > 0) {
      // Only one character is a fallback unit, not the whole run.
      std::size_t length = 0;
      utf8::decode_at(in_, at_, length);
      at_ += length;
      --fallback_;
      return;
    }
    // The length 6 is given because the set contains a NUL, at which a view made from the bare
    // literal would end, leaving out the line breaks.
    std::size_t end = in_.find_first_of(std::string_view("\\{}\0\n\r", 6), at_);
    if (end == std::string_view::npos) end = in_.size();
    // Plain text cannot complete a surrogate pair, so the replacement goes out first, ahead of the
    // text that follows it.
    if (pending_high_) {
      write(replacement);
      pending_high_.reset();
    }
    emit(out_, in_.substr(at_, end - at_), state_);
    at_ = end;
  }

  // Takes one fallback unit if any are due; true when the unit is dropped.
  bool drop_fallback_unit() {
    if (fallback_ == 0) return false;
    --fallback_;
    return true;
  }

  void backslash() {
    if (at_ + 1 >= in_.size()) {
      at_ = in_.size();  // a backslash at the very end ends the input
      return;
    }
    const char next = in_[at_ + 1];
    // When fewer than two characters follow the apostrophe, hex_escape() returns false with `at_`
    // unmoved and the pair is read as a control symbol: `\'e` gives "e".
    if (next == '\'' && hex_escape()) return;
    if (is_ascii_letter(next)) {
      control_word();
      return;
    }
    if (next == '*') {
      // The flag waits for the next control word, which act() uses to decide whether the group is
      // shown.
      destination_ = true;
      at_ += 2;
      return;
    }
    control_symbol();
  }

  // "\'hh": four characters, when two follow the apostrophe.
  bool hex_escape() {
    const std::size_t first = at_ + 2;
    if (first >= in_.size()) return false;
    std::size_t first_length = 0;
    const char32_t high = utf8::decode_at(in_, first, first_length);
    const std::size_t second = first + first_length;
    if (second >= in_.size()) return false;
    std::size_t second_length = 0;
    const char32_t low = utf8::decode_at(in_, second, second_length);
    // Moves past both characters before any check, so bad digits vanish instead of showing up as
    // text: `\'zz` gives nothing. They still use up a fallback unit if one is due.
    at_ = second + second_length;
    if (drop_fallback_unit()) return true;
    const int h = hex_value(high);
    const int l = hex_value(low);
    if (h < 0 || l < 0) return true;
    // For `\'e9` this is 14 * 16 + 9 = 233, which code page 1252 reads as é.
    const auto byte = static_cast<std::uint8_t>(h * 16 + l);
    write(state_.code_page == 1255 ? windows_1255(byte) : windows_1252(byte));
    return true;
  }

  void control_symbol() {
    std::size_t length = 0;
    const char32_t symbol = utf8::decode_at(in_, at_ + 1, length);
    at_ += 1 + length;
    if (drop_fallback_unit()) return;
    switch (symbol) {
      case '\\':
      case '{':
      case '}':
        write(symbol);
        break;
      case '_':
        write(U'-');
        break;
      case '~':
        write(0x00A0);
        break;
      // Any other symbol is consumed without output, such as `\-` or a backslash before a line
      // break.
      default:
        break;
    }
  }

  void control_word() {
    const std::size_t name_start = at_ + 1;
    std::size_t end = name_start;
    while (end < in_.size() && is_ascii_letter(in_[end])) ++end;
    const std::string_view name = in_.substr(name_start, end - name_start);

    std::optional<std::int32_t> parameter;
    bool negative = false;
    // The sign is consumed even without digits, so `\b-x` turns bold on and shows "x".
    if (end < in_.size() && in_[end] == '-') {
      negative = true;
      ++end;
    }
    const std::size_t digits_start = end;
    std::int64_t value = 0;
    bool in_range = true;
    while (end < in_.size() && is_ascii_digit(in_[end])) {
      // The sum stops growing once it passes 2147483648, so a long row of digits cannot overflow
      // it, yet all digits are still consumed. The one above INT32_MAX is let through because it
      // is valid after a minus sign.
      if (in_range) {
        value = value * 10 + (in_[end] - '0');
        if (value > std::int64_t{INT32_MAX} + 1) in_range = false;
      }
      ++end;
    }
    if (end > digits_start && in_range) {
      if (negative) value = -value;
      // Rejects 2147483648 without a minus sign, which the loop lets through. The word then acts
      // as if it had no parameter.
      if (value >= INT32_MIN && value <= INT32_MAX)
        parameter = static_cast<std::int32_t>(value);
    }
    // Only one space belongs to the control word; a second one is text, so `\b  x` keeps a space
    // before the x.
    if (end < in_.size() && in_[end] == ' ') ++end;
    at_ = end;
    act(name, parameter);
  }

  void act(std::string_view name, std::optional<std::int32_t> parameter) {
    const auto found = words().find(name);
    if (destination_) {
      // "\*" marks the group as a destination this reader may not know;
      // only field results are shown.
      destination_ = false;
      if (found == words().end() || found->second != Word::FieldResult)
        state_.skip = true;
    }
    if (found == words().end()) return;
    // A missing parameter means on: `\b` and `\b1` switch on, `\b0` switches off.
    const bool on = !parameter || *parameter != 0;
    switch (found->second) {
      case Word::Bold:
        state_.bold = on;
        break;
      case Word::Italic:
        state_.italic = on;
        break;
      case Word::SmallCaps:
        state_.small_caps = on;
        break;
      case Word::Super:
        state_.superscript = true;
        break;
      case Word::NoSuperSub:
        state_.superscript = false;
        break;
      case Word::Plain:
        // Clears the character formatting only. The code page, the fallback count and `skip` stay,
        // so `\plain` inside an ignored destination does not bring its text back.
        state_.bold = state_.italic = state_.small_caps = state_.red = false;
        state_.superscript = false;
        break;
      case Word::ColourForeground:
        // The colour table is skipped, so entry 6 counts as red whatever the table says. Other
        // numbers, and `\cf` without one, end the red text.
        state_.red = parameter == 6;
        break;
      case Word::FallbackCount:
        // A negative count is taken as 0 and a missing one as 1. It belongs to the group's state,
        // so the closing brace restores the outer count.
        state_.fallback_count =
            parameter ? static_cast<std::uint64_t>(std::max(*parameter, 0)) : 1;
        break;
      case Word::Unicode:
        if (parameter) unicode_escape(static_cast<std::uint16_t>(*parameter));
        break;
      case Word::Break:
        // Directly into the output: a break carries no formatting.
        if (!state_.skip) out_.markup("<br/>");
        break;
      case Word::Tab:
        write(U' ');
        break;
      case Word::EmDash:
        write(0x2014);
        break;
      case Word::EnDash:
        write(0x2013);
        break;
      case Word::LeftQuote:
        write(0x2018);
        break;
      case Word::RightQuote:
        write(0x2019);
        break;
      case Word::LeftDoubleQuote:
        write(0x201C);
        break;
      case Word::RightDoubleQuote:
        write(0x201D);
        break;
      case Word::Bullet:
        write(0x2022);
        break;
      case Word::Language:
        // Any other language, or none, goes back to 1252.
        state_.code_page = parameter == 1037 ? 1255 : 1252;
        break;
      case Word::AnsiCodePage:
        state_.code_page = parameter ? static_cast<std::uint16_t>(*parameter) : 1252;
        break;
      case Word::Destination:
        state_.skip = true;
        break;
      case Word::FieldResult:
        // Nothing to switch on: the content is shown because act() did not set `skip` for it.
        break;
    }
  }

  // "\uN": one UTF-16 code unit, surrogate pairs joined across two escapes.
  void unicode_escape(std::uint16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A second high surrogate shows that the first has no partner.
      if (pending_high_) write(replacement);
      pending_high_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (pending_high_) {
        write(0x10000 + ((static_cast<char32_t>(*pending_high_) - 0xD800) << 10) +
              (unit - 0xDC00));
      } else {
        write(replacement);
      }
      pending_high_.reset();
    } else {
      if (pending_high_) write(replacement);
      write(unit);
      pending_high_.reset();
    }
    // Sets the count rather than adding to it, so a new escape discards units left from the one
    // before. Both halves of a pair get here, so each has its own fallback dropped.
    fallback_ = state_.fallback_count;
  }

  void write(char32_t c) {
    std::string run;
    text::append_utf8(run, c);
    // Going through emit() gives a single character the same treatment as a run: skipped groups,
    // superscripts and formatting tags.
    emit(out_, run, state_);
  }

  struct Group {
    State state;
    // Saved so that a word in an inner group, which may use up the flag there, does not use it up
    // for the outer group.
    bool destination;
  };

  std::string_view in_;
  std::size_t at_ = 0;
  RawOutput out_;
  State state_;
  std::vector<Group> groups_;                  // no depth limit: each entry is small
  std::uint64_t fallback_ = 0;                 // fallback units still to drop
  std::optional<std::uint16_t> pending_high_;  // a high surrogate awaiting its pair
  bool destination_ = false;                   // "\*" seen, the next word decides
};

// The text of a superscript as the reader sees it: the escaped buffer text
// decoded, and TAB, LF and CR as spaces, as an attribute value holding it
// reads back.
std::string marker_text(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size();) {
    if (escaped[i] == '&') {
      // Requires text from escape(), in which an ampersand only starts an entity and a semicolon
      // ends it.
      const std::size_t semicolon = escaped.find(';', i);
      const std::string_view entity = escaped.substr(i, semicolon - i + 1);
      if (entity == "&amp;")
        out += '&';
      else if (entity == "&lt;")
        out += '<';
      else if (entity == "&gt;")
        out += '>';
      else if (entity == "&quot;")
        out += '"';
      else
        out.append(entity);
      i += entity.size();
      continue;
    }
    const char c = escaped[i++];
    // An XML parser turns these characters into spaces in attribute values. Doing the same here
    // keeps a note's marker equal to the one read back from its anchor.
    out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  }
  return out;
}

// Calls `on_match(group)` for each superscript element of `buffer` and
// `on_between(text)` for the text before, between and after them.
template <class Between, class Match>
void for_each_sup(std::string_view buffer, Between on_between, Match on_match) {
  // `on_between` runs once more than `on_match` and may get empty text. With "a" in superscript
  // between x and y the calls are x, a, y.
  re2::StringPiece rest(buffer.data(), buffer.size());
  re2::StringPiece groups[2];
  while (sup_pattern().Match(rest, 0, rest.size(), RE2::UNANCHORED, groups, 2)) {
    on_between(std::string_view(
        rest.data(), static_cast<std::size_t>(groups[0].data() - rest.data())));
    on_match(std::string_view(groups[1].data(), groups[1].size()));
    rest.remove_prefix(
        static_cast<std::size_t>(groups[0].data() + groups[0].size() - rest.data()));
  }
  on_between(std::string_view(rest.data(), rest.size()));
}

// The running text and the footnote section of the intermediate markup.
struct Sections {
  std::string body;
  std::string footnotes;
  // Kept apart from `footnotes`, since a label with nothing after it still counts as a section.
  bool has_footnotes = false;
};

constexpr std::string_view footnote_label = "Footnote:";

Sections split_footnotes(const XmlTree& tree, std::string_view raw) {
  Sections out;
  const auto nodes = tree.nodes();
  // Node 0 is the root. `end` is the index just past a node's subtree, so the loop visits only the
  // root's children and treats each as a whole.
  for (std::size_t i = 1; i < nodes.size(); i = nodes[i].end) {
    const XmlTree::Node& node = nodes[i];
    if (node.kind == XmlTree::Kind::Text) {
      const std::string_view text = tree.text(node);
      if (out.has_footnotes) {
        out.footnotes += escape(text);
      } else if (const std::size_t label = text.find(footnote_label);
                 label != std::string_view::npos) {
        out.has_footnotes = true;
        out.body += escape(text.substr(0, label));
        out.footnotes += escape(text.substr(label + footnote_label.size()));
      } else {
        out.body += escape(text);
      }
      continue;
    }
    const std::string_view piece =
        raw.substr(node.begin_byte, node.end_byte - node.begin_byte);
    if (!out.has_footnotes) {
      // A label inside formatted text cannot be cut out without splitting the element, so the
      // whole element moves to the footnotes, label included. The texts are joined first, so the
      // label is found even across nested elements.
      std::string plain;
      for (std::size_t j = i + 1; j < node.end; ++j) {
        if (nodes[j].kind == XmlTree::Kind::Text) plain.append(tree.text(nodes[j]));
      }
      if (plain.find(footnote_label) != std::string::npos) out.has_footnotes = true;
    }
    (out.has_footnotes ? out.footnotes : out.body).append(piece);
  }
  return out;
}

}  // namespace

std::string rtf_raw(std::string_view rtf) { return Tokeniser(rtf).run(); }

Text rtf(std::string_view rtf) {
  const std::string raw = rtf_raw(rtf);
  const Result<XmlTree> tree = parse_wrapped(raw);
  // The tokeniser writes only escaped text and whole elements; a failure
  // here would be a fault of this reader, never of the input. Text that
  // still comes out is escaped, so it stays valid.
  if (!tree) return Text{escape(raw), {}};

  const Sections sections = split_footnotes(*tree, raw);
  Text out;
  out.markup.reserve(sections.body.size());
  if (!sections.has_footnotes) {
    for_each_sup(
        sections.body, [&](std::string_view text) { out.markup.append(text); },
        [&](std::string_view group) { out.markup.append(group); });
    return out;
  }

  bool in_note = false;
  for_each_sup(
      sections.footnotes,
      [&](std::string_view text) {
        // Text between the label and the first superscript belongs to no note and is dropped. The
        // flag also guards back(), which needs a note to exist.
        if (in_note) out.notes.back().markup.append(text);
      },
      [&](std::string_view group) {
        out.notes.push_back(Note{marker_text(group), "footnote", {}});
        in_note = true;
      });
  // A section without superscripts becomes one note. It can be copied as it is, since it holds no
  // `sup` element to take out.
  if (out.notes.empty()) out.notes.push_back(Note{"1", "footnote", sections.footnotes});

  for_each_sup(
      sections.body, [&](std::string_view text) { out.markup.append(text); },
      [&](std::string_view group) {
        out.markup += "<note marker=\"";
        // The marker is decoded and then escaped again. Escaping the buffer text directly would
        // turn `a&amp;b` into `a&amp;amp;b`.
        out.markup += escape(marker_text(group));
        out.markup += "\" kind=\"footnote\"/>";
      });
  return out;
}

}  // namespace markup
