// Word study: building the Strong's word index of a whole tagged Bible
// (31,102 verses with about twenty tagged words each, as a Strong's-tagged
// KJV holds them) and studying a frequent number (H430, about 2,600
// occurrences) once the index exists.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/catalog.h"
#include "module/writer.h"
#include "reference/books.h"
#include "study/word_index.h"
#include "study/word_study.h"
#include "versification/scheme.h"

namespace {

// Upper bound on the verses tagged_bible adds; once it is reached, the remaining chapters add
// nothing.
constexpr std::size_t bible_verses = 31'102;
constexpr int words_per_verse = 20;

// verse_markup picks an entry modulo 20, so that modulus has to change with the length of this
// list.
const char* const words[] = {"and",    "the",      "LORD",   "said",  "unto",
                             "Moses",  "earth",    "heaven", "light", "waters",
                             "people", "king",     "house",  "spake", "day",
                             "land",   "children", "Israel", "thy",   "came"};

// A verse of twenty tagged words; every twelfth verse names God (H430),
// the others draw numbers from the whole Hebrew and Greek ranges.
std::string verse_markup(std::uint32_t seed, bool greek) {
  std::string out;
  // This word comes on top of the twenty below, so such a verse has 21 tagged words. Seeds 0, 12,
  // 24 and so on up to 31,092 make 2,592 of them in a Bible of full size, with an H number even in
  // the Greek books.
  if (seed % 12 == 0)
    out += "<w strong=\"H430\" lemma=\"אֱלֹהִים\" morph=\"HNcmpa\">God</w> ";
  for (int i = 0; i < words_per_verse; ++i) {
    // The step wraps modulo 2^32, so a seed gives the same verse in every run. The low bits of
    // such a sequence repeat quickly, hence the shifts below. Seed 0 becomes 12345: shifted by 16
    // it is 0, the word "and"; shifted by 8 it is 48, which gives H49.
    seed = seed * 1103515245u + 12345u;
    const char* word = words[(seed >> 16) % 20];
    const unsigned number = greek ? (seed >> 8) % 5624 + 1 : (seed >> 8) % 8674 + 1;
    out += fmt::format("<w strong=\"{}{}\" lemma=\"l{}\">{}</w> ", greek ? 'G' : 'H',
                       number, number, word);
  }
  out += "<i>thereof</i>.";
  return out;
}

module::Module tagged_bible() {
  module::Module bible;
  bible.metadata = module::Metadata::make("tagged", "bible", "Tagged Bible");
  bible.metadata.versification = "eng";
  const auto scheme = versification::Scheme::standard("eng").value();
  for (const auto& book : reference::books()) {
    if (bible.books.size() == 66) break;
    bible.add_book(book.code, book.name);
  }
  for (std::size_t b = 0; b < bible.books.size(); ++b) {
    const module::Book& book = bible.books[b];
    // Chapters are tried from 1 upwards until the scheme has no limit for one, which ends the
    // book.
    for (std::uint32_t chapter = 1;; ++chapter) {
      const auto last = scheme->chapter_limit(book.code, chapter);
      if (!last) break;
      for (std::uint32_t v = 1; v <= *last && bible.verses.size() < bible_verses; ++v) {
        module::Verse verse;
        verse.reference = reference::VerseRef::make(book.code, chapter, v);
        verse.end_verse = v;
        // The number of verses so far is the seed, so it runs on across books; books from index 39
        // on draw Greek numbers.
        verse.markup =
            verse_markup(static_cast<std::uint32_t>(bible.verses.size()), b >= 39);
        bible.verses.push_back(std::move(verse));
      }
    }
  }
  return bible;
}

// Keeps the module and the cache in a temporary folder named by process id, so that runs side by
// side do not collide, and deletes it when destroyed.
struct Fixture {
  std::filesystem::path root;
  std::filesystem::path cache;
  library::Catalog catalog;

  Fixture() {
    root = std::filesystem::temp_directory_path() /
           ("orvane-study-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    cache = root / "cache" / "study";
    const module::Module bible = tagged_bible();
    const std::filesystem::path path = module::write(root / "modules", bible).value();
    catalog.modules.push_back(library::Installed{path.native(), bible.metadata, {}});
  }
  ~Fixture() { std::filesystem::remove_all(root); }

  const std::string& bible() const { return catalog.modules[0].key; }
};

// Built on the first call and shared by both benchmarks, which call it before their timed loops so
// that writing the module is not measured.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BuildWordIndex(benchmark::State& state) {
  Fixture& f = fixture();
  std::int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each round needs an empty cache, or it could find the index of the round before.
    std::filesystem::remove_all(f.cache);
    state.ResumeTiming();
    auto index = study::strong_index(f.bible(), f.cache);
    if (!index) {
      state.SkipWithError(index.error().text().c_str());
      break;
    }
    state.PauseTiming();
    auto count = index->prepare("SELECT count(*) FROM words");
    if (count && count->step().value_or(false)) rows = count->int64(0).value_or(0);
    // Timing is running again when index and count are destroyed, so that is part of the figure.
    state.ResumeTiming();
  }
  state.counters["verses"] = static_cast<double>(bible_verses);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BuildWordIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void WordStudyH430(benchmark::State& state) {
  Fixture& f = fixture();
  // Has the index in place before timing starts, even when a filter leaves BuildWordIndex out; on
  // failure the loop runs no iterations.
  if (!study::strong_index(f.bible(), f.cache)) state.SkipWithError("no index");
  std::size_t references = 0;
  for (auto _ : state) {
    auto answer = study::word_study(f.catalog, "article", "H430", f.cache, std::nullopt);
    if (!answer) {
      state.SkipWithError(answer.error().text().c_str());
      break;
    }
    references = (*answer)["bibles"][0]["references"].size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["references"] = static_cast<double>(references);
}
BENCHMARK(WordStudyH430)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
