// Searching one module's index: the request (Query), the query language that
// turns what the user typed into an FTS5 match expression, and the search
// itself, which keeps the matches inside the requested range, counts them in
// total and per book, and answers one page of hits in record order.
//
// Query language, for the words of `text` (split at white space):
//   word        every token of the word, folded as the index folded it (a
//               word that splits into several tokens is a phrase of them)
//   -word       excluded: no hit may contain it (so may the words of
//               `excluded`)
//   H430, g26   a Strong's number, any case and any leading zeros
//   lov*, l?ve  a wildcard over the index's vocabulary ("*" any run of
//               characters, "?" one character)
// Kind "all" wants every included term, "any" at least one, "phrase" the
// words of the whole text in sequence (no wildcards, Strong's numbers or
// "-" words). With exact accents, marks must match as typed.
//
// The expression is "(t1 AND t2 …)" ("OR" for kind "any"), followed, when
// there are excluded terms, by " NOT (e1 OR e2 …)": flat, so that any number
// of excluded words stays within the expression parser's nesting limit.
// search() runs an equivalent expression in which a wildcard standing for
// many tokens is split into groups, which the full-text engine steps through
// much faster than one long list; it matches exactly the same records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/json.h"
#include "reference/verse_ref.h"
#include "search/index.h"
#include "sqlite/database.h"

namespace search {

// Longest `text` and longest `excluded`, in UTF-8 bytes.
inline constexpr std::size_t max_search_bytes = 4096;
// Most vocabulary tokens one wildcard may stand for.
inline constexpr std::size_t max_wildcard_tokens = 4096;
// Most hits on one page.
inline constexpr std::uint64_t max_page_hits = 1000;

// One search request. A value-initialised Query{} holds the defaults.
struct Query {
  std::string text;                   // the words the user typed
  std::string kind = "all";           // "all", "any" or "phrase"
  std::string excluded;               // words that no hit may contain
  bool exact_accents = false;         // match marks as typed instead of folding them away
  std::string range = "Whole Bible";  // a range preset or a custom range
  // The reader's place; "One book" and "Current chapter" take its book and chapter.
  reference::VerseRef current = reference::VerseRef::make("GEN", 1, 1);
  std::uint64_t offset = 0;   // in-range matches before the page
  std::uint64_t limit = 200;  // hits wanted on the page (0 counts as 1, at most 1000)

  bool operator==(const Query&) const = default;
};

// Reads a Query from an object whose keys are all optional ("text", "kind",
// "excluded", "range" strings, "exact_accents" a boolean, "current" a
// VerseRef, "offset" and "limit" whole numbers from 0 to 2^64-1; other keys
// ignored, a key given twice refused), or from an array of at most eight
// values in field order, missing trailing values taking their defaults.
// Fails with the JSON reader's message, for example "invalid type: string
// \"x\", expected struct Query" or "invalid length 9, expected fewer elements
// in array".
[[nodiscard]] Result<Query> query_from_json(const Json& value);

// One hit, exactly as the index stored its record: entries have an empty
// book, chapter and verse 0 and their key as label; verses an empty label.
struct Hit {
  reference::VerseRef reference;
  std::string label;
  std::string markup;  // stored markup
  std::string text;    // plain text

  bool operator==(const Hit&) const = default;
};

// One page of results.
struct Results {
  std::uint64_t total = 0;  // in-range matches, on and off the page
  // In-range matches per record book (the empty text for records without
  // one), in ascending byte order of the book.
  std::map<std::string, std::uint64_t> books;
  std::vector<Hit> hits;  // the page, in record order

  bool operator==(const Results&) const = default;
};

// {"reference","label","markup","text"}.
Json to_json(const Hit& hit);
// {"total","books","hits"}, books with their keys in ascending byte order.
Json to_json(const Results& results);

// The FTS5 match expression of the query's text, kind, excluded words and
// exact_accents over the columns folded or exact, and strong; wildcards are
// expanded through the `vocabulary` table of `index`. Fails with "Search is
// too long", "Unknown search kind", "Enter a word or Strong’s number",
// "Exact phrase accepts words; use All words for wildcards or Strong’s
// numbers", "A wildcard needs at least one letter or number", "Wildcard is
// too broad; add more letters", or SQLite's error. Serves every index with
// the columns folded, exact and strong and a vocabulary table.
[[nodiscard]] Result<std::string> expression(sqlite::Connection& index,
                                             const Query& query);

// The match term of one word: `strong : "…"` for a Strong's number,
// `{column} : ("…" OR "…")` for a wildcard with matching tokens,
// `{column} : "nomatchingtoken"` for one without, else `{column} : "…"` over
// the word's encoded tokens; the column is exact or folded by `exact`.
[[nodiscard]] Result<std::string> term(sqlite::Connection& index, std::string_view word,
                                       bool exact);

// Answers `query` on a module's search index (as search::index gave it):
// every in-range match counted in total and per book, and the page of hits
// from `offset`. Calls progress(n) after every 500th counted match and
// progress(total) once at the end. Fails with "Search cancelled" when
// `cancel` is raised before the call or while matches are counted, with the
// range's error (before any error of the text), the expression's error, or
// SQLite's error; nothing partial is returned.
// Runs on the calling thread; `index` is borrowed for the call and every
// statement prepared on it is finished before the call returns.
[[nodiscard]] Result<Results> search(sqlite::Connection& index, const Query& query,
                                     const CancelFlag& cancel, const Progress& progress);

}  // namespace search
