#include "rich.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <forward_list>
#include <limits>
#include <utility>

#include "markup/escape.h"
#include "markup/plain.h"
#include "sword_markup.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace orvane_sword::rich {

namespace {

constexpr std::uint32_t no_tag = std::numeric_limits<std::uint32_t>::max();

// Elements whose whole content, text included, is dropped.
constexpr std::array<std::string_view, 8> skipped_elements{
    "svg", "math", "style", "embed", "script", "iframe", "object", "template"};

// Tags that stand between blocks of text: a space keeps the words on either
// side apart once the tag itself is gone.
constexpr std::array<std::string_view, 8> spaced_elements{
    "l", "p", "lg", "div", "def", "item", "sense", "entry"};

template <std::size_t N>
bool is_one_of(std::string_view key, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// Whether an attribute's written value survives XML attribute-value
// normalisation unchanged: a tab, line feed or carriage return reads back as
// a space, so such a value is never found again as written.
bool reads_back(std::string_view escaped) {
  // A plain loop: find_first_of searches its set once for every character.
  for (const char c : escaped) {
    if (c == '\t' || c == '\n' || c == '\r') return false;
  }
  return true;
}

// One attribute of a w start tag; the value is escaped.
struct WordAttribute {
  std::string_view name;  // "strong", "morph" or "lemma"
  std::string value;
  bool matchable = true;  // reads_back(value)
};

// A w start tag. Word annotations may add to its attributes after the text
// behind it has been written, so it is kept apart from the text and put in
// when the text is finished.
struct WordTag {
  std::vector<WordAttribute> attributes;
};

// One open element of a text.
struct Frame {
  std::string name;          // the key of the tag that opened it
  std::string_view element;  // the element written for it; empty for a plain q
  // The w start tag of the innermost open w element at or below this frame.
  std::uint32_t word = no_tag;
};

// The last character-data run of a text that is not all white space, as an
// XML reader of the text would see it: [start, end) with `end` just after
// its last character that is not white space, and its nearest w ancestor.
struct LastRun {
  std::size_t start = 0;
  std::size_t end = 0;
  std::uint32_t word = no_tag;
};

// Where a w start tag stands in a text: before the byte `at`.
struct Slot {
  std::size_t at = 0;
  std::uint32_t tag = no_tag;
};

// Whether `text` holds a character that is not White_Space, and where the
// last such character ends.
std::optional<std::size_t> end_of_content(std::string_view text) {
  // Text mostly ends in ASCII: read back over its white space to the last
  // other character, unless a byte beyond ASCII comes first.
  std::size_t back = text.size();
  while (back > 0 && static_cast<unsigned char>(text[back - 1]) < 0x80) {
    if (!text::is_white_space(static_cast<unsigned char>(text[back - 1]))) return back;
    --back;
  }
  if (back == 0) return std::nullopt;  // all ASCII white space
  std::optional<std::size_t> end;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t white = text::white_space_at(text, i);
    if (white != 0) {
      i += white;
    } else {
      i = text::next_char(text, i);
      end = i;
    }
  }
  return end;
}

// The start of the last word of text[start, end): just after its last
// White_Space character, or `start` when it holds none.
std::size_t last_word_start(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t word = start;
  std::size_t i = end;
  while (i > start) {
    std::size_t begin = i - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) {
      --begin;
    }
    if (text::white_space_at(text, begin) != 0) {
      word = i;
      break;
    }
    i = begin;
  }
  return word;
}

// Appends to `out` the characters that markup::escape wrote as `escaped`:
// the four references it writes are the only "&" in it.
void append_unescaped(std::string& out, std::string_view escaped) {
  for (std::size_t at = escaped.find('&'); at != std::string_view::npos;
       at = escaped.find('&')) {
    out.append(escaped.substr(0, at));
    escaped.remove_prefix(at);
    if (escaped.starts_with("&amp;")) {
      out += '&';
      escaped.remove_prefix(5);
    } else if (escaped.starts_with("&lt;")) {
      out += '<';
      escaped.remove_prefix(4);
    } else if (escaped.starts_with("&gt;")) {
      out += '>';
      escaped.remove_prefix(4);
    } else if (escaped.starts_with("&quot;")) {
      out += '"';
      escaped.remove_prefix(6);
    } else {
      out += '&';
      escaped.remove_prefix(1);
    }
  }
  out.append(escaped);
}

// The text being written: the running text of the record, or the body of a
// note or heading being collected. Its characters hold everything but the w
// start tags, which stand in slots; it follows its last non-blank run of
// character data, so that a word annotation finds its word at once instead
// of reading the whole text again.
class Text {
 public:
  std::vector<Frame> frames;

  std::uint32_t nearest_word() const {
    return frames.empty() ? no_tag : frames.back().word;
  }

  // Appends escaped character data.
  void append_text(std::string_view escaped) {
    if (escaped.empty()) return;
    const std::size_t before = chars_.size();
    chars_ += escaped;
    append_unescaped(plain_, escaped);
    if (const auto end = end_of_content(escaped)) {
      last_ = LastRun{run_start_, before + *end, nearest_word()};
    }
  }

  // Appends tags (markup that is not character data).
  void append_markup(std::string_view markup) {
    chars_ += markup;
    run_start_ = chars_.size();
  }

  // Appends the start tag of `element` with `attributes` (escaped values).
  void append_start_tag(std::string_view element,
                        const std::vector<WordAttribute>& attributes) {
    chars_ += '<';
    chars_ += element;
    for (const WordAttribute& attribute : attributes) {
      chars_ += ' ';
      chars_ += attribute.name;
      chars_ += "=\"";
      chars_ += attribute.value;
      chars_ += '"';
    }
    chars_ += '>';
    run_start_ = chars_.size();
  }

  // Appends the end tag of `element`.
  void append_end_tag(std::string_view element) {
    chars_ += "</";
    chars_ += element;
    chars_ += '>';
    run_start_ = chars_.size();
  }

  // Puts the start tag of w tag `tag` at the end.
  void append_word_tag(std::uint32_t tag) {
    slots_.push_back(Slot{chars_.size(), tag});
    run_start_ = chars_.size();
  }

  // Marks the start of an element that separates words in the plain line
  // (br, p, l): markup::plain reads a space there.
  void separate() { plain_ += ' '; }

  // The character data written so far, as a reader of the markup decodes
  // it, with the separating spaces: the plain line before normalisation.
  std::string_view plain() const { return plain_; }

  const std::optional<LastRun>& last_run() const { return last_; }

  // Wraps the last word of the last run in a new w element whose start tag
  // is `tag`: the run's text up to that word stays outside, the word goes
  // inside, and the white space after it follows the end tag.
  void wrap_last_word(std::uint32_t tag) {
    const LastRun run = *last_;
    const std::size_t word = last_word_start(chars_, run.start, run.end);
    constexpr std::string_view end_tag = "</w>";
    chars_.insert(run.end, end_tag);
    // Slots at or after the end move with the text behind it; the new one
    // goes after every slot at its place, which stand before the word.
    for (auto it = slots_.rbegin(); it != slots_.rend() && it->at >= run.end; ++it) {
      it->at += end_tag.size();
    }
    const auto place =
        std::upper_bound(slots_.begin(), slots_.end(), word,
                         [](std::size_t at, const Slot& slot) { return at < slot.at; });
    slots_.insert(place, Slot{word, tag});
    run_start_ =
        run_start_ <= run.end ? run.end + end_tag.size() : run_start_ + end_tag.size();
    last_ = LastRun{word, run.end, tag};
  }

  // The finished markup, w start tags put in.
  std::string render(const std::vector<WordTag>& tags) && {
    if (slots_.empty()) return std::move(chars_);
    std::size_t size = chars_.size();
    for (const Slot& slot : slots_) {
      size += 3;  // "<w" and ">"
      for (const WordAttribute& attribute : tags[slot.tag].attributes) {
        size += attribute.name.size() + attribute.value.size() + 4;  // ' ="' and '"'
      }
    }
    std::string out;
    out.reserve(size);
    std::size_t from = 0;
    for (const Slot& slot : slots_) {
      out.append(chars_, from, slot.at - from);
      from = slot.at;
      out += "<w";
      for (const WordAttribute& attribute : tags[slot.tag].attributes) {
        out += ' ';
        out += attribute.name;
        out += "=\"";
        out += attribute.value;
        out += '"';
      }
      out += '>';
    }
    out.append(chars_, from);
    return out;
  }

 private:
  std::string chars_;
  std::string plain_;          // see plain()
  std::vector<Slot> slots_;    // in document order
  std::size_t run_start_ = 0;  // where the character data at the end begins
  std::optional<LastRun> last_;
};

enum class Class { Note, Heading };

// A note or heading being collected.
struct Capture {
  Class kind = Class::Note;
  Text saved;  // the text outside it, with its open elements
  std::string_view note_kind;
  unsigned depth = 1;
};

// What one tag says, read from the text between "<" and ">".
class Tag {
 public:
  explicit Tag(std::string_view content) : content_(text::trim(content)) {}

  // Empty content, declarations and processing instructions mean nothing.
  bool ignored() const {
    return content_.empty() || content_.front() == '!' || content_.front() == '?';
  }

  void read() {
    closing = content_.front() == '/';
    self_closing = content_.back() == '/';
    std::size_t i = 0;
    while (i < content_.size() && content_[i] == '/') ++i;
    std::size_t end = i;
    while (end < content_.size() && content_[end] != '/' &&
           text::white_space_at(content_, end) == 0) {
      end = text::next_char(content_, end);
    }
    name = content_.substr(i, end - i);
    key = text::ascii_lower(name);
    rest_ = content_.substr(end);
  }

  // The value of the attribute `lower_name` (in ASCII lower case), "" when
  // missing: what sword_markup::attribute finds in sword_markup::attributes,
  // read without copying the names and values that need no decoding.
  std::string_view attribute(std::string_view lower_name) {
    if (!attributes_) attributes_ = sword_markup::raw_attributes(rest_);
    for (const auto& [name, value] : *attributes_) {
      if (!text::equal_ignoring_ascii_case(name, lower_name)) continue;
      if (value.find('&') == std::string_view::npos) return value;
      return decoded_.emplace_front(sword_markup::entities(value));
    }
    return {};
  }

  std::string_view name;  // as written
  std::string key;        // in ASCII lower case
  bool closing = false;
  bool self_closing = false;

 private:
  std::string_view content_;
  std::string_view rest_;
  std::optional<sword_markup::RawAttributes> attributes_;
  std::forward_list<std::string> decoded_;  // values with references, decoded
};

// The Strong's numbers of a white-space-separated value, normalised and
// joined with single spaces.
std::string strong_numbers(std::string_view value) {
  std::string out;
  // The pieces between runs of white space, as split_white_space gives them
  // (without making the list: every w element of a text comes here).
  for (std::size_t at = text::skip_white_space(value, 0); at < value.size();) {
    const std::size_t end = text::find_white_space(value, at);
    const std::size_t before = out.size();
    if (!out.empty()) out += ' ';
    if (!sword_markup::append_strong(out, value.substr(at, end - at))) out.resize(before);
    at = text::skip_white_space(value, end);
  }
  return out;
}

class Converter {
 public:
  Converted run(std::string_view input) {
    std::string spaced;
    if (input.find("< ") != std::string_view::npos) {
      spaced.reserve(input.size() + 16);
      std::size_t from = 0;
      for (std::size_t at = input.find("< "); at != std::string_view::npos;
           at = input.find("< ", at + 2)) {
        spaced.append(input, from, at - from);
        spaced += "&lt; ";
        from = at + 2;
      }
      spaced.append(input, from);
      input = spaced;
    }
    scan(input);
    while (!captures_.empty()) close_capture();
    finish(text_, 0);
    result_.plain = markup::normalize(text_.plain());
    result_.markup = std::move(text_).render(tags_);
    return std::move(result_);
  }

 private:
  bool writing() const { return skip_.empty() && variant_depth_ == 0; }

  void scan(std::string_view input) {
    std::size_t pos = 0;
    while (pos < input.size()) {
      const std::size_t lt = input.find('<', pos);
      if (lt == std::string_view::npos) {
        text(input.substr(pos));
        return;
      }
      text(input.substr(pos, lt - pos));
      const std::string_view from = input.substr(lt);
      if (from.starts_with("<!--")) {
        const std::size_t end = input.find("-->", lt);
        if (end == std::string_view::npos) return;
        pos = end + 3;
      } else if (from.starts_with("<![CDATA[")) {
        const std::size_t end = input.find("]]>", lt + 9);
        if (end == std::string_view::npos) return;
        if (writing())
          text_.append_text(markup::escape(input.substr(lt + 9, end - lt - 9)));
        pos = end + 3;
      } else {
        const std::size_t gt = tag_end(input, lt + 1);
        if (gt == std::string_view::npos) return;
        tag(input.substr(lt + 1, gt - lt - 1));
        pos = gt + 1;
      }
    }
  }

  // The ">" that ends the tag whose content starts at `from`, skipping
  // quoted stretches; npos when there is none.
  static std::size_t tag_end(std::string_view input, std::size_t from) {
    // A plain loop: find_first_of searches its set once for every character.
    for (std::size_t at = from; at < input.size(); ++at) {
      const char c = input[at];
      if (c == '>') return at;
      if (c == '"' || c == '\'') {
        at = input.find(c, at + 1);
        if (at == std::string_view::npos) return at;
      }
    }
    return std::string_view::npos;
  }

  void text(std::string_view raw) {
    if (raw.empty() || !writing()) return;
    if (raw.find('&') == std::string_view::npos) {
      text_.append_text(markup::escape(raw));
    } else {
      text_.append_text(markup::escape(sword_markup::entities(raw)));
    }
  }

  void tag(std::string_view content) {
    Tag tag(content);
    if (tag.ignored()) return;
    tag.read();

    if (!skip_.empty()) {
      if (tag.closing) {
        if (tag.key == skip_.back()) skip_.pop_back();
      } else if (!tag.self_closing && is_one_of(tag.key, skipped_elements)) {
        skip_.push_back(tag.key);
      }
      return;
    }
    if (is_one_of(tag.key, skipped_elements)) {
      if (!tag.closing && !tag.self_closing) skip_.push_back(tag.key);
      return;
    }
    if (variant_depth_ > 0) {
      if (tag.key == "seg") {
        if (tag.closing) {
          --variant_depth_;
        } else if (!tag.self_closing) {
          ++variant_depth_;
        }
      }
      return;
    }
    if (!tag.closing && tag.key == "seg" && tag.attribute("type") == "x-variant" &&
        tag.attribute("subtype") != "x-1") {
      if (!tag.self_closing) variant_depth_ = 1;
      return;
    }
    if (capture_tag(tag)) return;
    if (tag.name.starts_with("WG") || tag.name.starts_with("WH") ||
        tag.name.starts_with("WT") || tag.key == "sync") {
      annotate(tag);
      return;
    }
    if (tag.closing || tag.name == "Fi" || tag.name == "Fb" || tag.name == "Fr" ||
        !tag.attribute("eid").empty()) {
      close_element(tag.key);
      return;
    }
    open_element(tag);
  }

  // Notes and headings. Gives whether the tag was one of them.
  bool capture_tag(Tag& tag) {
    std::optional<Class> kind;
    if (tag.key == "note" || tag.name == "RF" || tag.name == "Rf") {
      kind = Class::Note;
    } else if (tag.key == "title" || tag.key == "head" || tag.key == "h1" ||
               tag.key == "h2" || tag.key == "h3" || tag.name.starts_with("TS") ||
               tag.name == "Ts") {
      kind = Class::Heading;
    }
    if (!kind) return false;
    const bool ending = tag.closing || tag.name == "Rf" || tag.name == "Ts";
    if (!captures_.empty() && captures_.back().kind == *kind) {
      Capture& capture = captures_.back();
      if (ending) {
        --capture.depth;
      } else if (!tag.self_closing) {
        ++capture.depth;
      }
      if (capture.depth == 0) close_capture();
      return true;
    }
    if (ending) return true;
    Capture capture;
    capture.kind = *kind;
    capture.saved = std::move(text_);
    capture.note_kind =
        tag.attribute("type") == "crossReference" ? "cross-reference" : "footnote";
    captures_.push_back(std::move(capture));
    text_ = Text();
    if (tag.self_closing) close_capture();
    return true;
  }

  // Closes the open elements of `text` above the lowest `depth`.
  static void finish(Text& text, std::size_t depth) {
    while (text.frames.size() > depth) {
      const std::string_view element = text.frames.back().element;
      text.frames.pop_back();
      if (!element.empty()) text.append_end_tag(element);
    }
  }

  void close_capture() {
    finish(text_, 0);
    Capture capture = std::move(captures_.back());
    captures_.pop_back();
    const bool cross_reference =
        capture.kind == Class::Note && capture.note_kind == "cross-reference";
    const std::string plain = cross_reference ? markup::normalize(text_.plain()) : "";
    std::string body = std::move(text_).render(tags_);
    text_ = std::move(capture.saved);
    if (capture.kind == Class::Heading) {
      result_.headings.push_back(std::move(body));
      return;
    }
    if (cross_reference && body.find("<ref ") == std::string::npos) {
      if (const auto found = target(plain)) {
        body = fmt::format("<ref target=\"{}\">{}</ref>", markup::escape(*found), body);
      }
    }
    const std::string marker = std::to_string(result_.notes.size() + 1);
    text_.append_markup(
        fmt::format("<note marker=\"{}\" kind=\"{}\"/>", marker, capture.note_kind));
    result_.notes.push_back(
        markup::Note{marker, std::string(capture.note_kind), std::move(body)});
  }

  void close_element(std::string_view key) {
    for (std::size_t i = text_.frames.size(); i > 0; --i) {
      if (text_.frames[i - 1].name == key) {
        finish(text_, i - 1);
        break;
      }
    }
    if (is_one_of(key, spaced_elements)) text_.append_text(" ");
  }

  // The element an opening tag writes, "" for none; the attributes of w,
  // foreign and ref go to `attributes` (escaped values).
  std::string_view element_of(Tag& tag, std::vector<WordAttribute>& attributes) {
    const std::string_view key = tag.key;
    if (key == "b" || key == "strong") return "b";
    if (key == "i" || key == "em") return "i";
    if (key == "small" || key == "divinename") return "sc";
    if (key == "transchange") return tag.attribute("type") == "added" ? "i" : "";
    if (key == "hi") {
      std::string_view look = tag.attribute("type");
      if (look.empty()) look = tag.attribute("rend");
      if (look == "bold") return "b";
      if (look == "italic") return "i";
      if (look == "smallcaps" || look == "small-caps") return "sc";
      return "";
    }
    if (key == "p") return "p";
    if (key == "div") return tag.attribute("type") == "paragraph" ? "p" : "";
    if (key == "l") return "l";
    if (key == "br" || key == "lb") return "br";
    if (key == "q") {
      std::string_view who = tag.attribute("who");
      while (who.starts_with('#')) who.remove_prefix(1);
      return text::equal_ignoring_ascii_case(who, "jesus") ? "red" : "";
    }
    if (key == "w") {
      attributes.reserve(3);
      const std::string_view lemma = tag.attribute("lemma");
      const std::string_view morph = tag.attribute("morph");
      std::string strong = strong_numbers(lemma);
      if (!strong.empty()) attributes.push_back({"strong", std::move(strong)});
      if (!morph.empty()) attributes.push_back({"morph", markup::escape(morph)});
      if (!lemma.empty()) attributes.push_back({"lemma", markup::escape(lemma)});
      return "w";
    }
    if (key == "foreign") {
      const std::string_view lang = tag.attribute("xml:lang");
      const std::string_view dir = tag.attribute("dir");
      if (!lang.empty()) attributes.push_back({"lang", markup::escape(lang)});
      if (dir == "ltr" || dir == "rtl") attributes.push_back({"dir", std::string(dir)});
      return "foreign";
    }
    if (key == "ref" || key == "reference" || key == "scripref") {
      std::string_view reference = tag.attribute("osisref");
      if (reference.empty()) reference = tag.attribute("passage");
      const auto found = target(reference);
      if (!found) return "";
      attributes.push_back({"target", markup::escape(*found)});
      return "ref";
    }
    if (tag.name == "FI") return "i";
    if (tag.name == "FB") return "b";
    if (tag.name == "FR") return "red";
    return "";
  }

  void open_element(Tag& tag) {
    const bool line_code = tag.name == "CM" || tag.name == "CL";
    if (captures_.empty() &&
        (tag.key == "p" || (tag.key == "div" && tag.attribute("type") == "paragraph") ||
         (tag.key == "milestone" && tag.attribute("type") == "x-p") ||
         tag.name == "CM")) {
      result_.paragraph = true;
    }
    std::vector<WordAttribute> attributes;
    const std::string_view element = line_code ? "" : element_of(tag, attributes);
    if (line_code || is_one_of(tag.key, spaced_elements)) text_.append_text(" ");
    if (line_code || element == "br") {
      text_.separate();
      text_.append_markup("<br/>");
      return;
    }
    std::uint32_t word = no_tag;
    if (element == "w") {
      for (WordAttribute& attribute : attributes) {
        attribute.matchable = reads_back(attribute.value);
      }
      word = static_cast<std::uint32_t>(tags_.size());
      tags_.push_back(WordTag{std::move(attributes)});
      text_.append_word_tag(word);
    } else if (!element.empty()) {
      if (element == "p" || element == "l") text_.separate();
      text_.append_start_tag(element, attributes);
    }
    if (!tag.self_closing || !tag.attribute("sid").empty()) {
      if (!element.empty() || tag.key == "q") {
        Frame frame{tag.key, element, word};
        if (word == no_tag) frame.word = text_.nearest_word();
        text_.frames.push_back(std::move(frame));
      }
    } else if (!element.empty()) {
      text_.append_end_tag(element);
    }
  }

  // A GBF or ThML word annotation: a Strong's number or morphology code that
  // belongs to the word written just before it.
  void annotate(Tag& tag) {
    std::string_view name;
    std::string value;
    if (tag.name.starts_with("WT")) {
      name = "morph";
      value = tag.name.substr(2);
    } else if (tag.name.starts_with("WG") || tag.name.starts_with("WH")) {
      name = "strong";
      value = sword_markup::strong(tag.name.substr(1)).value_or("");
    } else {
      const std::string type = text::ascii_lower(tag.attribute("type"));
      if (type == "strongs") {
        name = "strong";
        value = strong_numbers(tag.attribute("value"));
      } else if (type == "morph") {
        name = "morph";
        value = std::string(tag.attribute("value"));
      }
    }
    if (value.empty()) return;
    std::string escaped = markup::escape(value);

    const std::optional<LastRun>& run = text_.last_run();
    if (!run) {
      text_.append_markup(fmt::format("<w {}=\"{}\"/>", name, escaped));
      return;
    }
    if (run->word != no_tag) {
      std::vector<WordAttribute>& attributes = tags_[run->word].attributes;
      const auto found = std::find_if(
          attributes.begin(), attributes.end(),
          [&](const WordAttribute& attribute) { return attribute.name == name; });
      if (found == attributes.end()) {
        const bool matchable = reads_back(escaped);
        attributes.push_back({name, std::move(escaped), matchable});
      } else if (found->matchable) {
        found->value += ' ';
        found->value += escaped;
        found->matchable = reads_back(found->value);
      }
      return;
    }
    const bool matchable = reads_back(escaped);
    const auto word = static_cast<std::uint32_t>(tags_.size());
    tags_.push_back(WordTag{{WordAttribute{name, std::move(escaped), matchable}}});
    text_.wrap_last_word(word);
  }

  std::vector<WordTag> tags_;  // every w start tag of the record, by number
  Text text_;
  std::vector<Capture> captures_;  // innermost last
  std::vector<std::string> skip_;  // keys of open dropped elements
  unsigned variant_depth_ = 0;
  Converted result_;
};

}  // namespace

Converted convert(std::string_view text) { return Converter().run(text); }

}  // namespace orvane_sword::rich
