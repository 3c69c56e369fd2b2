/*
 * Answers a word study by reading each chosen Bible's word index and folding the matching rows
 * into JSON. word_study checks and normalises the number, then calls study_bible for one Bible
 * after another. That opens the index, which may build it first, and gathers forms, lemmas and
 * references in a single pass over the rows.
 */
#include "study/word_study.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "reference/verse_ref.h"
#include "strong/number.h"
#include "study/word_index.h"

namespace study {
namespace {

// A verse as the word study lists it: members in byte order of their names.
Json reference_json(const reference::VerseRef& ref) {
  Json out = Json::object();
  out["book"] = ref.book;
  out["chapter"] = ref.chapter;
  out["part"] = ref.part;
  out["verse"] = ref.verse;
  return out;
}

Result<Json> study_bible(const library::Installed& bible, std::string_view normal,
                         const std::filesystem::path& cache) {
  sqlite::Connection index = TRY(strong_index(bible.key, cache));

  // Asked of the whole table, not of this number: a tagged Bible that never uses the number still
  // reports true, with empty lists.
  bool tagged = false;
  {
    sqlite::Statement any = TRY(index.prepare("SELECT EXISTS(SELECT 1 FROM words)"));
    TRY(any.step_row());
    tagged = TRY(any.boolean(0));
  }

  // std::less<> allows lookups by string_view, so a string is made only for a form or lemma not
  // met before.
  std::map<std::string, std::uint64_t, std::less<>> forms;
  std::set<std::string, std::less<>> lemmas;
  std::vector<reference::VerseRef> references;
  // Rejects repeats while the vector keeps the order of first sight: a verse with two rows for the
  // number adds two to the form counts but is listed once.
  std::set<reference::VerseRef> listed;
  sqlite::Statement rows =
      TRY(index.prepare("SELECT book,chapter,verse,part,form,lemma FROM words WHERE "
                        "number=? ORDER BY rowid"));
  rows.bind(1, normal);
  reference::VerseRef ref;
  while (TRY(rows.step())) {
    ref.book = TRY(rows.text(0));
    ref.chapter = TRY(rows.u32(1));
    ref.verse = TRY(rows.u32(2));
    ref.part = TRY(rows.text(3));
    const std::string_view form = TRY(rows.text(4));
    const auto counted = forms.find(form);
    if (counted == forms.end()) {
      forms.emplace(std::string(form), 1);
    } else {
      ++counted->second;
    }
    const std::string_view lemma = TRY(rows.text(5));
    if (!lemma.empty() && !lemmas.contains(lemma)) lemmas.emplace(lemma);
    if (listed.insert(ref).second) references.push_back(ref);
  }

  Json out = Json::object();
  // Members are added in byte order of their names, and each reference into the object is last
  // used before the next member is added.
  Json& form_counts = out["forms"] = Json::object();
  for (const auto& [form, count] : forms) form_counts[form] = count;
  out["key"] = bible.key;
  Json& lemma_list = out["lemmas"] = Json::array();
  for (const std::string& lemma : lemmas) lemma_list.push_back(lemma);
  Json& reference_list = out["references"] = Json::array();
  for (const reference::VerseRef& each : references) {
    reference_list.push_back(reference_json(each));
  }
  out["tagged"] = tagged;
  out["title"] = bible.metadata.title;
  return out;
}

}  // namespace

Result<Json> word_study(library::Catalog catalog, std::string entry,
                        std::string_view number, const std::filesystem::path& cache,
                        std::optional<std::string_view> only) {
  if (!strong::is_number(number)) return fail("Invalid Strong’s number");
  // The index stores numbers in their normal form; look them up alike.
  const std::string normal = strong::normal_form(number).value_or(std::string(number));

  Json bibles = Json::array();
  for (const library::Installed& installed : catalog.modules) {
    if (installed.metadata.kind != "bible") continue;
    if (only && installed.key != *only) continue;
    bibles.push_back(TRY(study_bible(installed, normal, cache)));
  }
  Json out = Json::object();
  out["bibles"] = std::move(bibles);
  out["entry"] = std::move(entry);
  return out;
}

}  // namespace study
