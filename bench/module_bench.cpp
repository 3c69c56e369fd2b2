// Module files: writing a whole Bible (31,102 verses, more than 5 MB of
// markup with Strong's tags, notes and headings), opening it, reading its
// chapters with every text checked again, and opening a topical index of
// 5,000 entries whose topic index is built at open.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "module/reader.h"
#include "module/writer.h"
#include "reference/books.h"
#include "versification/scheme.h"

namespace {

constexpr std::size_t bible_verses = 31'102;
constexpr std::size_t topic_entries = 5'000;

// The list must keep at least 20 entries, because verse_markup() picks with `% 20`.
const char* const words[] = {"and",    "the",      "LORD",   "said",  "unto",
                             "Moses",  "earth",    "heaven", "light", "waters",
                             "people", "king",     "house",  "God",   "day",
                             "land",   "children", "Israel", "spake", "thy"};

// A verse of about 180 bytes: plain words and words tagged with Strong's
// numbers, as a tagged Bible holds them.
std::string verse_markup(std::uint32_t seed) {
  // The text depends on the seed alone, so each run measures the same bytes. Seed 0 gives "and ",
  // then "children" tagged H6039.
  std::string out;
  for (int i = 0; i < 14; ++i) {
    // Unsigned arithmetic wraps at 32 bits by definition. The picks below use shifted values
    // because the low bits of such a generator repeat after very few steps.
    seed = seed * 1103515245u + 12345u;
    const char* word = words[(seed >> 16) % 20];
    // True for i = 1, 4, 7, 10 and 13, so 5 of the 14 words carry a tag.
    if (i % 3 == 1) {
      out += fmt::format("<w strong=\"H{}\">{}</w> ", (seed >> 8) % 8674 + 1, word);
    } else {
      out += word;
      out += ' ';
    }
  }
  out += "<i>thereof</i>.";
  return out;
}

module::Module whole_bible() {
  module::Module bible;
  bible.metadata = module::Metadata::make("bench", "bible", "Benchmark Bible");
  bible.metadata.versification = "eng";
  const auto scheme = versification::Scheme::standard("eng").value();
  for (const auto& book : reference::books()) {
    // Takes the first 66 books in list order, even if the list goes on.
    if (bible.books.size() == 66) break;
    bible.add_book(book.code, book.name);
  }
  for (const module::Book& book : bible.books) {
    // The loop has no upper bound of its own: it ends at the first chapter for which the scheme
    // gives no limit.
    for (std::uint32_t chapter = 1;; ++chapter) {
      const auto last = scheme->chapter_limit(book.code, chapter);
      if (!last) break;
      // The cap keeps the total from passing 31,102 but doesn't make sure it is reached, so
      // WriteWholeBible reports the real count.
      for (std::uint32_t v = 1; v <= *last && bible.verses.size() < bible_verses; ++v) {
        module::Verse verse;
        verse.reference = reference::VerseRef::make(book.code, chapter, v);
        verse.end_verse = v;
        // The running index is the seed, so neighbouring verses differ.
        verse.markup = verse_markup(static_cast<std::uint32_t>(bible.verses.size()));
        verse.paragraph = v == 1;
        if (v == 1)
          verse.headings.push_back(fmt::format("<h>{} {}</h>", book.name, chapter));
        // Verses 10, 20, 30 and so on get an anchor in the markup and a note with the same marker
        // and kind; change the two together.
        if (v % 10 == 0) {
          verse.markup += "<note marker=\"a\" kind=\"footnote\"/>";
          verse.notes.push_back(markup::Note{"a", "footnote", "Or, <i>a variant</i>."});
        }
        bible.verses.push_back(std::move(verse));
      }
    }
  }
  return bible;
}

module::Module topical_index() {
  module::Module topics;
  topics.metadata = module::Metadata::make("bench-topics", "topics", "Benchmark Topics");
  const auto& books = reference::books();
  for (std::size_t i = 0; i < topic_entries; ++i) {
    std::string markup;
    for (std::size_t r = 0; r < 6; ++r) {
      // Steps of 13 keep an entry's six books distinct: entry 0 uses indexes 0, 13, 26, 39, 52 and
      // 65. Its last reference is chapter 3, verses 6-8, while the link text shows only verse 6.
      const auto& book = books[(i * 7 + r * 13) % 66];
      const std::size_t chapter = (i + r) % 3 + 1;
      const std::size_t verse = (i * 3 + r) % 20 + 1;
      markup += fmt::format("<ref target=\"{} {}:{}-{}\">{} {}:{}</ref>; ", book.code,
                            chapter, verse, verse + 2, book.name, chapter, verse);
    }
    // The padding makes text order match number order: "topic 00042" sorts before "topic 00100",
    // where "42" would sort after "100".
    topics.entries.push_back(module::Entry{fmt::format("TOPIC {}", i),
                                           fmt::format("topic {:05}", i), "", markup});
  }
  return topics;
}

// Holds the files the benchmarks share, and the Bible in memory for the one that writes it.
struct Fixture {
  std::filesystem::path root;
  module::Module bible;
  std::filesystem::path bible_path;
  std::filesystem::path topics_path;
  std::size_t markup_bytes = 0;

  Fixture() {
    root = std::filesystem::temp_directory_path() /
           ("orvane-module-bench-" + std::to_string(::getpid()));
    // Process ids are reused, so a folder left by an earlier run could have this name.
    std::filesystem::remove_all(root);
    bible = whole_bible();
    // Counts verse markup with its note anchors, but not headings or note bodies.
    for (const auto& verse : bible.verses) markup_bytes += verse.markup.size();
    bible_path = module::write(root, bible).value();
    topics_path = module::write(root, topical_index()).value();
  }
  ~Fixture() { std::filesystem::remove_all(root); }
};

// Built on the first call and removed at normal exit. Benchmarks call it before their timed loop,
// so building the modules stays out of the figures.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void WriteWholeBible(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Writes to a folder of its own, so the files the other benchmarks open are left alone.
    auto path = module::write(f.root / "write", f.bible);
    if (!path) state.SkipWithError(path.error().text().c_str());
  }
  state.counters["verses"] = static_cast<double>(f.bible.verses.size());
  state.counters["markup_MB"] = static_cast<double>(f.markup_bytes) / 1e6;
}
// A fixed count replaces the library's own choice of how many iterations to run.
BENCHMARK(WriteWholeBible)->Unit(benchmark::kMillisecond)->Iterations(5);

void OpenBible(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // The reader is destroyed at the end of each iteration, so closing it is timed too.
    auto reader = module::ModuleReader::open(f.bible_path);
    if (!reader) state.SkipWithError(reader.error().text().c_str());
    benchmark::DoNotOptimize(reader);
  }
}
BENCHMARK(OpenBible)->Unit(benchmark::kMillisecond);

void ReadPsalm119(benchmark::State& state) {
  // Opened once outside the loop, so only the chapter read is timed.
  auto reader = module::ModuleReader::open(fixture().bible_path).value();
  std::size_t verses = 0;
  for (auto _ : state) {
    auto chapter = reader.chapter("PSA", 119);
    if (!chapter) state.SkipWithError(chapter.error().text().c_str());
    verses = chapter->size();
    benchmark::DoNotOptimize(chapter);
  }
  state.counters["verses"] = static_cast<double>(verses);
}
BENCHMARK(ReadPsalm119)->Unit(benchmark::kMillisecond);

// Every chapter of the Bible once per iteration; the slowest chapter read
// is reported as "slowest_ms".
void ReadEveryChapter(benchmark::State& state) {
  Fixture& f = fixture();
  auto reader = module::ModuleReader::open(f.bible_path).value();
  const auto books = reader.available().value();
  double slowest = 0;
  std::size_t chapters = 0;
  for (auto _ : state) {
    // Reset for each pass so the counter shows one pass's chapters, while `slowest` keeps the
    // maximum over all passes.
    chapters = 0;
    for (const module::Available& book : books) {
      for (std::uint32_t c = 1; c <= book.chapters; ++c) {
        const auto start = std::chrono::steady_clock::now();
        auto verses = reader.chapter(book.code, c);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        if (!verses) state.SkipWithError(verses.error().text().c_str());
        slowest = std::max(slowest, took.count());
        ++chapters;
      }
    }
  }
  state.counters["chapters"] = static_cast<double>(chapters);
  state.counters["slowest_ms"] = slowest;
}
BENCHMARK(ReadEveryChapter)->Unit(benchmark::kMillisecond);

void OpenTopicalIndex(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t verses = 0;
  for (auto _ : state) {
    auto reader = module::ModuleReader::open(f.topics_path);
    if (!reader) state.SkipWithError(reader.error().text().c_str());
    // Read through the reader while it is still alive; the counter needs only the last value.
    verses = reader->topics()->verses.size();
  }
  state.counters["entries"] = static_cast<double>(topic_entries);
  state.counters["indexed_verses"] = static_cast<double>(verses);
}
BENCHMARK(OpenTopicalIndex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
