/*
 * Turns one record text into a Markup by a single left-to-right scan. run() cuts the text into
 * plain stretches and tags: decoded text goes through route(), which picks the receiving buffers
 * from the open regions, notes, words and variants, and tags go through handle_tag(), which
 * changes that state. finish() then stores what is still open and derives the collapsed and
 * escaped texts. A variant's inner markup goes back through parse_inner with top_level clear. The
 * attribute, entity and Strong's number helpers keep no state and are open to outside callers as
 * well.
 */
#include "sword_markup.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "markup/plain.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace orvane_sword::sword_markup {

namespace {

constexpr std::array<std::string_view, 5> heading_elements{"h1", "h2", "h3", "head",
                                                           "title"};
constexpr std::array<std::string_view, 8> skipped_elements{
    "svg", "math", "style", "embed", "script", "iframe", "object", "template"};
// Opening, closing and self-closing tags of these elements each add a space, so "line", a br tag
// and "next" read "line next" and not "linenext". Doubled spaces do no harm, since
// markup::normalize collapses them.
constexpr std::array<std::string_view, 10> separator_elements{
    "l", "p", "br", "lb", "lg", "div", "def", "item", "sense", "entry"};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  for (const std::string_view candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

// The text of a named character reference, or nothing for another name.
std::optional<std::string_view> named_reference(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> table{{
      {"lt", "<"},
      {"gt", ">"},
      {"amp", "&"},
      {"quot", "\""},
      {"apos", "'"},
      {"nbsp", " "},
      {"ndash", "\u2013"},
      {"mdash", "\u2014"},
      {"lsquo", "\u2018"},
      {"rsquo", "\u2019"},
      {"ldquo", "\u201C"},
      {"rdquo", "\u201D"},
  }};
  for (const auto& [key, value] : table) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Reads `digits` (one optional leading "+") in `radix`; nothing when a
// character is not a digit, nothing follows the sign, or the value does not
// fit 32 bits.
std::optional<std::uint32_t> parse_digits(std::string_view digits, unsigned radix) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // The value is checked against 32 bits before the next multiplication, so the 64-bit sum cannot
  // wrap: it is at most 4294967295 * 16 + 15. Leading zeros cost nothing.
  std::uint64_t value = 0;
  for (const char c : digits) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Appends what the reference "&{name};" stands for to `out`; false when it
// is no reference this scanner knows (the caller then keeps it as written).
bool append_reference(std::string& out, std::string_view name) {
  if (auto named = named_reference(name)) {
    out += *named;
    return true;
  }
  if (!name.starts_with('#')) return false;
  std::string_view digits = name.substr(1);
  unsigned radix = 10;
  if (digits.starts_with('x') || digits.starts_with('X')) {
    radix = 16;
    digits.remove_prefix(1);
  }
  const auto value = parse_digits(digits, radix);
  // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so they count as unknown and
  // the reference stays in the text as written.
  if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return false;
  const char32_t c = *value;
  // A dropped control still answers true: the reference is known but adds nothing, so "a&#0;b"
  // becomes "ab". False would make the caller copy the reference itself.
  const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
  const bool kept_control = (c >= 0x09 && c <= 0x0D) || c == 0x85;
  if (!control || kept_control) text::append_utf8(out, c);
  return true;
}

// The state of one left-to-right scan of a text.
class Scanner {
 public:
  // Holds only a view, so the caller's string must live until run() has returned. One Scanner
  // serves one run(): the result is moved out and the state is not reset.
  Scanner(std::string_view text, bool top_level) : text_(text), top_level_(top_level) {}

  Markup run();

 private:
  // Whether a variant that does not count as reading text is open.
  bool excluded() const { return variant_open_ && variant_subtype_ != "x-1"; }

  void route(std::string_view piece);
  void route_separator();
  void handle_tag(std::size_t lt, std::size_t gt);
  bool handle_region(std::string_view name, std::string_view lower, bool closing,
                     bool self_closing);
  bool handle_variant(std::size_t lt, std::size_t gt, bool closing, bool self_closing,
                      const Attributes& attrs);
  void handle_word(bool closing, bool self_closing, const Attributes& attrs);
  void handle_red(std::string_view name, std::string_view lower, bool closing,
                  bool self_closing, const Attributes& attrs);
  void handle_note(bool closing, bool self_closing);
  void handle_numbers(std::string_view name, std::string_view lower,
                      const Attributes& attrs);
  void end_word();
  void lower_red();
  void finish();

  std::string_view text_;  // the scanned text
  bool top_level_;
  Markup markup_;
  std::string plain_;

  std::vector<std::string> skip_;  // open heading and skipped elements, lower-cased
  // Set only while the outermost open region is a heading; a heading inside another region or an
  // excluded variant leaves it clear.
  bool heading_open_ = false;
  std::string heading_;

  bool note_open_ = false;
  std::string note_;
  int note_depth_ = 0;

  bool word_open_ = false;
  std::string word_;
  std::vector<std::string> word_strongs_;
  std::vector<std::string> word_morphology_;

  int red_depth_ = 0;
  std::string red_;
  std::vector<bool> q_stack_;  // per open q element: whether it is a red one

  bool variant_open_ = false;
  std::string variant_subtype_;
  std::size_t variant_start_ = 0;  // just after the variant's opening tag
  int seg_depth_ = 0;
};

// The order of the checks is the priority: an open region takes text first, then an excluded
// variant drops it, then a note keeps it for itself. What is left goes to the reading text and
// also to an open word and to the words of Jesus, which can overlap.
void Scanner::route(std::string_view piece) {
  if (!skip_.empty()) {
    // Text inside a region nested in a heading is not part of the heading.
    if (heading_open_ && skip_.size() == 1) heading_ += piece;
    return;
  }
  if (excluded()) return;
  if (note_open_) {
    note_ += piece;
    return;
  }
  plain_ += piece;
  if (word_open_) word_ += piece;
  if (red_depth_ > 0) red_ += piece;
}

// Relies on handle_tag having returned already inside a region or an excluded variant, so neither
// is checked here. The open word gets no space: "word", a br tag and "break" give the Word
// "wordbreak".
void Scanner::route_separator() {
  if (note_open_) {
    note_ += ' ';
    return;
  }
  plain_ += ' ';
  if (red_depth_ > 0) red_ += ' ';
}

// While a region is open every tag ends here, so words, notes and numbers inside it are not
// recorded, and an unclosed region takes the rest of the text. A closing tag counts only when it
// matches the innermost entry of skip_.
bool Scanner::handle_region(std::string_view name, std::string_view lower, bool closing,
                            bool self_closing) {
  // GBF tells the ends of a title apart by case: TS, or a longer code such as TS1, opens it and Ts
  // closes it without a slash. The name as written is therefore needed beside the lower-cased one.
  const bool gbf_title_end = name == "Ts";
  const bool heading = is_one_of(lower, heading_elements) || name.starts_with("TS");
  const bool region = heading || is_one_of(lower, skipped_elements);
  if (!skip_.empty()) {
    if (closing || gbf_title_end) {
      const bool matches =
          gbf_title_end ? skip_.back().starts_with("ts") : skip_.back() == lower;
      if (matches) {
        skip_.pop_back();
        if (skip_.empty() && heading_open_) {
          markup_.headings.push_back(markup::normalize(heading_));
          heading_open_ = false;
          heading_.clear();
        }
      }
    } else if (region && !self_closing) {
      skip_.emplace_back(lower);  // a region nested in a region
    }
    return true;
  }
  if (!region) return false;
  if (!closing && !self_closing) {
    // In an excluded variant the region is pushed without a heading, so the heading shows up in
    // the variant's reading alone.
    if (heading && !excluded()) {
      heading_open_ = true;
      heading_.clear();
    }
    skip_.emplace_back(lower);
  }
  return true;
}

// Counts seg elements to find the closing tag that belongs to the variant. With one seg inside it
// the depth goes 1, 2, 1, 0, and only the last step stores the variant. Inner seg tags answer
// false and go on as ordinary tags.
bool Scanner::handle_variant(std::size_t lt, std::size_t gt, bool closing,
                             bool self_closing, const Attributes& attrs) {
  if (!variant_open_) {
    if (closing || self_closing || attribute(attrs, "type") != "x-variant") return false;
    variant_open_ = true;
    variant_subtype_ = std::string(attribute(attrs, "subtype"));
    variant_start_ = gt + 1;
    seg_depth_ = 1;
    return true;
  }
  if (closing) {
    --seg_depth_;
  } else if (!self_closing) {
    ++seg_depth_;
  }
  if (seg_depth_ != 0) return false;
  const std::string_view raw = text_.substr(variant_start_, lt - variant_start_);
  // The reading comes from a second scan with variants switched off, so a variant inside this one
  // is ordinary markup there and the recursion ends after one level.
  markup_.variants.push_back(
      Variant{std::move(variant_subtype_), std::string(raw), parse_inner(raw, false)});
  variant_open_ = false;
  variant_subtype_.clear();
  return true;
}

void Scanner::end_word() {
  if (!word_open_) return;
  markup_.words.push_back(Word{markup::normalize(word_), std::move(word_strongs_),
                               std::move(word_morphology_)});
  word_open_ = false;
  word_.clear();
  word_strongs_.clear();
  word_morphology_.clear();
}

std::vector<std::string> split_words(std::string_view value) {
  std::vector<std::string> words;
  for (const std::string_view piece : text::split_white_space(value))
    words.emplace_back(piece);
  return words;
}

// A w tag of whatever kind first ends the open word, since words do not nest. If a second w opens
// after "one ", the word "one" is stored and the new one begins.
void Scanner::handle_word(bool closing, bool self_closing, const Attributes& attrs) {
  end_word();
  if (closing) return;
  auto strongs = strong_list(attribute(attrs, "lemma"));
  auto morphology = split_words(attribute(attrs, "morph"));
  if (self_closing) {
    markup_.words.push_back(
        Word{std::string(), std::move(strongs), std::move(morphology)});
    return;
  }
  word_open_ = true;
  word_.clear();
  word_strongs_ = std::move(strongs);
  word_morphology_ = std::move(morphology);
}

void Scanner::lower_red() {
  --red_depth_;
  if (red_depth_ == 0) {
    markup_.red_letter.push_back(markup::normalize(red_));
    red_.clear();
  }
}

void Scanner::handle_red(std::string_view name, std::string_view lower, bool closing,
                         bool self_closing, const Attributes& attrs) {
  if (name == "FR") {
    if (!closing && !self_closing) ++red_depth_;
  } else if (name == "Fr") {
    if (red_depth_ > 0) lower_red();
  } else if (lower == "q") {
    if (closing) {
      if (q_stack_.empty()) return;
      // Each open q has an entry, red or not, so a closing tag undoes its own opening. With a q of
      // Peter inside one of Jesus the stack is {true, false}: the inner close pops false and
      // leaves the depth at 1, the outer pops true and ends the run.
      const bool red = q_stack_.back();
      q_stack_.pop_back();
      // An Fr code may already have brought the depth to 0 while the q was open, and the count
      // must not go negative.
      if (red && red_depth_ > 0) lower_red();
    } else if (!self_closing) {
      std::string_view who = attribute(attrs, "who");
      while (who.starts_with('#')) who.remove_prefix(1);
      const bool red = text::equal_ignoring_ascii_case(who, "jesus");
      q_stack_.push_back(red);
      if (red) ++red_depth_;
    }
  }
}

// Inner notes only move the depth, so their text joins the outer footnote.
void Scanner::handle_note(bool closing, bool self_closing) {
  if (closing) {
    if (note_depth_ <= 1) {
      if (note_open_) {
        markup_.footnotes.push_back(markup::normalize(note_));
        note_open_ = false;
        note_.clear();
      }
      note_depth_ = 0;
    } else {
      --note_depth_;
    }
  } else if (!self_closing) {
    if (note_depth_ == 0) {
      note_open_ = true;
      note_.clear();
    }
    ++note_depth_;
  } else if (note_depth_ == 0) {
    markup_.footnotes.emplace_back();
  }
}

void Scanner::handle_numbers(std::string_view name, std::string_view lower,
                             const Attributes& attrs) {
  if (lower == "w") {
    for (auto& number : strong_list(attribute(attrs, "lemma"))) {
      markup_.strongs.push_back(std::move(number));
    }
    for (const std::string_view code :
         text::split_white_space(attribute(attrs, "morph"))) {
      markup_.morphology.emplace_back(code);
    }
  } else if (lower == "sync") {
    const std::string_view type = attribute(attrs, "type");
    if (text::equal_ignoring_ascii_case(type, "strongs")) {
      for (auto& number : strong_list(attribute(attrs, "value"))) {
        markup_.strongs.push_back(std::move(number));
      }
    } else if (text::equal_ignoring_ascii_case(type, "morph")) {
      // The value is one code even with white space in it, while the morph attribute of a w is
      // split.
      markup_.morphology.emplace_back(attribute(attrs, "value"));
    }
  } else if (name.starts_with("WG") || name.starts_with("WH")) {
    // Dropping the W leaves a reference strong() can read: WG2316 gives "G2316".
    if (auto number = strong(name.substr(1)))
      markup_.strongs.push_back(std::move(*number));
  } else if (name.starts_with("WT") && name.size() > 2) {
    markup_.morphology.emplace_back(name.substr(2));
  }
}

// Regions come first so that nothing inside one is interpreted. The variant check comes before
// excluded(), since the closing seg of an excluded variant would otherwise be dropped with its
// other tags and the variant would never end.
void Scanner::handle_tag(std::size_t lt, std::size_t gt) {
  const std::string_view inner = text::trim(text_.substr(lt + 1, gt - lt - 1));
  if (inner.empty() || inner.front() == '!' || inner.front() == '?') return;

  const bool closing = inner.front() == '/';
  const bool self_closing = inner.back() == '/';
  std::string_view rest = inner;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  std::size_t name_end = 0;
  while (name_end < rest.size() && rest[name_end] != '/' &&
         text::white_space_at(rest, name_end) == 0) {
    name_end = text::next_char(rest, name_end);
  }
  const std::string_view name = rest.substr(0, name_end);
  const std::string lower = text::ascii_lower(name);

  if (handle_region(name, lower, closing, self_closing)) return;

  // Only a few elements look at their attributes; the others skip the work.
  const bool reads_attributes =
      lower == "seg" || lower == "w" || lower == "q" || lower == "sync";
  const Attributes attrs =
      reads_attributes ? attributes(rest.substr(name_end)) : Attributes{};

  if (top_level_ && lower == "seg" && !note_open_ &&
      handle_variant(lt, gt, closing, self_closing, attrs)) {
    return;
  }
  if (excluded()) return;

  // Inside a note w tags are ignored, so one that closes there does not end a word begun outside
  // it.
  if (lower == "w" && !note_open_) handle_word(closing, self_closing, attrs);
  if (!note_open_) handle_red(name, lower, closing, self_closing, attrs);
  if (lower == "note" || name == "RF" || name == "Rf") {
    handle_note(closing || name == "Rf", self_closing);
  }
  if (!closing && !note_open_) handle_numbers(name, lower, attrs);
  if (is_one_of(lower, separator_elements) || name == "CM" || name == "CL") {
    route_separator();
  }
}

// Stores whatever the text left open as if it closed at the end. plain_text must be set before
// sanitized, which is made from it.
void Scanner::finish() {
  if (note_open_) markup_.footnotes.push_back(markup::normalize(note_));
  if (heading_open_) markup_.headings.push_back(markup::normalize(heading_));
  if (red_depth_ > 0) markup_.red_letter.push_back(markup::normalize(red_));
  end_word();
  if (variant_open_) {
    const std::string_view raw = text_.substr(variant_start_);
    markup_.variants.push_back(
        Variant{std::move(variant_subtype_), std::string(raw), parse_inner(raw, false)});
  }
  markup_.plain_text = markup::normalize(plain_);
  markup_.sanitized = sanitize_text(markup_.plain_text);
}

// A comment, CDATA section or tag without an end stops the scan and drops the rest, but finish()
// still runs and keeps what was collected.
Markup Scanner::run() {
  std::size_t pos = 0;
  while (pos < text_.size()) {
    const std::size_t lt = text_.find('<', pos);
    if (lt == std::string_view::npos) {
      route(entities(text_.substr(pos)));
      break;
    }
    // Entities are decoded after the split at "<", so an escaped "<" becomes text and cannot start
    // a tag.
    if (lt > pos) route(entities(text_.substr(pos, lt - pos)));
    const std::string_view at = text_.substr(lt);
    if (at.starts_with("<!--")) {
      // Searched from the "<" itself, so "<!-->" is a whole comment.
      const std::size_t end = text_.find("-->", lt);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    if (at.starts_with("<![CDATA[")) {
      const std::size_t start = lt + 9;
      const std::size_t end = text_.find("]]>", start);
      if (end == std::string_view::npos) break;
      // CDATA text is passed on undecoded, so "&amp;" in it stays as it is. Unlike other text it
      // is not added to an open heading, hence the check on skip_.
      if (skip_.empty() && !excluded()) route(text_.substr(start, end - start));
      pos = end + 3;
      continue;
    }
    // The tag ends at the first ">" outside quotes.
    char quote = 0;
    // In a tag with rend="x>y" the first ">" is passed over; a quote closes only on the character
    // that opened it.
    std::size_t gt = lt + 1;
    for (; gt < text_.size(); ++gt) {
      const char c = text_[gt];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (gt >= text_.size()) break;
    handle_tag(lt, gt);
    pos = gt + 1;
  }
  finish();
  return std::move(markup_);
}

}  // namespace

Markup parse_inner(std::string_view text, bool top_level) {
  // A "<" followed by a space is running text, not a tag.
  if (text.find("< ") == std::string_view::npos) return Scanner(text, top_level).run();
  // Each such "<" is escaped and later decoded again by entities(): "a < b" is scanned as "a &lt;
  // b" and reads "a < b". A variant's raw_markup therefore shows the escaped form.
  std::string scanned;
  scanned.reserve(text.size() + 16);
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = text.find("< ", pos);
    if (at == std::string_view::npos) break;
    scanned += text.substr(pos, at - pos);
    scanned += "&lt;";
    pos = at + 1;
  }
  scanned += text.substr(pos);
  return Scanner(scanned, top_level).run();
}

Attributes attributes(std::string_view text) {
  Attributes list;
  for (const auto& [name, value] : raw_attributes(text)) {
    list.emplace_back(text::ascii_lower(name), entities(value));
  }
  return list;
}

RawAttributes raw_attributes(std::string_view text) {
  RawAttributes list;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    // Slashes count as gaps between attributes, so the one ending a self-closing tag is not taken
    // for a name.
    while (i < n) {
      if (text[i] == '/') {
        ++i;
      } else if (const std::size_t ws = text::white_space_at(text, i)) {
        i += ws;
      } else {
        break;
      }
    }
    if (i >= n) break;
    std::size_t name_end = i;
    while (name_end < n && text[name_end] != '=' &&
           text::white_space_at(text, name_end) == 0) {
      name_end = text::next_char(text, name_end);
    }
    if (name_end == i) break;  // the text starts with "="
    const std::string_view name = text.substr(i, name_end - i);
    i = text::skip_white_space(text, name_end);
    // i already stands at the next name, so "bare next=1" still gives next.
    if (i >= n || text[i] != '=') continue;  // no value: dropped
    i = text::skip_white_space(text, i + 1);
    if (i >= n) break;
    std::string_view value;
    if (text[i] == '"' || text[i] == '\'') {
      const std::size_t close = text.find(text[i], i + 1);
      const std::size_t end = close == std::string_view::npos ? n : close;
      value = text.substr(i + 1, end - i - 1);
      i = close == std::string_view::npos ? n : close + 1;
    } else {
      const std::size_t end = text::find_white_space(text, i);
      value = text.substr(i, end - i);
      while (value.ends_with('/')) value.remove_suffix(1);
      i = end;
    }
    list.emplace_back(name, value);
  }
  return list;
}

// The view points into list, which must outlive it. An absent attribute and an empty one look
// alike.
std::string_view attribute(const Attributes& list, std::string_view name) {
  for (const auto& [key, value] : list) {
    if (key == name) return value;
  }
  return {};
}

// Decoded text is not read again, so "&amp;lt;" gives "&lt;" and not "<".
std::string entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out += text.substr(pos);
      break;
    }
    out += text.substr(pos, amp - pos);
    // A reference name has at most 15 characters: the ";" lies at most 16
    // bytes after the "&".
    const std::size_t semi = text.substr(amp + 1, 16).find(';');
    if (semi == std::string_view::npos) {
      out += '&';
      pos = amp + 1;
      continue;
    }
    const std::string_view name = text.substr(amp + 1, semi);
    // An unknown reference is copied up to its ";", even with another "&" inside: in "&a&amp;" the
    // name is "a&amp", so the whole stays as written.
    if (!append_reference(out, name)) out += text.substr(amp, semi + 2);
    pos = amp + semi + 2;
  }
  return out;
}

// Works on the part after the last colon: "x-a:b:strong:H07225" leaves "H07225", whose digits give
// 7225, so "H7225" is appended. What follows the digits is ignored: "G3588a" gives "G3588".
bool append_strong(std::string& out, std::string_view reference) {
  const std::size_t colon = reference.rfind(':');
  if (colon != std::string_view::npos) reference.remove_prefix(colon + 1);
  reference = text::trim(reference);
  if (reference.empty()) return false;
  char letter = reference.front();
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter != 'G' && letter != 'H') return false;
  std::size_t end = 1;
  while (end < reference.size() && reference[end] >= '0' && reference[end] <= '9') ++end;
  const auto number = parse_digits(reference.substr(1, end - 1), 10);
  // Nothing has been appended up to here, which keeps out unchanged on failure.
  if (end == 1 || !number) return false;
  // Ten characters hold the largest 32-bit value, 4294967295. to_chars writes no terminator, so
  // the end comes from written.ptr.
  char digits[10];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), *number);
  out += letter;
  out.append(digits, written.ptr);
  return true;
}

std::optional<std::string> strong(std::string_view reference) {
  std::string out;
  if (!append_strong(out, reference)) return std::nullopt;
  return out;
}

std::vector<std::string> strong_list(std::string_view value) {
  std::vector<std::string> numbers;
  for (const std::string_view word : text::split_white_space(value)) {
    if (auto number = strong(word)) numbers.push_back(std::move(*number));
  }
  return numbers;
}

std::string sanitize_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are all 0x80 or
  // above and match no case.
  for (const char c : text) {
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
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace orvane_sword::sword_markup
