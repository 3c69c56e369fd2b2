#include "search/query.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <span>

#include "json/reading.h"
#include "json/record.h"
#include "search/characters_internal.h"
#include "search/range.h"
#include "search/tokeniser.h"
#include "sqlite/transaction.h"
#include "strong/number.h"
#include "text/unicode.h"

namespace search {
namespace {

constexpr std::string_view no_word = "Enter a word or Strong\u2019s number";
constexpr std::string_view phrase_refused =
    "Exact phrase accepts words; use All words for wildcards or Strong\u2019s numbers";
constexpr std::uint64_t progress_every = 500;

// ---- Reading a Query ----

Result<std::uint64_t> read_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    return fail(fmt::format("invalid value: integer `{}`, expected u64",
                            value.get<std::int64_t>()));
  }
  return fail(json::invalid_type(value, "u64"));
}

// Every key is optional: a missing one keeps the default of Query{}.
constexpr json::Field<Query> query_fields[] = {
    {"text", json::into<&Query::text>, json::optional},
    {"kind", json::into<&Query::kind>, json::optional},
    {"excluded", json::into<&Query::excluded>, json::optional},
    {"exact_accents", json::into<&Query::exact_accents>, json::optional},
    {"range", json::into<&Query::range>, json::optional},
    {"current", json::into<&Query::current, reference::verse_ref_from_json>,
     json::optional},
    {"offset", json::into<&Query::offset, read_u64>, json::optional},
    {"limit", json::into<&Query::limit, read_u64>, json::optional},
};
constexpr json::RecordForm query_form{
    .type = "struct Query", .fields = query_fields, .array = json::Array::Leading};

// ---- Building match terms ----

bool has_wildcard(std::string_view word) {
  return word.find_first_of("*?") != std::string_view::npos;
}

// The wildcard's GLOB pattern: its letters, digits, marks, "*" and "?", in
// order. Everything else is dropped, so no other GLOB syntax ("[", "]")
// can reach the pattern.
std::string glob_pattern(std::string_view folded, bool& has_letter_or_digit) {
  std::string pattern;
  has_letter_or_digit = false;
  std::size_t at = 0;
  while (at < folded.size()) {
    std::size_t length = 0;
    const char32_t c = text::decode_one(folded.substr(at), length);
    if (internal::is_letter_or_digit(c)) {
      has_letter_or_digit = true;
      pattern.append(folded, at, length);
    } else if (c == '*' || c == '?' || internal::is_mark(c)) {
      pattern.append(folded, at, length);
    }
    at += length;
  }
  return pattern;
}

// How a match expression is written. Both forms match exactly the same
// records.
enum class Form {
  // Every wildcard as one list of alternatives: the expression's published
  // text.
  Listed,
  // A wildcard of many alternatives as a list of groups of lists, each
  // wrapped so that the full-text engine keeps it apart. The engine finds
  // the next match of a list by looking at every member, once per match,
  // so a flat list of n tokens costs n steps per match; groups of about ∛n
  // lists of about ∛n tokens cost about 3∛n. This is the form a search
  // runs.
  Grouped,
};

// Lists of more alternatives than this are grouped for running.
constexpr std::size_t group_above = 32;

std::string alternatives(std::string_view column, std::span<const std::string> tokens) {
  std::string list;
  for (const auto& token : tokens) {
    if (!list.empty()) list += " OR ";
    list += '"';
    list += token;
    list += '"';
  }
  return fmt::format("{} : ({})", column, list);
}

// `(inner) NOT "nomatchingtoken"` in parentheses: the NOT of a token that no
// index holds changes nothing but keeps the engine from merging `inner`
// into the list around it.
std::string kept_apart(std::string_view inner) {
  return fmt::format("(({}) NOT \"nomatchingtoken\")", inner);
}

// `(kept_apart(list of the first `size` tokens) OR kept_apart(next list) …)`.
std::string lists_of(std::string_view column, std::span<const std::string> tokens,
                     std::size_t size) {
  std::string out = "(";
  for (std::size_t at = 0; at < tokens.size(); at += size) {
    if (at > 0) out += " OR ";
    out += kept_apart(
        alternatives(column, tokens.subspan(at, std::min(size, tokens.size() - at))));
  }
  out += ")";
  return out;
}

// `column : ("t1" OR "t2" …)`, or grouped: lists of about ∛n tokens, kept
// apart in groups of about ∛n lists, the groups kept apart in one list.
std::string wildcard_alternatives(std::string_view column,
                                  const std::vector<std::string>& tokens, Form form) {
  if (form == Form::Listed || tokens.size() <= group_above) {
    return alternatives(column, tokens);
  }
  const std::span<const std::string> all(tokens);
  const auto size =
      static_cast<std::size_t>(std::ceil(std::cbrt(static_cast<double>(tokens.size()))));
  const std::size_t group = size * size;
  std::string out = "(";
  for (std::size_t at = 0; at < all.size(); at += group) {
    if (at > 0) out += " OR ";
    out += kept_apart(
        lists_of(column, all.subspan(at, std::min(group, all.size() - at)), size));
  }
  out += ")";
  return out;
}

Result<std::string> wildcard_term(sqlite::Connection& index, std::string_view column,
                                  std::string_view folded, bool exact, Form form) {
  bool has_letter_or_digit = false;
  const std::string pattern = glob_pattern(folded, has_letter_or_digit);
  if (!has_letter_or_digit) return fail("A wildcard needs at least one letter or number");
  // One row more than allowed tells a too broad wildcard from one at the limit.
  static_assert(max_wildcard_tokens == 4096);
  auto statement = TRY(index.prepare(
      "SELECT token FROM vocabulary WHERE exact=? AND token GLOB ? LIMIT 4097"));
  statement.bind(1, std::int64_t{exact ? 1 : 0});
  statement.bind(2, pattern);
  std::vector<std::string> tokens;
  while (TRY(statement.step())) {
    if (tokens.size() == max_wildcard_tokens) {
      return fail("Wildcard is too broad; add more letters");
    }
    tokens.push_back(encoded(TRY(statement.text(0))));
  }
  if (tokens.empty()) return fmt::format("{} : \"nomatchingtoken\"", column);
  return wildcard_alternatives(column, tokens, form);
}

Result<std::string> term_in(sqlite::Connection& index, std::string_view word, bool exact,
                            Form form) {
  if (const auto number = strong::normal_form(word)) {
    return fmt::format("strong : \"{}\"", encoded(*number));
  }
  const std::string_view column = exact ? "exact" : "folded";
  const std::string folded = fold(word, exact);
  if (has_wildcard(folded)) return wildcard_term(index, column, folded, exact, form);
  const auto pieces = tokens(folded, exact);
  if (pieces.empty()) return fail(std::string(no_word));
  std::string phrase;
  for (const auto& piece : pieces) {
    if (!phrase.empty()) phrase += ' ';
    phrase += encoded(piece);
  }
  return fmt::format("{} : \"{}\"", column, phrase);
}

// The words of the text, each with its leading "-" (if any) kept.
std::vector<std::string_view> words_of(std::string_view text) {
  return text::split_white_space(text);
}

std::string joined(const std::vector<std::string>& terms, std::string_view separator) {
  std::string out;
  for (const auto& term : terms) {
    if (!out.empty()) out += separator;
    out += term;
  }
  return out;
}

// ---- Running the search ----

void report(const Progress& progress, std::uint64_t count) {
  if (progress) progress(count);
}

// The hits of the page, read while the matches are counted: a match just
// read for its book still has its record's page in SQLite's page cache, so
// reading the hit then costs no second read of that page from the file.
// The outcome is the same as reading every hit after the count: the first
// failure (a missing row, a read error) is kept and reported only once the
// count is done, so an error of the count itself still comes first, and no
// further hit is read after it.
class PageHits {
 public:
  explicit PageHits(sqlite::Connection& index) : index_(index) {}

  void add(std::int64_t id) {
    if (failure_) return;
    auto hit = read(id);
    if (!hit) {
      failure_ = std::move(hit.error());
      return;
    }
    hits_.push_back(std::move(*hit));
  }

  // The hits, or the first failure; the statement is finished either way.
  Result<std::vector<Hit>> take() {
    statement_.reset();
    if (failure_) return fail(std::move(*failure_));
    return std::move(hits_);
  }

 private:
  Result<Hit> read(std::int64_t id) {
    if (!statement_) {
      statement_ = TRY(index_.prepare(
          "SELECT book,chapter,verse,part,label,markup,text FROM records WHERE id=?"));
    }
    sqlite::Statement& statement = *statement_;
    statement.reset();
    statement.bind(1, id);
    TRY(statement.step_row());
    Hit hit;
    hit.reference.book = TRY(statement.string(0));
    hit.reference.chapter = TRY(statement.u32(1));
    hit.reference.verse = TRY(statement.u32(2));
    hit.reference.part = TRY(statement.string(3));
    hit.label = TRY(statement.string(4));
    hit.markup = TRY(statement.string(5));
    hit.text = TRY(statement.string(6));
    return hit;
  }

  sqlite::Connection& index_;
  std::optional<sqlite::Statement> statement_;
  std::vector<Hit> hits_;
  std::optional<Error> failure_;
};

// The match expression of `query` in the given form; see expression().
Result<std::string> expression_in(sqlite::Connection& index, const Query& query,
                                  Form form) {
  if (query.text.size() > max_search_bytes || query.excluded.size() > max_search_bytes) {
    return fail("Search is too long");
  }
  if (query.kind != "all" && query.kind != "any" && query.kind != "phrase") {
    return fail("Unknown search kind");
  }
  const bool exact = query.exact_accents;
  std::vector<std::string> included;
  std::vector<std::string> excluded;
  for (std::string_view word : words_of(query.text)) {
    const bool is_excluded = word.starts_with('-');
    if (is_excluded) word.remove_prefix(1);
    if (tokens(word, exact).empty() && !has_wildcard(word)) continue;
    (is_excluded ? excluded : included).push_back(TRY(term_in(index, word, exact, form)));
  }
  if (included.empty()) return fail(std::string(no_word));
  if (query.kind == "phrase") {
    if (has_wildcard(query.text)) return fail(std::string(phrase_refused));
    for (const std::string_view word : words_of(query.text)) {
      if (strong::normal_form(word) || word.starts_with('-'))
        return fail(std::string(phrase_refused));
    }
    included = {TRY(term_in(index, query.text, exact, form))};
  }
  for (const std::string_view word : words_of(query.excluded)) {
    if (tokens(word, exact).empty()) continue;
    excluded.push_back(TRY(term_in(index, word, exact, form)));
  }
  std::string out = "(" + joined(included, query.kind == "any" ? " OR " : " AND ") + ")";
  if (!excluded.empty()) out += " NOT (" + joined(excluded, " OR ") + ")";
  return out;
}

// Visits the matches of `match` in record order, counts those inside
// `range` into `results` (total and books) and reads the hits of the page
// into `page`.
Result<void> count_matches(sqlite::Connection& index, std::string_view match,
                           const Range& range, const Query& query,
                           const CancelFlag& cancel, const Progress& progress,
                           Results& results, PageHits& page) {
  // Ordered by the full-text table's rowid (the record id), which the
  // full-text engine gives in ascending order itself: ordered by records.id
  // instead, SQLite would sort every match before giving the first.
  auto rows = TRY(index.prepare(
      "SELECT records.id,book,chapter FROM words JOIN records ON records.id=words.rowid "
      "WHERE words MATCH ? ORDER BY words.rowid"));
  rows.bind(1, match);
  const std::uint64_t page_size =
      query.limit == 0 ? 1 : std::min(query.limit, max_page_hits);
  std::uint64_t on_page = 0;
  // Matches come in record order, so a book's matches follow one another:
  // its count is kept at hand instead of being looked up for every row.
  std::string current_book;
  std::uint64_t* current_count = nullptr;
  while (TRY(rows.step())) {
    if (cancel.load(std::memory_order_relaxed)) return fail(std::string(cancelled));
    const std::string_view book = TRY(rows.text(1));
    const std::uint32_t chapter = TRY(rows.u32(2));
    if (!range.keeps(book, chapter)) continue;
    const bool on_this_page = results.total >= query.offset && on_page < page_size;
    const std::int64_t id = on_this_page ? TRY(rows.int64(0)) : 0;
    if (current_count == nullptr || book != current_book) {
      current_book.assign(book);
      current_count = &results.books[current_book];
    }
    ++*current_count;
    // The hit is read once nothing more is wanted of this row, whose book
    // still points into the row as SQLite gave it.
    if (on_this_page) {
      page.add(id);
      ++on_page;
    }
    if (++results.total % progress_every == 0) report(progress, results.total);
  }
  report(progress, results.total);
  return {};
}

}  // namespace

Result<Query> query_from_json(const Json& value) {
  return json::read_record<query_form>(value);
}

Json to_json(const Hit& hit) {
  Json out = Json::object();
  out["reference"] = reference::to_json(hit.reference);
  out["label"] = hit.label;
  out["markup"] = hit.markup;
  out["text"] = hit.text;
  return out;
}

Json to_json(const Results& results) {
  Json out = Json::object();
  out["total"] = results.total;
  Json books = Json::object();
  for (const auto& [book, count] : results.books) books[book] = count;
  out["books"] = std::move(books);
  Json hits = Json::array();
  for (const auto& hit : results.hits) hits.push_back(to_json(hit));
  out["hits"] = std::move(hits);
  return out;
}

Result<std::string> term(sqlite::Connection& index, std::string_view word, bool exact) {
  return term_in(index, word, exact, Form::Listed);
}

Result<std::string> expression(sqlite::Connection& index, const Query& query) {
  return expression_in(index, query, Form::Listed);
}

Result<Results> search(sqlite::Connection& index, const Query& query,
                       const CancelFlag& cancel, const Progress& progress) {
  if (cancel.load(std::memory_order_relaxed)) return fail(std::string(cancelled));
  const Range range = TRY(Range::parse(query.range, query.current));
  // One read transaction for the whole search: every statement sees the
  // same state of the index, and SQLite takes its lock and checks the file
  // once instead of once for each statement (each hit of the page is one).
  sqlite::Transaction reading = TRY(sqlite::Transaction::begin(index));
  const std::string match = TRY(expression_in(index, query, Form::Grouped));
  Results results;
  PageHits page(index);
  TRY(count_matches(index, match, range, query, cancel, progress, results, page));
  results.hits = TRY(page.take());
  TRY(reading.commit());
  return results;
}

}  // namespace search
