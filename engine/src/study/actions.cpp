/*
 * Answers a named study question by passing its arguments, bundled as one Question, to the handler
 * for that name. Handlers fetch module readers from the library by key, query them or carry verses
 * between numberings, and build one JSON value. The first failure leaves the handler at once
 * through TRY, so a half-built array is never returned. Verses are carried into a module's own
 * numbering before that module is searched, and the topic index is primed before it is read.
 */
#include "study/actions.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json/reading.h"
#include "json/strict.h"
#include "library/mapped.h"
#include "markup/references.h"
#include "markup/validate.h"
#include "module/module.h"
#include "module/resource.h"
#include "reference/passage.h"
#include "reference/topic_reference.h"
#include "study/aligned_chapter.h"
#include "study/word_study.h"
#include "text/ascii.h"

namespace study {
namespace {

using reference::VerseRef;

// What every action is handed.
struct Question {
  // These members only borrow the arguments of study(), so a Question must not outlive that call.
  library::Library& library;
  std::string_view key;
  const VerseRef& reference;
  std::string_view query;
  const std::filesystem::path& cache;
};

// Whether a listed module is a source of cross-references: a commentary
// called "tsk" (in any letter case) or titled exactly "Treasury of
// Scripture Knowledge".
bool is_cross_reference_source(const library::Installed& installed) {
  const module::Metadata& metadata = installed.metadata;
  return metadata.kind == "commentary" &&
         (text::equal_ignoring_ascii_case(metadata.short_name, "tsk") ||
          metadata.title == "Treasury of Scripture Knowledge");
}

// Whether the verse row `row` holds `ref`: its range reaches the verse and,
// when `ref` is a lettered part, it is that part.
bool holds(const module::Verse& row, const VerseRef& ref) {
  // A row for verses 1-2 holds verse 2, since 1 <= 2 and 2 >= 2. Asked for part "a" of a verse, a
  // row without a part is refused. Book and chapter are not compared, so callers must pass rows of
  // the right chapter.
  return row.reference.verse <= ref.verse && row.end_verse >= ref.verse &&
         (ref.part.empty() || row.reference.part == ref.part);
}

Json verses_json(const std::vector<module::Verse>& verses) {
  return module::to_json(std::span<const module::Verse>(verses));
}

// The verses to look up for "commentary" and "related-topics": the
// reference carried from the module named by the query into the module
// `key`, or the reference alone when the query is empty.
Result<std::vector<VerseRef>> looked_up(const Question& q) {
  if (q.query.empty()) return std::vector{q.reference};
  return q.library.study_references(q.query, q.key, q.reference);
}

Result<Json> keys(const Question& q) {
  module::ModuleReader* reader = TRY(q.library.reader(q.key));
  // instr takes "%" and "_" in the query literally, which LIKE would not. SQLite's built-in
  // lower() folds ASCII letters only, so other letters must match in their exact case.
  sqlite::Statement statement = TRY(
      reader->connection().prepare("SELECT key FROM entries WHERE "
                                   "instr(lower(key),lower(?))>0 ORDER BY sort_key,key"));
  // An empty query is contained in every key.
  statement.bind(1, q.query);
  // Made an array up front so that a search without matches answers [] and not null.
  Json out = Json::array();
  while (TRY(statement.step())) out.push_back(TRY(statement.string(0)));
  return out;
}

Result<Json> entry(const Question& q) {
  module::ModuleReader* reader = TRY(q.library.reader(q.key));
  sqlite::Statement statement =
      TRY(reader->connection().prepare("SELECT markup FROM entries WHERE key=?"));
  statement.bind(1, q.query);
  // The key must match exactly; a key without an entry fails here with "Query returned no rows".
  TRY(statement.step_row());
  std::string markup = TRY(statement.string(0));
  // Stored markup is validated on every read, before it moves into the answer, so a module file
  // changed after it was written cannot pass on markup the validator refuses.
  TRY(markup::validate(markup));
  return Json(std::move(markup));
}

// The query as the list of Bible keys: a JSON array of strings.
Result<std::vector<std::string>> bible_keys(std::string_view query) {
  const Json value = TRY(json::parse_strict(query));
  if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json& element : value) out.push_back(TRY(json::string(element)));
  return out;
}

Result<Json> align(const Question& q) {
  // Read outside TRY_CONTEXT, so a query that is not a JSON array of strings fails with the JSON
  // reader's sentence alone. A well-formed list of the wrong length, such as [], fails inside
  // aligned_chapter and gets the outer sentence.
  const std::vector<std::string> bibles = TRY(bible_keys(q.query));
  return TRY_CONTEXT(aligned_chapter(q.library, q.key, q.reference, bibles),
                     std::string(study_failed));
}

Result<Json> words(const Question& q, std::optional<std::string_view> only) {
  library::Catalog catalog = q.library.catalog();
  // The article is fetched before the word study and outside its context: "h430" fails with
  // "Invalid Strong’s number" and no outer sentence.
  std::string article = TRY(q.library.strong(q.query));
  return TRY_CONTEXT(
      word_study(std::move(catalog), std::move(article), q.query, q.cache, only),
      std::string(study_failed));
}

// The verses of the Bible `bible` that hold `place`, added to `verses`
// unless a verse of the same reference is there already.
Result<void> add_verses_at(library::Library& library, const std::string& bible,
                           const VerseRef& place, std::vector<module::Verse>& verses) {
  module::ModuleReader* reader = TRY(library.reader(bible));
  for (module::Verse& row :
       TRY(reader->verse_rows(place.book, place.chapter, place.verse))) {
    // verse_rows is asked by verse number alone, so a lettered part is picked out here.
    if (!holds(row, place)) continue;
    // Several places can fall into one row: verses 1 and 2 both lead to a row spanning 1-2, which
    // must be listed once. The test looks at references only, and the row is moved from only after
    // it.
    const bool listed = std::ranges::any_of(verses, [&](const module::Verse& verse) {
      return verse.reference == row.reference;
    });
    if (!listed) verses.push_back(std::move(row));
  }
  return {};
}

Result<Json> compare(const Question& q) {
  const library::Catalog catalog = q.library.catalog();
  Json out = Json::array();
  for (const library::Installed& bible : catalog.modules) {
    if (bible.metadata.kind != "bible") continue;
    // A Bible that lacks the verse is no failure: it keeps its entry, with a message and empty
    // verses. A failure of map itself ends the whole comparison.
    const library::Mapped mapped = TRY(q.library.map(q.key, bible.key, q.reference));
    std::vector<module::Verse> verses;
    for (const VerseRef& place : mapped.references) {
      TRY(add_verses_at(q.library, bible.key, place, verses));
    }
    // Members are assigned in byte order of their names, the order the header promises; a new
    // member belongs in its alphabetical place.
    Json object = Json::object();
    object["key"] = bible.key;
    object["message"] = mapped.message ? Json(*mapped.message) : Json(nullptr);
    object["title"] = bible.metadata.title;
    object["verses"] = verses_json(verses);
    out.push_back(std::move(object));
  }
  return out;
}

Result<Json> resource(const Question& q) {
  module::ModuleReader* reader = TRY(q.library.reader(q.key));
  return module::to_json(TRY(reader->resource(q.query)));
}

Result<Json> commentary(const Question& q) {
  std::vector<module::Commentary> collected;
  for (const VerseRef& ref : TRY(looked_up(q))) {
    module::ModuleReader* reader = TRY(q.library.reader(q.key));
    for (module::Commentary& range : TRY(reader->covering(ref))) {
      // One range can cover several of the looked-up verses: 1:1-1:3 is found for both 1:1 and
      // 1:2. Whole records are compared, so different comments on the same range both stay, in the
      // order first found.
      if (std::ranges::find(collected, range) == collected.end()) {
        collected.push_back(std::move(range));
      }
    }
  }
  return module::to_json(std::span<const module::Commentary>(collected));
}

// The verses, in the numbering of the module `key`, that the
// cross-reference source `source` names for the reference.
Result<void> cross_references(const Question& q, const std::string& source,
                              std::vector<VerseRef>& found) {
  // The verse goes into the source's numbering, the covering ranges are read there, and each verse
  // named in their markup is carried back. With a source in the original numbering, English MAL
  // 4:1 is looked up as 3:19, and a named 3:20 returns as 4:2. A named verse without a counterpart
  // adds nothing; duplicates are left for the caller to drop.
  for (const VerseRef& carried :
       TRY(q.library.study_references(q.key, source, q.reference))) {
    module::ModuleReader* reader = TRY(q.library.reader(source));
    for (const module::Commentary& range : TRY(reader->covering(carried))) {
      for (const VerseRef& named : markup::references(range.markup)) {
        for (VerseRef& back : TRY(q.library.study_references(source, q.key, named))) {
          found.push_back(std::move(back));
        }
      }
    }
  }
  return {};
}

Result<Json> cross_reference_verses(const Question& q) {
  const library::Catalog catalog = q.library.catalog();
  std::vector<VerseRef> found;
  for (const library::Installed& installed : catalog.modules) {
    if (is_cross_reference_source(installed))
      TRY(cross_references(q, installed.key, found));
  }

  // The set only recognises repeats; the answer keeps the order in which the sources first name
  // each verse.
  std::set<VerseRef> seen;
  Json out = Json::array();
  for (const VerseRef& ref : found) {
    if (!seen.insert(ref).second) continue;
    module::ModuleReader* reader = TRY(q.library.reader(q.key));
    // A verse this Bible lacks can give an empty passage; it is still listed, with empty verses.
    const std::vector<module::Verse> verses = TRY(reader->passage(ref));
    Json object = Json::object();
    object["reference"] = reference::to_json(ref);
    object["verses"] = verses_json(verses);
    out.push_back(std::move(object));
  }
  return out;
}

Result<Json> related_topics(const Question& q) {
  {
    // Priming must come first, because topics() is dereferenced below without a check. The block
    // ends this pointer's life before looked_up calls the library again, and the reader is then
    // fetched anew.
    module::ModuleReader* reader = TRY(q.library.reader(q.key));
    TRY(reader->prime_topics());
  }
  const std::vector<VerseRef> refs = TRY(looked_up(q));
  const module::ModuleReader* reader = TRY(q.library.reader(q.key));
  const module::TopicIndex& index = *reader->topics();

  // The set drops repeats and sorts by bytes, so "Creation" comes before "creation". Its views
  // point into the index's keys, hence the copy into strings when the answer is built.
  std::set<std::string_view> topics;
  for (const VerseRef& ref : refs) {
    const std::optional<reference::TopicKey> position = reference::topic_reference(ref);
    if (!position) continue;
    const auto named = index.verses.find(*position);
    if (named == index.verses.end()) continue;
    for (const std::uint32_t entry_index : named->second) {
      topics.insert(index.keys[entry_index]);
    }
  }
  Json out = Json::array();
  for (const std::string_view topic : topics) out.push_back(std::string(topic));
  return out;
}

Result<Json> harmony_passage(const Question& q) {
  const reference::Passage passage = TRY(reference::parse(q.query));
  module::ModuleReader* reader = TRY(q.library.reader(q.key));
  std::vector<module::Verse> rows =
      TRY(reader->verse_rows(passage.book, passage.chapter, std::nullopt));
  // Without a verse the whole chapter stays. A single verse is a range with equal ends. Rows that
  // merely overlap the range are kept: for 13-17 a row 12-13 stays, as its end 13 is not below 13,
  // while row 18 goes, as 18 is above 17.
  if (passage.verse) {
    const std::uint32_t first = *passage.verse;
    const std::uint32_t last = passage.end_verse.value_or(first);
    std::erase_if(rows, [&](const module::Verse& row) {
      return row.end_verse < first || row.reference.verse > last;
    });
  }
  return verses_json(rows);
}

}  // namespace

Result<Json> study(library::Library& library, std::string_view action,
                   std::string_view key, const reference::VerseRef& reference,
                   std::string_view query, const std::filesystem::path& cache) {
  const Question q{library, key, reference, query, cache};
  if (action == "keys") return keys(q);
  if (action == "entry") return entry(q);
  if (action == "align") return align(q);
  if (action == "words") return words(q, std::nullopt);
  // The same handler as "words", narrowed to the Bible `key`; "words" itself ignores the key.
  if (action == "occurrences") return words(q, key);
  if (action == "compare") return compare(q);
  if (action == "resource") return resource(q);
  if (action == "commentary") return commentary(q);
  if (action == "references") return cross_reference_verses(q);
  if (action == "related-topics") return related_topics(q);
  if (action == "harmony-passage") return harmony_passage(q);
  return fail(Error(std::string(unknown_action)).context(std::string(study_failed)));
}

}  // namespace study
