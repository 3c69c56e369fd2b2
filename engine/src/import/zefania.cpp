// Zefania XML Bibles: an XMLBIBLE root with an INFORMATION block and
// BIBLEBOOK, CHAPTER and VERS elements (or their one-letter forms), read
// as a stream of events in the file's declared encoding and turned into
// books and verses of stored markup: words with their Strong's numbers and
// morphology, styles, notes, line breaks, and captions as headings.
//
// The file goes through a strict decoder (a byte the encoding cannot decode
// ends the import) into the pull reader of xml_pull_internal.h, whose events
// drive one state machine, Source. Only the module, the open verse or
// caption and the per-number counts grow with the document.
#include <fcntl.h>
#include <fmt/format.h>
#include <re2/re2.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "file/descriptor.h"
#include "import/encoding_internal.h"
#include "import/formats.h"
#include "import/helpers.h"
#include "import/import.h"
#include "import/source.h"
#include "import/xml_pull_internal.h"
#include "import/zefania_internal.h"
#include "markup/escape.h"
#include "reference/books.h"
#include "text/ascii.h"
#include "text/number.h"
#include "text/unicode.h"

namespace import::zefania {
namespace {

using encoding::Decoder;
using encoding::Encoding;

// Size of the head that is read before an encoding is chosen, and of each later read. A
// declaration has to lie within the head to be found.
constexpr std::size_t file_buffer_bytes = 65536;

// An XML declaration naming an encoding, at the start of the text. White
// space is Unicode's White_Space; the label is the first capture.
const RE2& encoding_pattern() {
// Spelt out because RE2's own \s covers ASCII white space only.
#define WS                                                                         \
  "\\t\\n\\x{0B}\\f\\r "                                                           \
  "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}" \
  "\\x{3000}"
  // Built on first use and never freed, so no destructor runs at exit while it may still be in
  // use. The match is anchored to the start of the text, and [^>] keeps the search for "encoding"
  // within the declaration. From <?xml version="1.0" encoding="utf-16"?> it captures utf-16.
  static const RE2* const pattern = new RE2("^[" WS "\\x{FEFF}]*<\\?xml[^>]*?encoding[" WS
                                            "]*=[" WS "]*[\"']([^" WS "\"']+)[\"']");
#undef WS
  return *pattern;
}

// The start of `text` without U+FEFF characters and then white space.
std::string_view skip_start(std::string_view text) {
  // Several marks in a row are all removed, but one that follows white space stays.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  while (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  return text.substr(text::skip_white_space(text, 0));
}

// White space ends a name too, but is_zefania tests that separately because it can be more than
// one byte long.
bool is_name_end(char c) { return c == '/' || c == '>'; }

// ---------------------------------------------------------------------------
// The file as decoded text.

class FileInput final : public xml::Input {
 public:
  // Takes over the descriptor, which must stand just past the bytes in head: reading goes on from
  // there, and nothing seeks back.
  FileInput(file::Descriptor fd, std::string head, Decoder decoder)
      : fd_(std::move(fd)), head_(std::move(head)), decoder_(std::move(decoder)) {}

  Encoding encoding() const { return decoder_.encoding(); }

  // Hands out the head, then the file in chunks, then one closing call to the decoder, and only
  // after that returns false. True means "ask again", not "text was added": a chunk may end in the
  // middle of a character.
  Result<bool> read(std::string& out) override {
    if (done_) return false;
    if (!head_.empty()) {
      // Moved to a local and cleared, because a moved-from string has no guaranteed content and an
      // empty head_ is what marks this stage as done.
      const std::string head = std::move(head_);
      head_.clear();
      TRY(decoder_.decode(head, false, out));
      return true;
    }
    buffer_.resize(file_buffer_bytes);
    ssize_t n;
    do {
      n = ::read(fd_.get(), buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(Error::from_errno(errno));
    total_ += static_cast<std::uint64_t>(n);
    // Checked against the bytes as they arrive rather than the file's reported size, so a file
    // that grows during the import still meets the limit.
    if (total_ > max_source_bytes) return fail(std::string(source_too_large));
    if (n == 0) {
      // Set before the last decode, which passes no bytes and tells the decoder that the input has
      // ended, so a character still waiting for its remaining bytes can be settled there.
      done_ = true;
      TRY(decoder_.decode({}, true, out));
      return true;
    }
    TRY(decoder_.decode(std::string_view(buffer_.data(), static_cast<std::size_t>(n)),
                        false, out));
    return true;
  }

 private:
  file::Descriptor fd_;
  std::string head_;  // the bytes read first, not yet decoded
  Decoder decoder_;
  std::string buffer_;
  std::uint64_t total_ = 0;
  bool done_ = false;
};

// ---------------------------------------------------------------------------
// Start elements and their attributes.

struct StartElement {
  // These two are views of the reader's event, so an element is used only while that event is
  // handled. The lower-cased name is owned, because Document moves it onto its stack afterwards.
  std::string_view local;       // the local name as written
  std::string_view attributes;  // the attribute list as written
  std::string lower;            // the local name in ASCII lower case
};

// Drops a namespace prefix without checking it: zef:VERS and VERS are the same element here.
std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// One attribute's value, normalised and trimmed; nothing when absent.
Result<std::optional<std::string>> attr(const StartElement& element,
                                        std::string_view name) {
  // Scans from the first attribute on each call. An absent attribute gives nothing while an empty
  // one gives an empty string, and callers treat the two differently. A malformed attribute ahead
  // of the wanted one is an error; one behind it is not reached.
  xml::Attributes list(element.attributes);
  while (true) {
    auto next = list.next();
    if (!next) {
      return fail(std::move(next).error().context(
          fmt::format("malformed attribute in <{}>", element.local)));
    }
    if (!*next) return std::nullopt;
    // Attribute names are matched with their case, unlike element names.
    if ((*next)->name != name) continue;
    auto value = xml::normalise((*next)->raw_value);
    if (!value) {
      return fail(std::move(value).error().context(
          fmt::format("malformed value of {} in <{}>", name, element.local)));
    }
    return std::string(text::trim(*value));
  }
}

// ---------------------------------------------------------------------------
// The content state machine.

// What an inline element writes when it ends.
enum Closer : std::uint8_t {
  CloseWord,
  CloseBold,
  CloseItalic,
  CloseSmallCaps,
  CloseRed,
  CloseNothing
};
// Indexed by Closer, so the order here must follow the enumerators. CloseNothing has an empty tag,
// which lets an element without markup still take its place on the stack.
constexpr std::array<std::string_view, 6> closer_tags = {"</w>",  "</b>",   "</i>",
                                                         "</sc>", "</red>", ""};

// The markup built for one verse or one caption.
struct Inline {
  std::string markup;
  std::vector<markup::Note> notes;
  // One entry for each open inline element other than notes and line breaks. An end tag pops
  // exactly one, so an element that writes nothing must push CloseNothing or the ends would close
  // the wrong tags.
  std::vector<std::uint8_t> closers;
  // A note's text is gathered here, apart from the verse, until the outermost note ends.
  std::string note_text;
  std::string note_kind;
  std::uint64_t note_depth = 0;
  // False for captions. Note tags are then ignored and note_depth stays 0, so the note's words run
  // on in the caption's own text.
  bool notes_allowed = true;

  void close() {
    if (closers.empty()) return;
    markup += closer_tags[closers.back()];
    closers.pop_back();
  }
  void close_all() {
    while (!closers.empty()) close();
  }
  // Follows the same choice as plain text, so a break inside a note lands in the note.
  void line_break() { (note_depth > 0 ? note_text : markup) += "<br/>"; }

  void note_start(std::string_view kind) {
    if (!notes_allowed) return;
    // Only the outermost note sets the kind and clears the text; a nested one just adds to the
    // depth and its words join the outer note.
    if (note_depth == 0) {
      note_kind = std::string(kind);
      note_text.clear();
    }
    ++note_depth;
  }

  void note_end() {
    if (!notes_allowed) return;
    // Only the end that brings the depth from 1 to 0 stores a note. With "a" in a note and "b" in
    // a note nested in it, the depth runs 1, 2, 1, 0 and one note holding "ab" is stored.
    const std::uint64_t before = note_depth;
    if (note_depth > 0) --note_depth;
    if (before > 1) return;
    const std::string_view body = text::trim(note_text);
    // A blank note leaves neither an entry nor a marker, so the markers in a verse run 1, 2, 3
    // without gaps.
    if (body.empty()) return;
    const std::string marker = std::to_string(notes.size() + 1);
    notes.push_back({marker, note_kind, std::string(body)});
    // The verse keeps an empty element at the place where the note ended, tied to the stored text
    // by its marker.
    markup += fmt::format(R"(<note marker="{}" kind="{}"/>)", markup::escape(marker),
                          note_kind);
  }

  // A STYLE element.
  void styled(std::string_view fs, std::string_view css) {
    // The css text is matched without regard to case, so color:#FF0000 and color:red both count as
    // red. The fs value is compared exactly.
    const std::string lower_css = text::ascii_lower(css);
    const bool red = lower_css.find("ff0000") != std::string::npos ||
                     lower_css.find(":red") != std::string::npos ||
                     lower_css.find("(red") != std::string::npos;
    if (fs == "bold") {
      markup += "<b>";
      closers.push_back(CloseBold);
    } else if (fs == "italic" || fs == "emphasis" || fs == "illuminated") {
      markup += "<i>";
      closers.push_back(CloseItalic);
    } else if (fs == "small-caps" || fs == "divinename") {
      markup += "<sc>";
      closers.push_back(CloseSmallCaps);
    } else if (fs.empty() && red) {
      // Red is used only when fs is empty: a bold style that is also coloured red becomes bold
      // alone.
      markup += "<red>";
      closers.push_back(CloseRed);
    } else {
      closers.push_back(CloseNothing);
    }
  }
};

struct Pending {
  // Book and chapter are copied in when the verse opens, so storing it does not depend on what
  // Source holds by then.
  std::string book;
  std::string part;
  std::uint32_t chapter = 0;
  std::uint32_t verse = 0;
  std::uint32_t end_verse = 0;
  Inline inline_text;
  std::vector<std::string> headings;
};

struct Information {
  std::string buffer;
  std::string title, language, rights;
  // Name of the information element now being read. While it is set, text goes to the buffer and
  // nowhere else.
  std::optional<std::string> field;

  void close_field() {
    const std::string value(text::trim(buffer));
    buffer.clear();
    if (!field) return;
    // Only the three names taken by structural_start can be in the field, so the last branch is
    // the language.
    std::string& slot = *field == "title"    ? title
                        : *field == "rights" ? rights
                                             : language;
    // The first value that is not blank wins; a later title, rights or language element does not
    // replace it.
    if (!value.empty() && slot.empty()) slot = value;
    field.reset();
  }
};

// The code of a Zefania book number above 66.
std::optional<std::string_view> later_book(std::uint64_t number) {
  static constexpr std::pair<std::uint64_t, std::string_view> table[] = {
      {67, "JDT"}, {68, "WIS"},  {69, "TOB"},  {70, "SIR"},  {71, "BAR"},
      {72, "1MA"}, {73, "2MA"},  {74, "DAG"},  {75, "ESG"},  {76, "MAN"},
      {77, "3MA"}, {78, "4MA"},  {79, "LJE"},  {80, "1ES"},  {81, "2ES"},
      {82, "ODA"}, {83, "PSS"},  {85, "ENO"},  {87, "SUS"},  {88, "BEL"},
      {89, "PS2"}, {901, "S3Y"}, {902, "ESG"}, {903, "DAG"}, {904, "JUB"},
  };
  // Numbers outside the table, such as 84 and 86, give nothing, and start_book then goes by the
  // book's name.
  for (const auto& [key, code] : table)
    if (key == number) return code;
  return std::nullopt;
}

bool is_after_revelation(std::string_view code) {
  // Positions count from 0, so the 66 books fill 0 to 65 and 66 is the first place after them. An
  // unknown code gives false.
  const auto at = reference::position(code);
  return at && *at >= 66;
}

bool is_ascii_digits(std::string_view text) {
  return !text.empty() &&
         std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

class Source {
 public:
  // Holds the module by reference and adds verses to it as they close, so after a failed import it
  // may be partly filled.
  explicit Source(module::Module& module) : module_(module) {}

  // Each start must be matched by one end, in document order, because both skip_depth_ and
  // inline_depth_ are plain counters. finish comes once, after the last event.
  Result<void> start(const StartElement& element);
  Result<void> end(std::string_view lower);
  void text(std::string_view text);
  Result<void> finish(bool complete);

 private:
  Result<void> structural_start(const StartElement& element);
  Result<void> inline_start(Inline& open, const StartElement& element);
  Result<void> start_book(const StartElement& element);
  Result<void> start_chapter(const StartElement& element);
  Result<void> start_verse(const StartElement& element);
  Result<void> start_heading(const StartElement& element);
  Result<void> word(Inline& open, const StartElement& element);
  Result<void> flush_verse();
  void close_chapter();
  void close_heading();
  // At most one of the two is open: a caption opens only through structural_start, which is not
  // reached while either is open, and start_verse runs after close_heading.
  Inline* open_inline() {
    if (verse_) return &verse_->inline_text;
    if (heading_) return &*heading_;
    return nullptr;
  }

  // Where the verses of one number stand in the module.
  struct Seen {
    // Indexes into the module's verses, not pointers, since the list moves its elements as it
    // grows.
    std::vector<std::size_t> at;
  };
  using Key = std::tuple<std::string, std::uint32_t, std::uint32_t>;

  module::Module& module_;
  std::string biblename_;
  Information information_;
  bool in_information_ = false;
  // Finished captions waiting for a verse, each with the verse number it names, or 0 when it
  // belongs to whichever verse comes next.
  std::vector<std::pair<std::uint32_t, std::string>> pending_headings_;
  // Empty between books and while a book without a place is skipped.
  std::optional<std::string> book_;
  // The number as the file gives it, kept to tell which testament a bare Strong's number belongs
  // to.
  std::uint64_t book_number_ = 0;
  std::optional<Pending> verse_;
  std::uint32_t heading_vref_ = 0;
  std::optional<Inline> heading_;
  // Depth inside a subtree that is left out, counting its top element. At 0 nothing is being
  // skipped.
  std::uint64_t skip_depth_ = 0;
  // Elements open inside the current verse or caption, not counting the verse or caption itself.
  // This is how end tells an inline end tag from the one that closes the container.
  std::uint64_t inline_depth_ = 0;
  // Kept for the whole document, so a repeat is found even when the same chapter is opened a
  // second time further on.
  std::map<Key, Seen> seen_verses_;
  std::uint32_t chapter_ = 0;
};

Result<void> Source::start(const StartElement& element) {
  if (skip_depth_ > 0) {
    // Children of a skipped element only move the counter. For one child the depth goes 1, 2, 1,
    // 0, and reading resumes after the skipped element's own end.
    ++skip_depth_;
    return {};
  }
  Inline* open = open_inline();
  if (!open) return structural_start(element);
  ++inline_depth_;
  return inline_start(*open, element);
}

Result<void> Source::structural_start(const StartElement& element) {
  const std::string& name = element.lower;
  if (name == "xmlbible" || name == "x") {
    biblename_ = TRY(attr(element, "biblename")).value_or("");
  } else if (name == "information" || name == "i") {
    in_information_ = true;
  } else if (name == "title" || name == "rights" || name == "language") {
    if (in_information_) {
      information_.field = name;
      information_.buffer.clear();
    }
  } else if (name == "biblebook" || name == "b") {
    // The order matters: the caption joins the waiting list first, the verse is stored, and
    // close_chapter then reports what is left. All of this comes before start_book changes book_,
    // which that report names.
    close_heading();
    TRY(flush_verse());
    close_chapter();
    return start_book(element);
  } else if (name == "chapter" || name == "c") {
    close_heading();
    TRY(flush_verse());
    close_chapter();
    return start_chapter(element);
  } else if (name == "vers" || name == "v") {
    close_heading();
    TRY(flush_verse());
    return start_verse(element);
  } else if (name == "caption" || name == "ca" || name == "prolog" || name == "p" ||
             name == "remark" || name == "r") {
    return start_heading(element);
  } else if (name == "appinfo" || name == "ai") {
    // The element counts itself, so its own end tag brings the depth back to 0.
    skip_depth_ = 1;
  }
  return {};
}

Result<void> Source::start_heading(const StartElement& element) {
  const auto vref = TRY(attr(element, "vref"));
  // A missing or unreadable vref becomes 0, which ties the caption to the next verse instead of
  // failing the import.
  const auto number = vref ? text::parse_u32(*vref) : Result<std::uint32_t>(0u);
  heading_vref_ = number ? *number : 0;
  heading_.emplace();
  heading_->notes_allowed = false;
  return {};
}

Result<void> Source::start_book(const StartElement& element) {
  const auto bnumber = TRY(attr(element, "bnumber"));
  if (!bnumber) return fail("a Bible book has no number");
  const auto parsed = text::parse_u64(*bnumber);
  if (!parsed) {
    return fail(Error(parsed.error())
                    .context(fmt::format("invalid Bible book number {}", *bnumber)));
  }
  const std::uint64_t number = *parsed;
  // Refused here because number - 1 below would wrap around and index far outside the table.
  if (number == 0) return fail("invalid Bible book number 0");
  const std::string bname = TRY(attr(element, "bname")).value_or("");

  std::optional<std::string_view> code;
  if (number <= 66) {
    // The first 66 places of the table are in the order of the source's numbers: 40 takes index
    // 39.
    code = reference::books()[number - 1].code;
  } else {
    code = later_book(number);
  }
  if (code) {
    const auto named = reference::code(bname);
    // A name can overrule the number only when both point past the first 66 books. For numbers 1
    // to 66 the number stands, whatever the name says; for 74 a name known as another later book
    // wins over DAG.
    if (named && *named != *code && is_after_revelation(*named) &&
        is_after_revelation(*code))
      code = named;
  } else {
    code = reference::code(bname);
    if (!code) {
      warn(module_,
           fmt::format(
               "Source book number {} ({}) has no place in this library; book skipped",
               number, bname));
      // Skips everything up to the book's end tag. end() returns early while skipping and never
      // reaches its own book branch, so the book state is cleared here.
      skip_depth_ = 1;
      book_.reset();
      chapter_ = 0;
      pending_headings_.clear();
      return {};
    }
  }
  // The file's own name is preferred; the library's is used only when that is blank.
  const std::string_view name =
      text::trim(bname).empty() ? reference::name(*code) : std::string_view(bname);
  module_.add_book(*code, name);
  book_ = std::string(*code);
  book_number_ = number;
  chapter_ = 0;
  pending_headings_.clear();
  return {};
}

Result<void> Source::start_chapter(const StartElement& element) {
  const auto cnumber = TRY(attr(element, "cnumber"));
  if (!cnumber) return fail("a chapter has no number");
  const auto number = text::parse_u32(*cnumber);
  if (!number)
    return fail(Error(number.error())
                    .context(fmt::format("invalid chapter number {}", *cnumber)));
  // Chapter 0 is accepted at this point. flush_verse leaves its verses out with a warning, so such
  // a chapter does not stop the import.
  chapter_ = *number;
  return {};
}

Result<void> Source::start_verse(const StartElement& element) {
  if (!book_) return fail("a verse appears outside a book");
  const auto vnumber = TRY(attr(element, "vnumber"));
  if (!vnumber) return fail("a verse has no number");
  const auto number = verse_number(*vnumber);
  if (!number)
    return fail(
        Error(number.error()).context(fmt::format("invalid verse number {}", *vnumber)));

  Pending& verse = verse_.emplace();
  std::vector<std::pair<std::uint32_t, std::string>> waiting;
  for (auto& [vref, markup] : pending_headings_) {
    // A caption goes to the verse it names, or to this one if it names none. With captions for 0
    // and 5 waiting, verse 1 takes the first, and the second waits until verse 5 opens.
    if (vref == 0 || vref == number->start) {
      verse.headings.push_back(std::move(markup));
    } else {
      waiting.emplace_back(vref, std::move(markup));
    }
  }
  pending_headings_ = std::move(waiting);
  verse.book = *book_;
  verse.part = number->part;
  verse.chapter = chapter_;
  verse.verse = number->start;
  verse.end_verse = number->end;
  return {};
}

Result<void> Source::inline_start(Inline& open, const StartElement& element) {
  const std::string& name = element.lower;
  const bool is_note = name == "note" || name == "n";
  const bool is_xref = name == "xref" || name == "xr";
  // Inside a note styles and words write no markup and only their text is kept. They still push a
  // closer, because their end tags will pop one.
  if (open.note_depth > 0) {
    if (is_note || is_xref) {
      if (open.notes_allowed) ++open.note_depth;
    } else if (name == "br") {
      open.line_break();
    } else {
      open.closers.push_back(CloseNothing);
    }
    return {};
  }
  if (name == "gr" || name == "g" || name == "gram") return word(open, element);
  if (name == "style" || name == "st" || name == "s") {
    const std::string fs = TRY(attr(element, "fs")).value_or("");
    const std::string css = TRY(attr(element, "css")).value_or("");
    open.styled(fs, css);
  } else if (is_note) {
    const auto type = TRY(attr(element, "type"));
    open.note_start(type == "crossReference" ? "cross-reference" : "footnote");
  } else if (is_xref) {
    open.note_start("cross-reference");
  } else if (name == "br") {
    // A break pushes no closer, and end() in turn pops none for it.
    open.line_break();
  } else {
    open.closers.push_back(CloseNothing);
  }
  return {};
}

Result<void> Source::word(Inline& open, const StartElement& element) {
  std::string strong;
  std::vector<std::string> seen;
  if (const auto str = TRY(attr(element, "str"))) {
    // One word can carry several numbers. A leading "strong:" and then "#" are stripped, so
    // strong:#H7225 is read as H7225.
    for (std::string_view piece : text::split_white_space(*str)) {
      while (piece.starts_with("strong:")) piece.remove_prefix(7);
      while (piece.starts_with('#')) piece.remove_prefix(1);
      if (piece.empty()) continue;
      std::optional<std::string> item = strong_item(piece);
      // Digits that strong_item does not accept get their letter from the book: 7225 in book 1
      // becomes H7225, and 976 in book 40 becomes G976. In books above 66 there is no such rule
      // and they are left out.
      if (!item && is_ascii_digits(piece) && book_) {
        if (book_number_ >= 1 && book_number_ <= 39) item = "H" + std::string(piece);
        if (book_number_ >= 40 && book_number_ <= 66) item = "G" + std::string(piece);
      }
      // A number repeated within the word is kept once, at its first place.
      if (!item || std::ranges::find(seen, *item) != seen.end()) continue;
      if (!strong.empty()) strong += ' ';
      strong += *item;
      seen.push_back(std::move(*item));
    }
  }
  const std::string morph = TRY(attr(element, "rmac")).value_or("");
  // With neither a number nor morphology the text is kept without a word element, and the closer
  // only balances the end tag.
  if (strong.empty() && morph.empty()) {
    open.closers.push_back(CloseNothing);
    return {};
  }
  open.markup += "<w";
  if (!strong.empty())
    open.markup += fmt::format(R"( strong="{}")", markup::escape(strong));
  if (!morph.empty()) open.markup += fmt::format(R"( morph="{}")", markup::escape(morph));
  open.markup += '>';
  open.closers.push_back(CloseWord);
  return {};
}

Result<void> Source::end(std::string_view name) {
  if (skip_depth_ > 0) {
    --skip_depth_;
    return {};
  }
  if (inline_depth_ > 0) {
    // Mirrors start: the counter falls for each end tag inside a verse or caption, whatever its
    // name.
    --inline_depth_;
    Inline* open = open_inline();
    if (!open) return {};
    if (name == "note" || name == "n" || name == "xref" || name == "xr") {
      // Notes push no closer, so their end must not pop one; note_end works by depth instead.
      open->note_end();
    } else if (name != "br") {
      open->close();
    }
    return {};
  }
  if (name == "vers" || name == "v") {
    TRY(flush_verse());
  } else if (name == "chapter" || name == "c") {
    TRY(flush_verse());
    close_chapter();
  } else if (name == "biblebook" || name == "b") {
    TRY(flush_verse());
    close_chapter();
    // Cleared only after close_chapter, whose warning still needs the book's code.
    book_.reset();
    chapter_ = 0;
  } else if (name == "caption" || name == "ca" || name == "prolog" || name == "p" ||
             name == "remark" || name == "r") {
    close_heading();
  } else if (name == "information" || name == "i") {
    in_information_ = false;
    information_.close_field();
  } else if (name == "title" || name == "rights" || name == "language") {
    if (in_information_ && information_.field == name) information_.close_field();
  }
  return {};
}

void Source::text(std::string_view text) {
  if (skip_depth_ > 0) return;
  // An open information field takes the text first. The buffer is not escaped, because its values
  // become metadata and not markup.
  if (information_.field) {
    information_.buffer += text;
    return;
  }
  Inline* open = open_inline();
  // White space between chapters and verses ends here, since no verse or caption is open to take
  // it. Text that is kept is escaped again, so a resolved ampersand goes back into the markup as
  // an entity.
  if (!open) return;
  (open->note_depth > 0 ? open->note_text : open->markup) += markup::escape(text);
}

void Source::close_heading() {
  if (!heading_) return;
  heading_->close_all();
  // Trimming only tests for a blank caption; the stored heading keeps its own spaces.
  if (!text::trim(heading_->markup).empty())
    pending_headings_.emplace_back(heading_vref_, std::move(heading_->markup));
  heading_.reset();
}

void Source::close_chapter() {
  // What still waits names a verse that never opened, such as vref 40 in a chapter of 31 verses,
  // or stood after the last verse. Clearing the list keeps it from attaching to the next chapter.
  for (const auto& [vref, markup] : pending_headings_) {
    warn(module_,
         fmt::format("Source caption in {} {} names no verse of that chapter (vref "
                     "{}); caption kept out of the text",
                     book_.value_or(""), chapter_, vref));
  }
  pending_headings_.clear();
  chapter_ = 0;
}

Result<void> Source::flush_verse() {
  // Does nothing without an open verse, so both start and end tags may call it.
  if (!verse_) return {};
  Pending verse = std::move(*verse_);
  // Closed before any check, so that every early return below leaves no verse open.
  verse_.reset();
  if (verse.chapter == 0) {
    warn(module_,
         fmt::format("Source chapter 0 in {} is not scripture; chapter 0 skipped",
                     verse.book));
    return {};
  }
  verse.inline_text.close_all();

  // Each number keeps where its verses stand, so that a repeat looks at
  // those verses only.
  Seen& seen = seen_verses_[Key{verse.book, verse.chapter, verse.verse}];
  const std::size_t repeats = seen.at.size();
  // Parts are the letters a to z. With 26 verses already stored, the next one would have no letter
  // left.
  if (repeats >= 26) {
    return fail(fmt::format("too many duplicate verse rows for {} {}:{}", verse.book,
                            verse.chapter, verse.verse));
  }
  if (repeats > 0) {
    char letter = 'a';
    // Repeats of one verse number become parts. The first verse 3 is stored bare; a second makes
    // it 3a and is itself 3b; a third finds a and b in place and becomes 3c. An earlier part that
    // is not the letter due at its place, such as a first row already marked b, ends the import.
    for (const std::size_t at : seen.at) {
      reference::VerseRef& earlier = module_.verses[at].reference;
      if (earlier.part.empty()) {
        earlier.part = std::string(1, letter);
      } else if (earlier.part != std::string_view(&letter, 1)) {
        return fail(fmt::format("verse {} {}:{}{} appears more than once", earlier.book,
                                earlier.chapter, earlier.verse, earlier.part));
      }
      ++letter;
    }
    // Replaces any part the source gave, so the letters follow the order of the rows.
    verse.part = std::string(1, letter);
  }
  // Recorded before the verse is appended, when the size of the list is still the index it will
  // get.
  seen.at.push_back(module_.verses.size());
  module::Verse& added = module_.verses.emplace_back();
  added.reference = reference::VerseRef{std::move(verse.book), verse.chapter, verse.verse,
                                        std::move(verse.part)};
  added.end_verse = verse.end_verse;
  added.markup = std::move(verse.inline_text.markup);
  added.notes = std::move(verse.inline_text.notes);
  added.headings = std::move(verse.headings);
  return {};
}

Result<void> Source::finish(bool complete) {
  // Complete means that the root was seen and every element was closed, so a file cut short is
  // refused even if it holds whole verses.
  if (!complete) return fail("unfinished XMLBIBLE document");
  if (module_.verses.empty())
    return fail("no scripture verses in the Zefania XML document");
  module::Metadata& metadata = module_.metadata;
  if (!information_.title.empty()) {
    // The information block's title comes before the root's biblename. With neither, the title the
    // module already has is left alone.
    metadata.title = information_.title;
  } else if (!biblename_.empty()) {
    metadata.title = biblename_;
  }
  if (!information_.language.empty()) set_language(module_, information_.language);
  if (!information_.rights.empty()) metadata.licence = information_.rights;
  // Added to what the caller put there, giving for example "kjv.xml (Zefania XML)".
  metadata.source += " (Zefania XML)";
  return {};
}

// ---------------------------------------------------------------------------
// The reader loop.

class Document {
 public:
  Document(FileInput& input, module::Module& module)
      : input_(input), reader_(input), source_(module) {}

  Result<void> read();

 private:
  Result<void> start(std::string_view name, std::string_view attributes);
  Result<void> declaration(std::string_view content);

  // Shared with the reader, which draws text from it, while declaration asks it which encoding is
  // in use. It must outlive this object.
  FileInput& input_;
  xml::Reader reader_;
  Source source_;
  std::vector<std::string> stack_;  // lower-cased local names of the open elements
  bool root_seen_ = false;
  bool declaration_seen_ = false;
};

Result<void> Document::start(std::string_view name, std::string_view attributes) {
  StartElement element{local_name(name), attributes, {}};
  element.lower = text::ascii_lower(element.local);
  const std::string& lower = element.lower;
  if (stack_.empty()) {
    // The root has to be spelt in full, in any case, and a second root is refused even after the
    // first has closed.
    if (lower != "xmlbible" || root_seen_) return fail("expected one XMLBIBLE root");
    root_seen_ = true;
  } else {
    // Only the direct parent counts, so a chapter wrapped in another element is refused. The
    // checks come before Source sees the element and therefore hold inside notes and skipped parts
    // too.
    const std::string& parent = stack_.back();
    if ((lower == "b" || lower == "biblebook") && parent != "xmlbible")
      return fail("book outside XMLBIBLE");
    if ((lower == "c" || lower == "chapter") && parent != "biblebook" && parent != "b")
      return fail("chapter outside book");
    if ((lower == "v" || lower == "vers") && parent != "chapter" && parent != "c")
      return fail("verse outside chapter");
  }
  // Source reads the lower-cased name, so the name may be moved onto the stack only after this
  // call.
  TRY(source_.start(element));
  stack_.push_back(std::move(element.lower));
  return {};
}

Result<void> Document::declaration(std::string_view content) {
  if (root_seen_ || declaration_seen_) return fail("misplaced XML declaration");
  {
    // A first pass makes sure that version leads the declaration; the second list below starts
    // again from the beginning to find the encoding.
    xml::Attributes list(content);
    auto first = list.next();
    if (!first) return fail(std::move(first).error().context("invalid XML declaration"));
    if (!*first || (*first)->name != "version")
      return fail(
          Error("the declaration has no version").context("invalid XML declaration"));
  }
  xml::Attributes list(content);
  while (true) {
    auto next = list.next();
    if (!next)
      return fail(std::move(next).error().context("malformed attribute in <?xml?>"));
    if (!*next) break;
    if ((*next)->name != "encoding") continue;
    const std::string_view label = (*next)->raw_value;
    const auto declared = encoding::for_label(label);
    if (!declared) return fail("unsupported declared encoding");
    const Encoding current = input_.encoding();
    const bool utf16 = current == encoding::utf16le() || current == encoding::utf16be();
    // Decoding began before the declaration was parsed, so its label can only confirm the choice.
    // A plain "utf-16" names no byte order and is accepted for either one; anything else must
    // match exactly.
    if (!(*declared == current) &&
        !(utf16 && text::equal_ignoring_ascii_case(label, "utf-16")))
      return fail("declared encoding disagrees with source bytes");
    break;
  }
  declaration_seen_ = true;
  return {};
}

Result<void> Document::read() {
  using Kind = xml::Event::Kind;
  while (true) {
    auto event = reader_.next();
    if (!event) {
      return fail(std::move(event).error().context(
          fmt::format("malformed XML at byte {}", reader_.position())));
    }
    switch (event->kind) {
      case Kind::Start:
        TRY(start(event->name, event->content));
        break;
      case Kind::End:
        // Guards the pop_back below, which is undefined on an empty stack.
        if (stack_.empty()) return fail("unexpected closing element");
        TRY(source_.end(text::ascii_lower(local_name(event->name))));
        stack_.pop_back();
        break;
      case Kind::Text:
        // White space before and after the root is allowed, anything else is not.
        if (stack_.empty() && !text::trim(event->content).empty())
          return fail("text outside XMLBIBLE");
        source_.text(event->content);
        break;
      case Kind::CData:
        source_.text(event->content);
        break;
      case Kind::Reference: {
        std::string character;
        // A reference arrives as its own event and is turned into one character, then joins the
        // text around it by the same path.
        text::append_utf8(character, TRY(xml::resolve(event->name)));
        source_.text(character);
        break;
      }
      case Kind::Declaration:
        TRY(declaration(event->content));
        break;
      case Kind::Doctype:
        return fail("document type declarations are not accepted");
      case Kind::Comment:
      case Kind::Instruction:
        break;
      case Kind::Finished:
        return source_.finish(root_seen_ && stack_.empty());
    }
  }
}

// Reads the file's head and sets up its decoding: the declared encoding,
// unless the first bytes show UTF-16.
Result<void> read_file(const std::filesystem::path& path, module::Module& module) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; it changes nothing
  // for a regular file.
  file::Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
  std::string head(file_buffer_bytes, '\0');
  std::size_t got = 0;
  // A read may return less than was asked for, so this goes on until the head is full or the file
  // ends. Otherwise a short first read could cut the declaration in two.
  while (got < head.size()) {
    const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);

  Encoding chosen = encoding::utf8();
  // The choice goes from weak to strong: UTF-8, then the declared encoding, then what the first
  // bytes show. A UTF-8 mark is only skipped and leaves the choice as it stands.
  if (const auto declared = declared_encoding(head)) chosen = *declared;
  const std::string_view first = std::string_view(head).substr(0, 64);
  std::size_t skip = 0;
  if (first.starts_with("\xFE\xFF")) {
    chosen = encoding::utf16be();
    skip = 2;
  } else if (first.starts_with("\xFF\xFE")) {
    chosen = encoding::utf16le();
    skip = 2;
  } else if (first.starts_with("\xEF\xBB\xBF")) {
    skip = 3;
  } else if (first.starts_with(std::string_view("\0<\0?", 4))) {
    chosen = encoding::utf16be();
  } else if (first.starts_with(std::string_view("<\0?\0", 4))) {
    chosen = encoding::utf16le();
  }
  head.erase(0, skip);
  Decoder decoder = TRY(Decoder::make(chosen, true));
  FileInput input(std::move(fd), std::move(head), std::move(decoder));
  Document document(input, module);
  return document.read();
}

}  // namespace

std::optional<Encoding> declared_encoding(std::string_view bytes) {
  // RE2 matches UTF-8, so other bytes are replaced first. An ASCII declaration comes through
  // unchanged, while one in UTF-16 does not match because of the zero bytes between its letters.
  const std::string text = text::to_valid_utf8(bytes);
  re2::StringPiece label;
  if (!RE2::PartialMatch(text, encoding_pattern(), &label)) return std::nullopt;
  // The label is a view into the local text, so it is looked up before that text goes away. An
  // unknown label and a missing declaration both give nothing.
  return encoding::for_label(std::string_view(label.data(), label.size()));
}

bool is_zefania(std::string_view head) {
  Encoding chosen = encoding::utf8();
  if (head.size() >= 3 && head.starts_with("\xEF\xBB\xBF")) {
    head.remove_prefix(3);
  } else if (head.size() >= 2 && head.starts_with("\xFF\xFE")) {
    chosen = encoding::utf16le();
    head.remove_prefix(2);
  } else if (head.size() >= 2 && head.starts_with("\xFE\xFF")) {
    chosen = encoding::utf16be();
    head.remove_prefix(2);
  } else if (const auto declared = declared_encoding(head)) {
    chosen = *declared;
  }
  // Lenient, unlike the import itself, because the head may end in the middle of a character.
  const std::string decoded = encoding::decode_lenient(chosen, head);
  std::string_view text = skip_start(decoded);

  // Passes over declarations, instructions, comments and a document type, each with the white
  // space after it, to reach the root tag. One that does not close within the head gives false.
  while (true) {
    if (text.starts_with("<?")) {
      const std::size_t close = text.find("?>");
      if (close == std::string_view::npos) return false;
      text.remove_prefix(close + 2);
    } else if (text.starts_with("<!--")) {
      const std::size_t close = text.find("-->");
      if (close == std::string_view::npos) return false;
      text.remove_prefix(close + 3);
    } else if (text.size() >= 9 &&
               text::equal_ignoring_ascii_case(text.substr(0, 9), "<!DOCTYPE")) {
      std::size_t depth = 0;
      std::size_t i = 9;
      // A ">" inside the bracketed part does not end the declaration: in <!DOCTYPE X [<!ELEMENT a
      // ANY>]> the first one is met at depth 1 and only the last at depth 0.
      for (; i < text.size(); ++i) {
        if (text[i] == '[') ++depth;
        if (text[i] == ']' && depth > 0) --depth;
        if (text[i] == '>' && depth == 0) break;
      }
      if (i == text.size()) return false;
      text.remove_prefix(i + 1);
    } else {
      break;
    }
    text = text.substr(text::skip_white_space(text, 0));
  }
  if (!text.starts_with('<')) return false;
  text.remove_prefix(1);
  std::size_t end = 0;
  while (end < text.size() && !is_name_end(text[end]) &&
         text::white_space_at(text, end) == 0)
    end = text::next_char(text, end);
  // The whole name must match, so a root with a namespace prefix is not recognised, and neither is
  // a name cut off by the end of the head.
  return text::equal_ignoring_ascii_case(text.substr(0, end), "xmlbible");
}

Result<void> read(const std::filesystem::path& path, module::Module& module) {
  auto read = read_file(path, module);
  if (!read) {
    // Every failure gets the path in front. A path may hold any bytes, so it is made valid UTF-8
    // before it goes into the message.
    return fail(std::move(read).error().context("could not import: " +
                                                text::to_valid_utf8(path.native())));
  }
  return {};
}

}  // namespace import::zefania
