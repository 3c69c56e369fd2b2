#include "study/aligned_chapter.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "library/mapped.h"
#include "module/module.h"

namespace study {
namespace {

using reference::VerseRef;

// One future row: its anchor, given in the numbering of the module `origin`.
struct RowPair {
  VerseRef anchor;
  std::string origin;

  bool operator==(const RowPair&) const = default;
};

// Every chapter read during one comparison, by (module key, book, chapter).
using ChapterCache = std::map<std::tuple<std::string, std::string, std::uint32_t>,
                              std::vector<module::Verse>>;

Result<std::vector<module::Verse>> read_chapter(library::Library& library,
                                                std::string_view key,
                                                std::string_view book,
                                                std::uint32_t chapter) {
  module::ModuleReader* reader = TRY(library.reader(key));
  return reader->verse_rows(book, chapter, std::nullopt);
}

// Whether the verse row `row` holds `ref`: its range reaches the verse and,
// when `ref` is a lettered part, it is that part.
bool holds(const module::Verse& row, const VerseRef& ref) {
  return row.reference.verse <= ref.verse && row.end_verse >= ref.verse &&
         (ref.part.empty() || row.reference.part == ref.part);
}

void add_verse(std::vector<module::Verse>& verses, const module::Verse& row) {
  const bool listed = std::ranges::any_of(verses, [&](const module::Verse& verse) {
    return verse.reference == row.reference;
  });
  if (!listed) verses.push_back(row);
}

void add_pair(std::vector<RowPair>& pairs, RowPair pair) {
  if (std::ranges::find(pairs, pair) == pairs.end()) pairs.push_back(std::move(pair));
}

// Adds the row pairs that the verses of the compared Bible `key` give: each
// verse of the chapters into which the base anchors fall, carried back into
// the base numbering (only places in the compared chapter count), or, when
// the base numbering lacks it, anchored at itself.
Result<void> gather_pairs(library::Library& library, std::string_view base,
                          const VerseRef& reference, const std::string& key,
                          std::span<const VerseRef> anchors, std::vector<RowPair>& pairs,
                          ChapterCache& cache) {
  module::ModuleReader* reader = TRY(library.reader(key));
  if (reader->metadata().kind != "bible") return fail(std::string(requires_bibles));

  std::set<std::pair<std::string, std::uint32_t>> chapters;
  for (const VerseRef& anchor : anchors) {
    for (const VerseRef& carried : TRY(library.study_references(base, key, anchor))) {
      chapters.emplace(carried.book, carried.chapter);
    }
  }
  for (const auto& [book, chapter] : chapters) {
    std::vector<module::Verse> rows = TRY(read_chapter(library, key, book, chapter));
    for (const module::Verse& row : rows) {
      const std::vector<VerseRef> back =
          TRY(library.study_references(key, base, row.reference));
      if (back.empty()) {
        add_pair(pairs, RowPair{row.reference, key});
        continue;
      }
      for (const VerseRef& place : back) {
        if (place.book == reference.book && place.chapter == reference.chapter) {
          add_pair(pairs, RowPair{place, std::string(base)});
        }
      }
    }
    cache[{key, book, chapter}] = std::move(rows);
  }
  return {};
}

// The cell of the Bible `key` for one row: its verses that correspond to
// the anchor.
Result<Json> cell(library::Library& library, const RowPair& pair, const std::string& key,
                  ChapterCache& cache, bool& has_verses) {
  std::vector<module::Verse> verses;
  for (const VerseRef& carried :
       TRY(library.study_references(pair.origin, key, pair.anchor))) {
    auto found = cache.find({key, carried.book, carried.chapter});
    if (found == cache.end()) {
      std::vector<module::Verse> rows =
          TRY(read_chapter(library, key, carried.book, carried.chapter));
      found =
          cache.emplace(std::tuple(key, carried.book, carried.chapter), std::move(rows))
              .first;
    }
    for (const module::Verse& row : found->second) {
      if (holds(row, carried)) add_verse(verses, row);
    }
  }
  const module::ModuleReader* reader = TRY(library.reader(key));

  Json out = Json::object();
  out["key"] = key;
  out["message"] =
      verses.empty() ? Json(std::string(library::passage_missing)) : Json(nullptr);
  out["title"] = reader->metadata().title;
  out["verses"] = module::to_json(std::span<const module::Verse>(verses));
  has_verses = has_verses || !verses.empty();
  return out;
}

}  // namespace

Result<Json> aligned_chapter(library::Library& library, std::string_view base,
                             const VerseRef& reference,
                             std::span<const std::string> keys) {
  if (keys.size() < 2 || keys.size() > 6) return fail(std::string(choose_bibles));

  std::vector<module::Verse> base_rows =
      TRY(read_chapter(library, base, reference.book, reference.chapter));
  const bool base_compared = std::ranges::find(keys, base) != keys.end();

  std::vector<RowPair> pairs;
  std::vector<VerseRef> anchors;
  for (const module::Verse& row : base_rows) {
    if (base_compared) pairs.push_back(RowPair{row.reference, std::string(base)});
    anchors.push_back(row.reference);
  }
  if (anchors.empty()) anchors.push_back(reference);

  ChapterCache cache;
  cache[{std::string(base), reference.book, reference.chapter}] = std::move(base_rows);

  for (const std::string& key : keys) {
    TRY(gather_pairs(library, base, reference, key, anchors, pairs, cache));
  }

  std::ranges::stable_sort(pairs, [](const RowPair& a, const RowPair& b) {
    return std::tie(a.anchor, a.origin) < std::tie(b.anchor, b.origin);
  });

  Json rows = Json::array();
  for (const RowPair& pair : pairs) {
    Json columns = Json::array();
    bool has_verses = false;
    for (const std::string& key : keys) {
      columns.push_back(TRY(cell(library, pair, key, cache, has_verses)));
    }
    if (!has_verses) continue;
    Json row = Json::object();
    row["columns"] = std::move(columns);
    row["origin"] = pair.origin;
    row["reference"] = reference::to_json(pair.anchor);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace study
