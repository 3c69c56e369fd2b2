/*
 * Turns the text of a document's pages into draft rows, each holding a verse reference and escaped
 * HTML, and converts such rows to and from JSON. Index::draft loads the pages and propose walks
 * them line by line, carrying the current book and chapter from line to line and page to page. A
 * line that names a verse opens a new row; other text joins the row before it or stands alone
 * without a reference. The DraftBuilder collects the rows and keeps a running size, so a draft
 * that exceeds a limit fails as a whole.
 */
#include "documents/draft.h"

#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "documents/index.h"
#include "json/reading.h"
#include "json/record.h"
#include "markup/escape.h"
#include "reference/books.h"
#include "reference/passage.h"
#include "text/number.h"
#include "text/unicode.h"

namespace documents {
namespace {

// The member names read here are the ones to_json writes; a change to one needs the same change in
// the other.
constexpr json::Field<Draft> draft_fields[] = {
    {"page", json::into<&Draft::page>},
    {"reference", json::into<&Draft::reference>},
    {"html", json::into<&Draft::html>},
    {"doubtful", json::into<&Draft::doubtful>},
};
constexpr json::RecordForm draft_form{.type = "struct Draft", .fields = draft_fields};

// The length of `text` as markup::escape writes it.
std::size_t escaped_length(std::string_view text) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '&':
        length += 5;
        break;
      case '<':
      case '>':
        length += 4;
        break;
      case '"':
        length += 6;
        break;
      case '\xEF':
        // U+FFFE and U+FFFF become one space.
        if (i + 2 < text.size() && text[i + 1] == '\xBF' &&
            (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
          i += 2;
        }
        ++length;
        break;
      default:
        ++length;
    }
  }
  return length;
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A line that begins with a verse number: the number, then a full stop or
// colon with optional white space after it, or white space alone, then the
// verse text. Only ASCII digits read as a number; a line whose digits run
// on into other digits does not count, so they need no recognising here.
struct Numbered {
  std::uint32_t verse;
  std::size_t text;  // where the verse text starts
};

// "12. And" gives verse 12 with the text at offset 4. "12And" has no separator and "12." no text,
// so neither counts.
std::optional<Numbered> numbered(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && ascii_digit(line[end])) ++end;
  if (end == 0 || end == line.size()) return std::nullopt;
  std::size_t text = end;
  if (line[end] == '.' || line[end] == ':') {
    text = text::skip_white_space(line, end + 1);
  } else {
    text = text::skip_white_space(line, end);
    if (text == end) return std::nullopt;
  }
  if (text == line.size()) return std::nullopt;
  const auto verse = text::parse_u32(line.substr(0, end));
  // Digits that do not fit 32 bits make the line ordinary text.
  if (!verse) return std::nullopt;
  return Numbered{*verse, text};
}

// A verse the line names at its start.
struct Candidate {
  std::string book;
  std::uint32_t chapter = 0;
  std::uint32_t verse = 0;
  std::optional<std::uint32_t> end;
  // Offset into the line just after the reference or number; it equals the line's length when
  // nothing follows.
  std::size_t text = 0;
  // True when book and chapter came from earlier lines and only the verse number from this one.
  // Only then is the verse checked against the sequence.
  bool numbered = false;
};

// The longest start of `line`, within max_reference_prefix bytes, that
// reads as a reference with a verse and is not followed by a digit. A
// reference with a verse ends in a digit, so only the ends of digit runs
// are tried.
std::optional<Candidate> written_reference(std::string_view line) {
  std::optional<Candidate> found;
  const std::size_t last = std::min(line.size(), max_reference_prefix);
  for (std::size_t i = 1; i <= last; ++i) {
    // The second test looks at the byte after the prefix, even past the byte limit, so a number is
    // never cut in half: "3:16" is not tried as "3:1".
    if (!ascii_digit(line[i - 1]) || (i < line.size() && ascii_digit(line[i]))) continue;
    auto passage = reference::parse(line.substr(0, i));
    if (!passage || !passage->verse) continue;
    // A later, longer match replaces an earlier one, so "3:16-18" after a book name ends as the
    // whole range, not as verse 16 alone.
    found = Candidate{std::move(passage->book),
                      passage->chapter,
                      *passage->verse,
                      passage->end_verse,
                      i,
                      false};
  }
  return found;
}

// A decimal number of 32 bits, a leading "+" allowed.
std::optional<std::uint32_t> whole_number(std::string_view text) {
  auto number = text::parse_u32(text);
  if (!number) return std::nullopt;
  return *number;
}

std::string reference_text(const Candidate& candidate) {
  std::string text = candidate.book + " " + std::to_string(candidate.chapter) + ":" +
                     std::to_string(candidate.verse);
  if (candidate.end) text += "-" + std::to_string(*candidate.end);
  return text;
}

}  // namespace

Json to_json(const Draft& draft) {
  Json object = Json::object();
  object["page"] = draft.page;
  object["reference"] = draft.reference;
  object["html"] = draft.html;
  object["doubtful"] = draft.doubtful;
  return object;
}

Result<Draft> draft_from_json(const Json& value) {
  return json::read_record<draft_form>(value);
}

Result<std::vector<Draft>> drafts_from_json(const Json& value) {
  // One bad row below fails the whole list; no partial list is returned.
  if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
  std::vector<Draft> rows;
  rows.reserve(value.size());
  for (const Json& row : value) rows.push_back(TRY(draft_from_json(row)));
  return rows;
}

Result<std::string> DraftBuilder::paragraph(std::string_view text) const {
  // The 7 bytes are "<p>" and "</p>". The subtraction cannot wrap, because add and append raise
  // total_ only after checking that it stays within the limit. Nothing is counted here; that
  // happens when the paragraph is added or appended.
  if (escaped_length(text) + 7 > max_draft_text - total_) {
    return fail(std::string(too_much_text));
  }
  return "<p>" + markup::escape(text) + "</p>";
}

// Both limits are checked before anything changes, so a refused entry leaves rows and total as
// they were.
Result<void> DraftBuilder::add(Draft entry) {
  if (entries_.size() >= max_draft_entries) return fail(std::string(too_many_entries));
  const std::size_t size = entry.reference.size() + entry.html.size();
  if (size > max_draft_text - total_) return fail(std::string(too_much_text));
  total_ += size;
  entries_.push_back(std::move(entry));
  return {};
}

Result<void> DraftBuilder::append(std::string_view paragraph) {
  if (paragraph.size() > max_draft_text - total_) return fail(std::string(too_much_text));
  total_ += paragraph.size();
  // Needs at least one entry, since back() on an empty vector is undefined; propose checks this
  // first. The row becomes doubtful because the joined line named no verse.
  entries_.back().html += paragraph;
  entries_.back().doubtful = true;
  return {};
}

Result<std::vector<Draft>> propose(const std::vector<DraftPage>& pages,
                                   std::chrono::steady_clock::time_point started) {
  DraftBuilder builder;
  std::string book;
  std::uint32_t chapter = 0;
  // Kept for each book and chapter, so returning to an earlier chapter resumes its own count.
  std::map<std::pair<std::string, std::uint32_t>, std::uint32_t> last_verse;

  for (const DraftPage& page : pages) {
    std::size_t from = 0;
    // With <=, a last line without a newline is read like the others. An empty page or a final
    // newline yields one empty line, which is skipped.
    while (from <= page.text.size()) {
      std::size_t to = page.text.find('\n', from);
      if (to == std::string_view::npos) to = page.text.size();
      const std::string_view line = text::trim(page.text.substr(from, to - from));
      from = to + 1;
      if (line.empty()) continue;

      if (std::chrono::steady_clock::now() - started >= max_draft_time) {
        return fail(std::string(too_long));
      }
      if (line.size() > max_draft_text) return fail(std::string(too_much_text));

      // A book heading.
      if (const auto code = reference::code(line)) {
        book = *code;
        // No chapter is known under the new book yet, so numbered lines are not taken as verses
        // until one is given.
        chapter = 0;
        continue;
      }
      // A chapter heading: a book and chapter alone.
      if (auto passage = reference::parse(line); passage && !passage->verse) {
        book = std::move(passage->book);
        chapter = passage->chapter;
        continue;
      }
      // "Chapter N" under a known book.
      if (!book.empty()) {
        // "CHAPTER 4" becomes "chapter 4", and the part after 8 bytes gives 4. Zero or a word in
        // place of the number falls through to the tests below.
        const std::string lower = text::to_lower(line);
        if (lower.starts_with("chapter ")) {
          const auto number = whole_number(text::trim(std::string_view(lower).substr(8)));
          if (number && *number != 0) {
            chapter = *number;
            continue;
          }
        }
      }
      // A number alone, a page number most likely.
      if (whole_number(line)) {
        // The row has no reference, so text after it starts a row of its own instead of joining
        // the verse before the number.
        TRY(builder.add(Draft{page.number, "", TRY(builder.paragraph(line)), true}));
        continue;
      }

      std::optional<Candidate> candidate;
      if (!book.empty() && chapter != 0) {
        if (const auto verse = numbered(line)) {
          candidate =
              Candidate{book, chapter, verse->verse, std::nullopt, verse->text, true};
        }
      }
      // A reference written out wins over a bare verse number. Otherwise the 1 of a book name such
      // as "1 John" would be read as verse 1 of the current chapter.
      if (auto written = written_reference(line)) candidate = std::move(written);

      if (!candidate) {
        const std::vector<Draft>& entries = builder.entries();
        std::string paragraph = TRY(builder.paragraph(line));
        // After a book heading the chapter is 0, so introductory text is not added to the last
        // verse of the book before. A joined line keeps the page number of the row it joins.
        if (!entries.empty() && chapter != 0 && !entries.back().reference.empty()) {
          TRY(builder.append(paragraph));
        } else {
          TRY(builder.add(Draft{page.number, "", std::move(paragraph), true}));
        }
        continue;
      }

      auto key = std::make_pair(candidate->book, candidate->chapter);
      std::uint32_t expected = 1;
      // The first verse met in a chapter is expected to be 1. The largest 32-bit value is left out
      // because adding 1 would wrap to 0.
      if (const auto seen = last_verse.find(key);
          seen != last_verse.end() &&
          seen->second != std::numeric_limits<std::uint32_t>::max()) {
        expected = seen->second + 1;
      }
      // A range counts by its end, so after 16-18 the next expected verse is 19. The count follows
      // the text even after a jump: in 1, 2, 5, 6 only 5 is doubtful.
      last_verse[std::move(key)] = candidate->end.value_or(candidate->verse);
      // A written reference also sets the context, so bare verse numbers on the following lines
      // belong to its chapter.
      book = candidate->book;
      chapter = candidate->chapter;
      const std::string_view text = text::trim(line.substr(candidate->text));
      // Doubtful when there is no verse text, when the page was read by machine, or when a bare
      // number breaks the sequence. A written reference may jump freely.
      Draft entry{page.number, reference_text(*candidate), TRY(builder.paragraph(text)),
                  text.empty() || page.machine_read ||
                      (candidate->numbered && candidate->verse != expected)};
      TRY(builder.add(std::move(entry)));
    }
  }
  return std::move(builder).take();
}

Result<std::vector<Draft>> Index::draft(std::string_view path) {
  // Taken before the pages are fetched, so that time counts towards the limit propose enforces.
  const auto started = std::chrono::steady_clock::now();
  const std::vector<Page> stored = TRY(pages(path));
  std::vector<DraftPage> read;
  read.reserve(stored.size());
  for (const Page& page : stored)
    read.push_back({page.number, page.text, page.machine_read});
  return propose(read, started);
}

}  // namespace documents
