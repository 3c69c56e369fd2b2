// Index::convert: reviewed draft rows into a Bible or commentary module.
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "documents/draft.h"
#include "documents/index.h"
#include "markup/html.h"
#include "markup/plain.h"
#include "module/module.h"
#include "module/writer.h"
#include "reference/books.h"
#include "reference/passage.h"
#include "reference/verse_ref.h"
#include "text/unicode.h"
#include "uuid/uuid.h"
#include "versification/scheme.h"

namespace documents {
namespace {

// The first 66 books of the table, GEN to REV, are checked against the
// chosen numbering; the others are not.
constexpr std::size_t numbered_books = 66;

// A verse as the duplicate check sees it: book, chapter and first verse.
struct VerseKey {
  std::string book;
  std::uint32_t chapter;
  std::uint32_t verse;
  bool operator==(const VerseKey&) const = default;
};

// The hash covers the same three fields that equality compares, so equal keys hash alike.
struct VerseKeyHash {
  std::size_t operator()(const VerseKey& key) const {
    const std::size_t h = std::hash<std::string>()(key.book);
    // Chapter fills the high 32 bits and verse the low ones, so different pairs stay different
    // before hashing: chapter 1, verse 3 gives 4294967299.
    return h ^
           (std::hash<std::uint64_t>()((std::uint64_t{key.chapter} << 32) | key.verse) +
            0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

}  // namespace

// Checks run from cheap to costly: the choices, the size limits, the stored pages, then each row
// in turn. The module is built in memory and written after the last row has passed, so a refused
// row leaves no module file behind.
Result<std::filesystem::path> Index::convert(std::string_view path, std::string_view kind,
                                             std::string_view title,
                                             std::string_view scheme_name,
                                             const std::vector<Draft>& rows) {
  if (kind != "bible" && kind != "commentary") return fail(std::string(choose_kind));
  if (scheme_name != "eng" && scheme_name != "org")
    return fail(std::string(choose_scheme));
  if (rows.empty()) return fail(std::string(no_entries));
  if (rows.size() > max_draft_entries) return fail(std::string(too_many_entries));
  std::size_t total = 0;
  // Sizes are in bytes and include the reference; a total equal to the limit is accepted.
  for (const Draft& row : rows) total += row.reference.size() + row.html.size();
  if (total > max_draft_text) return fail(std::string(too_much_text));

  const std::vector<Page> stored = TRY(pages(path));
  if (stored.empty()) return fail(std::string(no_longer_indexed));
  const auto scheme = TRY(versification::Scheme::standard(scheme_name));

  module::Module made;
  made.metadata = module::Metadata::make("library-" + uuid::random_uuid(), kind, title);
  made.metadata.versification = std::string(scheme_name);
  made.metadata.source = std::string(path);
  // One machine-read page marks the whole module, whichever pages the rows came from.
  for (const Page& page : stored) made.metadata.machine_read |= page.machine_read;
  const bool bible = kind == "bible";

  std::unordered_set<VerseKey, VerseKeyHash> seen;
  seen.reserve(rows.size());
  for (const Draft& row : rows) {
    if (row.doubtful) return fail(std::string(doubtful_entry));
    const reference::Passage passage = TRY(reference::parse(row.reference));
    if (!passage.verse) return fail(std::string(verse_missing));
    const std::uint32_t verse = *passage.verse;
    if (verse == 0) return fail(std::string(verse_not_positive));
    // A reference without an end becomes a range of one verse, so "GEN 1:3" runs from 3 to 3.
    const std::uint32_t end = passage.end_verse.value_or(verse);
    const auto position = reference::position(passage.book);
    // Both ends are tested, not the verses between: "GEN 1:30-40" passes at 30 and is refused at
    // 40, as Genesis 1 has 31 verses. Books past the first 66, such as TOB, skip this test.
    if (position && *position < numbered_books &&
        (!scheme->contains(
             reference::VerseRef::make(passage.book, passage.chapter, verse)) ||
         !scheme->contains(
             reference::VerseRef::make(passage.book, passage.chapter, end)))) {
      return fail(std::string(not_in_numbering) + row.reference);
    }
    // "GEN 1:1-1" is accepted, since its end equals its start.
    if (bible && end != verse) return fail(std::string(bible_range));
    // The parsed book is compared, so "Genesis 1:1" repeats "GEN 1:1". The end is not part of the
    // key: "GEN 1:1-3" clashes with "GEN 1:1" but not with "GEN 1:2".
    if (!seen.insert(VerseKey{passage.book, passage.chapter, verse}).second) {
      return fail("Duplicate verse reference " + row.reference +
                  "; merge or correct the entries");
    }
    std::string markup = markup::html(row.html);
    // Emptiness is judged on the plain text, because markup such as "<p> <br> </p>" is not empty
    // itself. This has to come before the markup is moved into the module.
    const std::string plain = TRY(markup::plain(markup));
    if (text::trim(plain).empty()) return fail(std::string(entry_text_missing));
    made.add_book(passage.book, reference::name(passage.book));
    if (bible) {
      module::Verse stored_verse;
      stored_verse.reference =
          reference::VerseRef::make(passage.book, passage.chapter, verse);
      stored_verse.end_verse = verse;
      stored_verse.markup = std::move(markup);
      stored_verse.paragraph = true;
      made.verses.push_back(std::move(stored_verse));
    } else {
      made.commentary.push_back(module::Commentary{
          reference::VerseRef::make(passage.book, passage.chapter, verse),
          reference::VerseRef::make(passage.book, passage.chapter, end),
          std::move(markup)});
    }
  }
  return module::write(data_ / "modules", made);
}

}  // namespace documents
