// The module library over a generated library of 200 module files: 20 whole
// Bibles, 5 lexicons of 10,000 entries, a topical index of 5,000 entries, 10
// commentaries of 20,000 ranges and 164 small modules of the other kinds.
//
//   FirstScan      a new library's first scan: every file opened and checked
//                  (commentary ranges loaded, the topic index built)
//   RescanUnchanged a rescan when nothing changed; the counter "reopened"
//                  counts modules whose database connection was replaced
//   StrongArticle  one lexicon article, every lexicon's entries compared
//
// The files are written once, into a temporary folder removed at the end.
// Each large module is written once by the module writer and copied under
// other ids, which keeps the set-up to seconds.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "library/library.h"
#include "module/writer.h"
#include "reference/books.h"
#include "sqlite/database.h"
#include "versification/scheme.h"

namespace {

// These counts shape one generated folder that the three benchmarks share. The builders below each
// fill a module in memory from fixed seeds, Generated writes and copies those modules to disk on
// first use, and each benchmark then opens its own Library on that folder. Building the folder
// and, outside FirstScan, the first scan come before the timed loop, so neither is part of the
// figures.
constexpr std::size_t bibles = 20;
constexpr std::size_t lexicons = 5;
constexpr std::size_t lexicon_entries = 10'000;
constexpr std::size_t topic_entries = 5'000;
constexpr std::size_t commentaries = 10;
constexpr std::size_t commentary_ranges = 20'000;
constexpr std::size_t module_files = 200;

// The table's length, 20, is also the modulus in words_markup, so the two must change together.
const char* const words[] = {"and",    "the",      "LORD",   "said",  "unto",
                             "Moses",  "earth",    "heaven", "light", "waters",
                             "people", "king",     "house",  "God",   "day",
                             "land",   "children", "Israel", "spake", "thy"};

// Builds filler text from a linear congruential generator whose unsigned arithmetic wraps, so the
// same seed gives the same words on every run. Each word is followed by a space, the last one
// included.
std::string words_markup(std::uint32_t seed, int count, bool tagged) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The word comes from the higher bits of the seed, since the low bits of such a generator
    // repeat after short periods.
    const char* word = words[(seed >> 16) % 20];
    // Tags the second word of every three: with a count of 14 those are words 1, 4, 7, 10 and 13
    // counted from 0, so five tags a verse. The numbers run from H1 to H8674.
    if (tagged && i % 3 == 1) {
      out += fmt::format("<w strong=\"H{}\">{}</w> ", (seed >> 8) % 8674 + 1, word);
    } else {
      out += word;
      out += ' ';
    }
  }
  return out;
}

module::Module whole_bible() {
  module::Module m;
  m.metadata = module::Metadata::make("bible-0", "bible", "Benchmark Bible");
  m.metadata.versification = "eng";
  const auto scheme = versification::Scheme::standard("eng").value();
  for (std::size_t i = 0; i < 66; ++i) {
    m.add_book(reference::books()[i].code, reference::books()[i].name);
  }
  std::uint32_t seed = 1;
  for (const module::Book& book : m.books) {
    // The chapter loop has no bound of its own: it ends when the scheme gives no limit for a
    // chapter, which is past the book's last one.
    for (std::uint32_t chapter = 1;; ++chapter) {
      const auto last = scheme->chapter_limit(book.code, chapter);
      if (!last) break;
      for (std::uint32_t v = 1; v <= *last; ++v) {
        module::Verse verse;
        verse.reference = reference::VerseRef::make(book.code, chapter, v);
        verse.end_verse = v;
        // The seed moves on by one with each verse, so verses get their own text instead of one
        // repeated string.
        verse.markup = words_markup(seed++, 14, true);
        m.verses.push_back(std::move(verse));
      }
    }
  }
  return m;
}

module::Module lexicon() {
  module::Module m;
  m.metadata = module::Metadata::make("lexicon-0", "lexicon", "Benchmark Lexicon");
  for (std::uint32_t n = 1; n <= lexicon_entries; ++n) {
    // The width of 4 is a minimum: entry 430 becomes H0430, and the last entry, 10,000, becomes
    // H10000.
    const std::string number = fmt::format("H{:04}", n);
    m.entries.push_back(module::Entry{number, number, number,
                                      "<p>" + words_markup(n, 40, false) + "</p>"});
  }
  return m;
}

module::Module topics() {
  module::Module m;
  m.metadata = module::Metadata::make("topics-0", "topics", "Benchmark Topics");
  for (std::uint32_t n = 0; n < topic_entries; ++n) {
    std::string markup = "<p>" + words_markup(n, 10, false);
    for (std::uint32_t r = 0; r < 4; ++r) {
      // The four references go to four successive books, wrapping after the last. Topic 65 points
      // into books 65, 0, 1 and 2 of the list, each at chapter 65 % 20 + 1 = 6, verses 1 to 4.
      markup += fmt::format("<ref target=\"{} {}:{}\">here</ref> ",
                            reference::books()[(n + r) % 66].code, n % 20 + 1, r + 1);
    }
    markup += "</p>";
    m.entries.push_back(module::Entry{fmt::format("Topic {}", n), fmt::format("{:05}", n),
                                      "", std::move(markup)});
  }
  return m;
}

module::Module commentary() {
  module::Module m;
  m.metadata =
      module::Metadata::make("commentary-0", "commentary", "Benchmark Commentary");
  m.metadata.versification = "eng";
  for (std::size_t i = 0; i < 66; ++i) {
    m.add_book(reference::books()[i].code, reference::books()[i].name);
  }
  for (std::uint32_t n = 0; n < commentary_ranges; ++n) {
    module::Commentary c;
    const std::string_view book = reference::books()[n % 66].code;
    // The book changes with each range and the chapter after every 66 ranges. All three parts
    // repeat after 66 * 50 = 3,300 ranges, so range 3,300 covers the same verses as range 0, and
    // each passage gets six or seven overlapping notes with different text. A range spans three
    // verses.
    c.start = reference::VerseRef::make(book, n / 66 % 50 + 1, n % 30 + 1);
    c.end = reference::VerseRef::make(book, n / 66 % 50 + 1, n % 30 + 3);
    c.markup = words_markup(n, 30, false);
    m.commentary.push_back(std::move(c));
  }
  return m;
}

module::Module small(std::size_t n) {
  static const char* const kinds[] = {"bible",      "dictionary", "book", "devotional",
                                      "commentary", "harmony",    "map"};
  // The kinds take turns by number, so with 164 small modules the first three kinds get 24 files
  // each and the other four 23.
  const char* kind = kinds[n % 7];
  module::Module m;
  m.metadata = module::Metadata::make(fmt::format("small-{}", n), kind,
                                      fmt::format("Small module {}", n));
  if (std::string_view(kind) == "bible") {
    m.add_book("GEN", "Genesis");
    for (std::uint32_t v = 1; v <= 31; ++v) {
      m.verses.push_back(module::Verse{reference::VerseRef::make("GEN", 1, v),
                                       v,
                                       words_markup(v, 12, false),
                                       false,
                                       {},
                                       {}});
    }
  } else if (std::string_view(kind) == "commentary") {
    m.add_book("GEN", "Genesis");
    m.commentary.push_back(module::Commentary{reference::VerseRef::make("GEN", 1, 1),
                                              reference::VerseRef::make("GEN", 1, 5),
                                              "Notes"});
  } else if (std::string_view(kind) != "harmony" && std::string_view(kind) != "map") {
    for (std::uint32_t e = 0; e < 20; ++e) {
      // With 20 entries the first part stays 01, so the keys run from 01-01 to 01-20, in the shape
      // of a month and day.
      const std::string key = fmt::format("{:02}-{:02}", e / 28 + 1, e % 28 + 1);
      m.entries.push_back(module::Entry{key, key, "", words_markup(e, 20, false)});
    }
  }
  return m;
}

// Copies a written module under another id, which is also its file name.
void copy_as(const std::filesystem::path& original, std::string_view id) {
  // extension() includes its leading dot, which substr(1) drops because the format string supplies
  // one.
  const auto copy = original.parent_path() /
                    fmt::format("{}.{}", id, original.extension().native().substr(1));
  std::filesystem::copy_file(original, copy);
  auto db = sqlite::Connection::open_read_write(copy, false).value();
  auto update = db.prepare("UPDATE module SET id=?").value();
  // Only the id is changed, so the copies keep the original's title and contents. The statement
  // has no WHERE and sets every row of the table.
  update.bind(1, id);
  if (!update.run()) std::abort();
}

// The generated library, made on first use and removed at exit.
class Generated {
 public:
  // The function-local static is built once, by whichever benchmark runs first. It is destroyed
  // after main returns, when the benchmarks' own Library objects are already gone.
  static const Generated& get() {
    static const Generated generated;
    return generated;
  }
  ~Generated() { std::filesystem::remove_all(base_); }

  std::filesystem::path root() const { return base_ / "modules"; }

 private:
  Generated()
      : base_(std::filesystem::temp_directory_path() /
              fmt::format("orvane-library-bench-{}", ::getpid())) {
    // The folder name holds the process id, which keeps simultaneous runs apart. A folder left by
    // an earlier process with the same id is cleared first, because copy_file fails on an existing
    // target.
    std::filesystem::remove_all(base_);
    const auto write = [&](const module::Module& m) {
      return module::write(root(), m).value();
    };
    const auto copies = [&](const module::Module& m, std::string_view stem,
                            std::size_t count) {
      const auto first = write(m);
      // Starts at 1 because the written original already has the id ending in -0. The stem has to
      // match the one in the builder's metadata for the ids to form one series.
      for (std::size_t i = 1; i < count; ++i)
        copy_as(first, fmt::format("{}-{}", stem, i));
    };
    copies(whole_bible(), "bible", bibles);
    copies(lexicon(), "lexicon", lexicons);
    copies(commentary(), "commentary", commentaries);
    write(topics());
    // The last 1 is the topical index: 200 - 20 - 5 - 10 - 1 leaves 164 small modules.
    for (std::size_t n = 0; n < module_files - bibles - lexicons - commentaries - 1;
         ++n) {
      write(small(n));
    }
  }

  std::filesystem::path base_;
};

void FirstScan(benchmark::State& state) {
  const Generated& generated = Generated::get();
  std::size_t listed = 0;
  // Each round scans with a fresh Library over the same files. The operating system's file cache
  // is not dropped, so this is not a measure of cold disk reads.
  for (auto _ : state) {
    library::Library library({generated.root()});
    const library::Catalog catalog = library.scan();
    listed = catalog.modules.size();
    if (!catalog.refused.empty())
      state.SkipWithError(catalog.refused.front().message.c_str());
    state.PauseTiming();  // closing 200 modules is not part of the scan
    { library::Library gone = std::move(library); }
    state.ResumeTiming();
  }
  state.counters["modules"] = static_cast<double>(listed);
}
BENCHMARK(FirstScan)->Unit(benchmark::kMillisecond)->Iterations(5);

// Maps each module's key to the identity of its open connection. The pointers serve only for
// comparison, and the catalogue must have been filled by a scan first.
std::map<std::string, const void*> connections(library::Library& library) {
  std::map<std::string, const void*> handles;
  for (const library::Installed& installed : library.catalog().modules) {
    handles[installed.key] =
        library.reader(installed.key).value()->connection().identity();
  }
  return handles;
}

void RescanUnchanged(benchmark::State& state) {
  library::Library library({Generated::get().root()});
  static_cast<void>(library.scan());
  const auto before = connections(library);
  for (auto _ : state) benchmark::DoNotOptimize(library.scan());
  const auto after = connections(library);
  std::size_t reopened = 0;
  // Compares the state before the first rescan with that after the last, so a module counts at
  // most once however many rescans ran. A result of 0 means that every handle stayed the same.
  for (const auto& [key, handle] : after) reopened += before.at(key) != handle;
  state.counters["modules"] = static_cast<double>(after.size());
  state.counters["reopened"] = static_cast<double>(reopened);
}
BENCHMARK(RescanUnchanged)->Unit(benchmark::kMillisecond);

void StrongArticle(benchmark::State& state) {
  library::Library library({Generated::get().root()});
  static_cast<void>(library.scan());
  for (auto _ : state) {
    // Number 430 lies within the 10,000 generated entries, so every one of the five lexicons holds
    // an entry for it, stored as H0430.
    const auto article = library.strong("H430");
    if (!article) state.SkipWithError(article.error().text().c_str());
    benchmark::DoNotOptimize(article);
  }
}
BENCHMARK(StrongArticle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
