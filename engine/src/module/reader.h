// ModuleReader: one open module file, the only way the program reads one.
//
// The reader trusts nothing in the file. It opens it read-only with the
// schema's functions untrusted and writes refused, checks the metadata row,
// the format version, the metadata rules and the file's place on disk
// (its folder and extension must agree with the stored kind), and checks
// every verse, note, heading, entry and commentary text again as stored
// markup when it hands it out. Nothing it does changes the file.
//
// A reader belongs to one owner at a time (the library keeps one per
// installed module behind its lock); readers of different files, and
// several readers of one file, are independent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "module/metadata.h"
#include "module/module.h"
#include "module/resource.h"
#include "reference/topic_reference.h"
#include "reference/verse_ref.h"
#include "sqlite/database.h"

namespace module {

// One book of a module as the library lists it: its highest chapter among
// its verses, 0 when it has none (as in a commentary).
struct Available {
  std::string code;
  std::string name;
  std::uint32_t chapters = 0;

  bool operator==(const Available&) const = default;
};

// A commentary row's range as keys in canonical book order. An end in a book
// that is not one of the 92 gets unknown_book_key, after every real verse.
struct CommentaryRange {
  std::int64_t id = 0;
  reference::TopicKey start;
  reference::TopicKey end;
};
inline constexpr reference::TopicKey unknown_book_key{65535, 0, 0};

// The entries of a module and, for each verse some entry names in a `ref`
// element, which entries name it.
struct TopicIndex {
  std::vector<std::string> keys;  // every entry's key, in the table's order
  // For each verse, the indexes into `keys` of the entries naming it, each
  // entry once, in the order found.
  std::map<reference::TopicKey, std::vector<std::uint32_t>> verses;
};

class ModuleReader {
 public:
  // Opens and checks a module file. Fails with the first of: "Not a regular
  // file" (a FIFO, a device), SQLite's error (not a database, a missing
  // table, a column of the wrong type), "Module table {name} is not a
  // stored table" (a view or a virtual table in the place of one the reader
  // reads), "A module must contain exactly one metadata row", "Module format version {}
  // is newer than supported version 1", "Unsupported module format version {}", a
  // metadata rule's sentence (after legacy numbering names are resolved), "Module folder
  // disagrees with stored kind {kind}", "Module extension disagrees with stored kind";
  // for a commentary, a failure to read its ranges or the text covering GEN 1:0; for a
  // topical index (kind "topics" or the short name "Nave" in any case), a failure to
  // build its topic index. A metadata text over max_metadata_text_bytes fails with
  // metadata_text_too_long before it is read into memory. The open, and each
  // later available(), may take work in proportion to the file's size; a
  // file whose queries would go on beyond that fails with
  // sqlite::work_limit_reached.
  [[nodiscard]] static Result<ModuleReader> open(const std::filesystem::path& path);

  ModuleReader(ModuleReader&&) = default;
  ModuleReader& operator=(ModuleReader&&) = default;

  // The metadata as read and checked at open; it never changes.
  const Metadata& metadata() const { return metadata_; }

  // The verses of (book, chapter) in verse and part order, or with `verse`
  // only those whose range from verse to end_verse holds it; each with its
  // notes and headings. A verse text that is not stored markup fails the call
  // with "Unsafe stored verse" around the validator's error; a bad note or
  // heading with the validator's error alone.
  [[nodiscard]] Result<std::vector<Verse>> verse_rows(std::string_view book,
                                                      std::uint32_t chapter,
                                                      std::optional<std::uint32_t> verse);

  // The verses covering `ref`, only those of its part when it names one.
  [[nodiscard]] Result<std::vector<Verse>> passage(const reference::VerseRef& ref);

  // The commentary rows whose range holds `ref` (its part plays no role), in
  // ascending row id order. A book outside the 92 gives none without reading
  // the file. The ranges are read once, on first need, and kept.
  [[nodiscard]] Result<std::vector<Commentary>> covering(const reference::VerseRef& ref);

  // The markups of the entries about the Strong's number `number`: whose
  // strong text is it, whose key is it, or whose strong text lists it as one
  // of its space-separated words; in sort_key, then key order. The number is
  // compared as given.
  [[nodiscard]] Result<std::vector<std::string>> strong_entries(std::string_view number);

  // The first verse in the order of the module's books (then chapter and
  // verse), else the start of its first commentary row in that order (with
  // an empty part); else the first row of either whose book is not listed;
  // nothing when it has neither. Rows are not stored in book order (their
  // key sorts by book code: "1CH" before "GEN"), so the order is the books
  // table's.
  [[nodiscard]] Result<std::optional<reference::VerseRef>> first_reference();

  // The module's books in their stored order, each with its highest chapter;
  // a name over max_metadata_text_bytes fails with metadata_text_too_long.
  [[nodiscard]] Result<std::vector<Available>> available();

  // The module's books in their stored order.
  [[nodiscard]] Result<std::vector<Book>> books();

  // Every verse row of one chapter: verse_rows without a verse.
  [[nodiscard]] Result<std::vector<Verse>> chapter(std::string_view book,
                                                   std::uint32_t chapter);

  // The resource stored under `key`, checked. A missing key fails with
  // sqlite::no_rows; callers that need a friendlier sentence give one.
  [[nodiscard]] Result<Resource> resource(std::string_view key);

  // Builds the topic index unless it is built already. A failure leaves it
  // unbuilt.
  [[nodiscard]] Result<void> prime_topics();

  // The topic index once prime_topics has built it, else nullptr. The
  // pointer stays valid as long as the reader.
  const TopicIndex* topics() const { return topics_ ? &*topics_ : nullptr; }

  // The read-only, restricted connection, for callers that run their own
  // queries over the module's tables (search indexing, study actions).
  // Statements prepared on it must be finished before the reader goes away.
  sqlite::Connection& connection() { return connection_; }

 private:
  ModuleReader(Metadata metadata, sqlite::Connection connection,
               std::uint64_t work_budget)
      : metadata_(std::move(metadata)),
        connection_(std::move(connection)),
        work_budget_(work_budget) {}

  // Notes and headings of one chapter's verses by (verse, part).
  struct Attachments {
    std::vector<markup::Note> notes;
    std::vector<std::string> headings;
  };
  using Attached = std::map<std::pair<std::uint32_t, std::string>, Attachments>;
  [[nodiscard]] Result<Attached> chapter_attachments(std::string_view book,
                                                     std::uint32_t chapter);
  // Reads the notes and headings of one verse into it.
  [[nodiscard]] Result<void> verse_attachments(std::string_view book, Verse& row);

  [[nodiscard]] Result<void> load_ranges();
  [[nodiscard]] Result<Commentary> commentary_row(std::int64_t id);

  Metadata metadata_;
  sqlite::Connection connection_;
  std::optional<std::vector<CommentaryRange>> ranges_;  // in id order, once loaded
  std::optional<TopicIndex> topics_;                    // once built
  std::uint64_t work_budget_;  // the work an open, or a listing of the books, may take
};

}  // namespace module
