// The documents index: one SQLite file, library.sqlite in the data folder,
// holding the indexed documents with a change stamp and a status each, the
// text of every page with a full-text index of it and its vocabulary, the
// verse references every page mentions, the built-in documents and the
// library options.
//
// Tables (the schema batch of Index::open creates what is missing; there is
// no version number and no migration):
//   builtins(path PRIMARY KEY, id UNIQUE, hidden, information)
//            a built-in document of books.json: its path, id, whether the
//            user hid it, and its whole entry as compact JSON
//   settings(id 1, value)          the options as compact JSON
//   documents(path PRIMARY KEY, stamp, status)
//   pages(path, number, text, machine; PRIMARY KEY(path, number))
//   words    FTS5: path, page, text, machine stored; folded, exact, strong
//            indexed. Each row takes the rowid of its pages row, so that a
//            document's rows are found through the pages key
//   vocabulary(token, exact)       every token of `words`, for wildcards
//   mentions(path, page, book, chapter, first, last), indexed by verse
//            (mention_verse) and by page (mention_page)
// Every query that answers pages, hits, documents or references leaves out
// the pages of hidden built-in documents, whose rows stay.
//
// Concurrency: an Index and its connection belong to one thread or one
// command call and are never shared; every user opens its own. They meet in
// the file, which runs in write-ahead-log mode with a busy timeout of 5
// seconds; every transaction that writes begins IMMEDIATE, so a writer waits
// for another within that time instead of failing at its first write.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "documents/copies.h"
#include "documents/draft.h"
#include "documents/options.h"
#include "documents/records.h"
#include "error/error.h"
#include "json/json.h"
#include "reference/verse_ref.h"
#include "search/query.h"
#include "sqlite/database.h"

namespace documents {

// The sentences of the index's own failures.
inline constexpr std::string_view unknown_builtin = "Unknown built-in document";
inline constexpr std::string_view builtin_file_missing = "Built-in file missing";
inline constexpr std::string_view invalid_builtin_path = "Invalid built-in path";
inline constexpr std::string_view builtin_id_missing = "Built-in identifier missing";
inline constexpr std::string_view page_not_indexed = "Document page is no longer indexed";
inline constexpr std::string_view has_text_view = "This document has a text view";
// Not a failure: the note beside the hits of a verse whose numbering is not
// known.
inline constexpr std::string_view numbering_unknown =
    "Numbering correspondence is not known for this Bible; matching the printed "
    "reference.";

// How long a connection waits for another's lock before it fails.
inline constexpr std::chrono::milliseconds busy_timeout{5000};
// Most hits of one search.
inline constexpr std::uint64_t max_hits = 500;

class Index {
 public:
  // Creates the data folder and its missing parents (0777 before the
  // file-creation mask), opens or creates library.sqlite in it for reading
  // and writing with the busy timeout, and runs the schema batch. Fails with
  // the system's or SQLite's error.
  [[nodiscard]] static Result<Index> open(const std::filesystem::path& data_folder);

  Index(Index&&) = default;
  Index& operator=(Index&&) = default;

  // The data folder the index was opened in.
  const std::filesystem::path& data() const { return data_; }
  sqlite::Connection& connection() { return connection_; }

  // Every document row, failures included, with its number of pages, in
  // byte order of the path.
  [[nodiscard]] Result<std::vector<Document>> list();

  // The document's pages in page order; none for an unknown path.
  [[nodiscard]] Result<std::vector<Page>> pages(std::string_view path);

  // A plain search of `text` (every word must match, accents folded), at
  // most 500 hits, best first. A text that is only white space answers no
  // hits without touching the database.
  [[nodiscard]] Result<std::vector<Hit>> search(std::string_view text);

  // A search by `query`'s text, kind, excluded words, exact_accents, offset
  // and limit (clamped to 1..500): the expression's failures ("Enter a word
  // or Strong’s number", …) are answered unchanged. Best first; each page at
  // most once.
  [[nodiscard]] Result<std::vector<Hit>> search_query(const search::Query& query);

  // The pages whose mentions cover `verse` (its part not used) in the
  // numbering the mentions are stored in ("eng"), by path and page.
  [[nodiscard]] Result<std::vector<Hit>> mentions(const reference::VerseRef& verse);

  // The pages that mention `verse` of the numbering `scheme`: carried into
  // "eng" first (the verse alone for "eng"; for a scheme that is not known,
  // the verse unchanged and the numbering_unknown note), each page once, at
  // its first match.
  [[nodiscard]] Result<MentionResults> mapped_mentions(const reference::VerseRef& verse,
                                                       std::string_view scheme);

  // The verses one page mentions: the first verse of each mention, each
  // once, in text order of the book code, then chapter and verse.
  [[nodiscard]] Result<std::vector<reference::VerseRef>> page_references(
      std::string_view path, std::uint32_t page);

  // Brings the builtins table up to date with `folder`/books.json: nothing
  // happens when the file is missing; a file that cannot be read or parsed,
  // or any bad entry, changes nothing (one transaction). An id stored before
  // under another file has that file's document rows removed; the hidden
  // flag is never written here; no row is ever deleted.
  [[nodiscard]] Result<void> install_builtins(const std::filesystem::path& folder);

  // Every built-in, hidden ones too, in id order: its stored entry with
  // "path" and "hidden" set from the row (an entry that does not parse
  // counts as {}), keys in ascending byte order.
  [[nodiscard]] Result<std::vector<Json>> builtins();

  // Hides or shows the built-in `id` and answers its stored path. Fails with
  // unknown_builtin when no row has that id.
  [[nodiscard]] Result<std::string> show_builtin(std::string_view id, bool visible);

  // The stored options, or the defaults when none are stored. The stored
  // text is not validated again.
  [[nodiscard]] Result<Options> options();

  // Validates `options` against the data folder, then stores them in one
  // transaction and, when `rebuild` is set or the kinds, languages or
  // recognition differ from the stored ones, clears every document's stamp
  // so that every document is read again. A failure writes nothing. A path
  // that is not valid UTF-8 (after canonicalisation, say) is refused with
  // "Library path is not valid UTF-8 text: {path}".
  [[nodiscard]] Result<void> configure(Options options, bool rebuild);

  // A picture of page `page` of the indexed PDF document at `path`, as the
  // reader child draws it each time (nothing is cached): a
  // "data:image/png;base64," URL. Fails with page_not_indexed when the
  // document has no stored page of that number (a hidden built-in has
  // none), then with has_text_view when its extension is not "pdf" in any
  // letter case; an answer that is no string fails as an invalid type.
  [[nodiscard]] Result<std::string> image(std::string_view path, std::uint32_t page);

  // The text-recognition languages whose data is installed, in their fixed
  // order, as a reader child answers them.
  [[nodiscard]] Result<std::vector<std::string>> languages();

  // One pass over the library (documents/scan.h has the details): finds the
  // library's files, reads each new or changed one through the reader child
  // and stores its pages, drops the documents that vanished and records
  // what could not be examined. Ends early, with success and nothing lost,
  // when the options change meanwhile or `stop` is requested (checked before
  // each document).
  [[nodiscard]] Result<void> scan(std::stop_token stop = {});

  // Drafts and conversion into a module (documents/draft.h).
  //
  // The proposal of one entry per verse from the document's pages (hidden
  // built-ins have none); an unknown path gives none. Fails with the
  // limits' sentences or the database's error.
  [[nodiscard]] Result<std::vector<Draft>> draft(std::string_view path);

  // Checks the reviewed `rows` (the kind, the numbering "eng" or "org",
  // the limits, then the document's pages, then row by row) and writes them
  // as a new Bible or commentary module "library-{uuid}" into the data
  // folder's modules tree; answers the file's path. Nothing is written
  // before every check passed. Fails with the sentences of draft.h, the
  // reference reader's, the markup's or the module writer's.
  [[nodiscard]] Result<std::filesystem::path> convert(std::string_view path,
                                                      std::string_view kind,
                                                      std::string_view title,
                                                      std::string_view scheme,
                                                      const std::vector<Draft>& rows);

  // Copies brought into the library (documents/copies.h).
  //
  // Copies each source, in order, into library-files (created with its
  // parents): a folder by copy_tree with the options' kinds, a file
  // whatever its kind. The first failure ends the call; copies finished
  // before it stay. Fails with "Could not find {source}", the data-folder
  // sentences, "Could not copy {canonical source}" around the copy's
  // failure, or the system's error.
  [[nodiscard]] Result<Copied> bring_in(
      const std::vector<std::filesystem::path>& sources);

  // The copies folder's entries but ".partial-" ones, sorted by their
  // Unicode lower-cased names (stable); nothing when it cannot be listed.
  std::vector<CopiedEntry> copied();

  // Deletes one direct entry of the copies folder, a folder with what is
  // inside (links inside not followed). Fails with copy_gone, not_own_copy
  // or the system's error.
  [[nodiscard]] Result<void> remove_copied(std::string_view path);

 private:
  Index(std::filesystem::path data, sqlite::Connection connection)
      : data_(std::move(data)), connection_(std::move(connection)) {}

  // The stored options' text, or nothing when no row is stored.
  [[nodiscard]] Result<std::optional<std::string>> options_text();

  std::filesystem::path data_;
  sqlite::Connection connection_;
};

// Deletes the document's rows from documents, words, pages and mentions, in
// that order (its words through its pages rows, so before them). The first
// failure is returned. The vocabulary is never pruned.
[[nodiscard]] Result<void> remove(sqlite::Connection& connection, std::string_view path);

}  // namespace documents
