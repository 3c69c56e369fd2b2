// search_bench: times the building of a module's search index and one
// query on it.
//
//   search_bench generate <modules-root>
//       writes a generated whole Bible (the 31,102 verses of the King James
//       Bible's numbering, with text drawn from a fixed, seeded word distribution and
//       Strong's numbers on a third of the words) and prints its path.
//   search_bench <module> <index-folder> <text> [--kind all|any|phrase]
//                [--exact] [--range <range>] [--excluded <words>] [--repeat <n>]
//                [--offset <n>] [--limit <n>] [--answer <file>]
//       builds the module's index in the folder, or reuses it there, then
//       runs the query (a page of 200 hits) once and <n> more times (5 by
//       default), and prints as its last line one JSON object:
//       {"built","records","index_ms","index_cpu_ms","query_ms",
//        "query_ms_median","query_cpu_ms","query_cpu_ms_median","total","books",
//        "hits","max_rss_mb","match"}: wall-clock and CPU times (the whole
//       process's for the build, which may use more than one thread; the
//       searching thread's for the queries), query_ms being the first run
//       and the medians those of the runs after it, and match the query's
//       full-text match expression (for running the same search in the
//       sqlite3 program). --answer writes the last run's whole answer (total,
//       counts per book and every hit) to the file as JSON, to compare the
//       answers of two builds.
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/writing.h"
#include "module/module.h"
#include "module/writer.h"
#include "reference/books.h"
#include "search/index.h"
#include "search/query.h"
#include "versification/scheme.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the calling thread: on a busy machine the wall clock also
// counts the time other programs had the processor.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// CPU time of the whole process, every thread's user and system time.
double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double max_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// ---- The generated Bible ----

// The most frequent words of an English Bible, most frequent first; the
// rest of the vocabulary is made of syllables.
constexpr std::string_view common_words[] = {
    "the",    "and",      "of",     "to",      "that",   "in",    "he",     "shall",
    "unto",   "for",      "i",      "his",     "a",      "lord",  "they",   "be",
    "is",     "him",      "not",    "them",    "it",     "with",  "all",    "thou",
    "thy",    "was",      "god",    "which",   "my",     "me",    "said",   "but",
    "ye",     "their",    "have",   "will",    "thee",   "from",  "as",     "are",
    "when",   "this",     "out",    "were",    "upon",   "man",   "by",     "you",
    "israel", "king",     "son",    "up",      "there",  "hath",  "then",   "people",
    "came",   "had",      "house",  "into",    "her",    "on",    "come",   "one",
    "we",     "children", "before", "your",    "also",   "day",   "land",   "men",
    "shalt",  "let",      "go",     "against", "us",     "saith", "made",   "went",
    "even",   "do",       "now",    "behold",  "saying", "every", "things", "father",
    "hand",   "therefore"};
// Words placed at the rank they have in an English Bible, roughly.
struct Placed {
  std::string_view word;
  std::size_t rank;
};
constexpr Placed placed_words[] = {
    {"earth", 110},   {"heaven", 150},          {"beginning", 250}, {"love", 300},
    {"truth", 350},   {"grace", 400},           {"world", 450},     {"loved", 700},
    {"loveth", 900},  {"lovingkindness", 2000}, {"lovers", 2500},   {"lovely", 3000},
    {"loving", 4000}, {"lovest", 5000},         {"lover", 6000}};
constexpr std::size_t vocabulary_size = 12800;

std::vector<std::string> make_vocabulary(std::mt19937_64& random) {
  static constexpr std::string_view onsets[] = {
      "b", "ch", "d",  "g", "h",  "j", "k", "l", "m",  "n",  "p",
      "r", "s",  "sh", "t", "th", "v", "w", "z", "br", "st", "gr"};
  static constexpr std::string_view vowels[] = {"a", "e",  "i",  "o",
                                                "u", "ai", "ea", "ou"};
  static constexpr std::string_view endings[] = {"",    "",    "",   "",   "s", "ed",
                                                 "est", "ing", "ah", "el", "im"};
  std::vector<std::string> words(std::begin(common_words), std::end(common_words));
  std::uniform_int_distribution<int> syllables(1, 3);
  while (words.size() < vocabulary_size - std::size(placed_words)) {
    std::string word;
    const int count = syllables(random);
    for (int i = 0; i < count; ++i) {
      word += onsets[random() % std::size(onsets)];
      word += vowels[random() % std::size(vowels)];
    }
    word += endings[random() % std::size(endings)];
    // Words in -eth are many but rare, as in the King James Bible: 658 of
    // its 12,501 words, found in 3,842 of its verses.
    if (words.size() > 8000 && random() % 7 == 0) word += "eth";
    const bool placed = std::any_of(std::begin(placed_words), std::end(placed_words),
                                    [&](const Placed& p) { return p.word == word; });
    if (!placed && std::find(words.begin(), words.end(), word) == words.end()) {
      words.push_back(word);
    }
  }
  for (const auto& [word, rank] : placed_words)
    words.insert(words.begin() + rank, std::string(word));
  words.resize(vocabulary_size);
  return words;
}

// Word ranks drawn from a Zipf distribution over the vocabulary.
class Zipf {
 public:
  explicit Zipf(std::size_t size) {
    double sum = 0;
    for (std::size_t rank = 1; rank <= size; ++rank) {
      sum += 1.0 / static_cast<double>(rank);
      cumulative_.push_back(sum);
    }
  }
  std::size_t operator()(std::mt19937_64& random) const {
    std::uniform_real_distribution<double> pick(0, cumulative_.back());
    return static_cast<std::size_t>(
        std::lower_bound(cumulative_.begin(), cumulative_.end(), pick(random)) -
        cumulative_.begin());
  }

 private:
  std::vector<double> cumulative_;
};

std::string verse_markup(std::mt19937_64& random, const std::vector<std::string>& words,
                         const Zipf& zipf, bool old_testament, bool first) {
  std::uniform_int_distribution<int> length(12, 38);
  std::string out;
  const int count = length(random);
  for (int i = 0; i < count; ++i) {
    const std::size_t rank = zipf(random);
    std::string word = words[rank];
    if (first && i == 0) word[0] = static_cast<char>(word[0] - 32);
    if (!out.empty()) out += i % 9 == 8 ? ", " : " ";
    // God is always tagged with his Strong's number, other words a third of
    // the time with a number made from their rank, padded as some modules do.
    if (word == "god") {
      out +=
          fmt::format("<w strong=\"{}\">{}</w>", old_testament ? "H430" : "G2316", word);
    } else if (rank > 30 && random() % 3 == 0) {
      out += fmt::format("<w strong=\"{}{:04}\">{}</w>", old_testament ? 'H' : 'G',
                         rank % 8000 + 1, word);
    } else {
      out += word;
    }
  }
  out += '.';
  return out;
}

int generate(const std::filesystem::path& root) {
  auto scheme = versification::Scheme::standard("eng");
  if (!scheme) {
    fmt::print(stderr, "{}\n", scheme.error().text());
    return 1;
  }
  std::mt19937_64 random(20240601);
  const auto words = make_vocabulary(random);
  const Zipf zipf(words.size());
  module::Module bible;
  bible.metadata = module::Metadata::make("generated", "bible", "Generated Bible");
  bible.metadata.language = "en";
  const auto& books = reference::books();
  for (std::size_t b = 0; b < 66; ++b) {
    const std::string code(books[b].code);
    bible.add_book(code, books[b].name);
    for (std::uint32_t chapter = 1;; ++chapter) {
      auto last = (*scheme)->chapter_limit(code, chapter);
      if (!last) break;
      // The King James Bible ends these two chapters a verse earlier.
      if ((code == "3JN" && chapter == 1) || (code == "REV" && chapter == 12)) --*last;
      for (std::uint32_t v = 1; v <= *last; ++v) {
        module::Verse verse;
        verse.reference = reference::VerseRef::make(code, chapter, v);
        verse.end_verse = v;
        verse.markup = verse_markup(random, words, zipf, b < 39, v == 1);
        if (v == 1 && chapter == 1 && (code == "GEN" || code == "JHN")) {
          verse.markup = "In the beginning " + verse.markup;
        }
        verse.paragraph = v == 1;
        if (v == 1) verse.headings.push_back(fmt::format("Chapter {}", chapter));
        bible.verses.push_back(std::move(verse));
      }
    }
  }
  auto path = module::write(root, bible);
  if (!path) {
    fmt::print(stderr, "{}\n", path.error().text());
    return 1;
  }
  fmt::print("{} verses\n{}\n", bible.verses.size(), path->string());
  return 0;
}

// ---- The timed run ----

// The median of the runs after the first (the first when there is no other).
double median_after_first(std::vector<double> times) {
  if (times.size() < 2) return times.front();
  std::sort(times.begin() + 1, times.end());
  return times[1 + (times.size() - 1) / 2];
}

struct Options {
  std::filesystem::path module;
  std::filesystem::path folder;
  search::Query query;
  int repeat = 5;
  std::filesystem::path answer;
};

int run(const Options& options) {
  const search::CancelFlag cancel{false};
  std::uint64_t records = 0;
  bool built = false;
  const auto build_start = Clock::now();
  const double build_cpu_start = process_cpu_ms();
  auto index =
      search::index(options.module, options.folder, cancel, [&](std::uint64_t n) {
        built = true;
        records = n;
      });
  const double index_ms = milliseconds_since(build_start);
  const double index_cpu_ms = process_cpu_ms() - build_cpu_start;
  if (!index) {
    fmt::print(stderr, "{}\n", index.error().text());
    return 1;
  }

  std::vector<double> times;
  std::vector<double> cpu_times;
  Result<search::Results> results = fail("not run");
  for (int i = 0; i <= options.repeat; ++i) {
    // Every search after the first opens the index afresh, as each search
    // of the program does; the first uses the connection of the build.
    if (i > 0) {
      index = search::index(options.module, options.folder, cancel, {});
      if (!index) {
        fmt::print(stderr, "{}\n", index.error().text());
        return 1;
      }
    }
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_ms();
    results = search::search(*index, options.query, cancel, {});
    times.push_back(milliseconds_since(start));
    cpu_times.push_back(thread_cpu_ms() - cpu_start);
    if (!results) {
      fmt::print(stderr, "{}\n", results.error().text());
      return 1;
    }
  }
  const double first = times.front();
  const double first_cpu = cpu_times.front();
  const double median = median_after_first(times);
  const double median_cpu = median_after_first(cpu_times);

  if (!options.answer.empty()) {
    std::FILE* file = std::fopen(options.answer.c_str(), "w");
    if (!file) {
      fmt::print(stderr, "cannot write {}\n", options.answer.string());
      return 1;
    }
    fmt::print(file, "{}\n", json::write_compact(search::to_json(*results)));
    std::fclose(file);
  }
  Json books = search::to_json(*results)["books"];
  Json out = Json::object();
  out["built"] = built;
  out["records"] = records;
  out["index_ms"] = std::round(index_ms * 10) / 10;
  out["index_cpu_ms"] = std::round(index_cpu_ms * 10) / 10;
  out["query_ms"] = std::round(first * 100) / 100;
  out["query_ms_median"] = std::round(median * 100) / 100;
  out["query_cpu_ms"] = std::round(first_cpu * 100) / 100;
  out["query_cpu_ms_median"] = std::round(median_cpu * 100) / 100;
  out["total"] = results->total;
  out["books"] = std::move(books);
  out["hits"] = results->hits.size();
  out["max_rss_mb"] = std::round(max_rss_mb() * 10) / 10;
  const auto match = search::expression(*index, options.query);
  out["match"] = match ? *match : std::string();
  fmt::print("{}\n", json::write_compact(out));
  return 0;
}

void usage() {
  fmt::print(stderr,
             "usage: search_bench generate <modules-root>\n"
             "       search_bench <module> <index-folder> <text> [--kind all|any|phrase] "
             "[--exact] [--range <range>] [--excluded <words>] [--repeat <n>] "
             "[--offset <n>] [--limit <n>] [--answer <file>]\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "generate") return generate(args[1]);
  if (args.size() < 3) {
    usage();
    return 2;
  }
  Options options;
  options.module = args[0];
  options.folder = args[1];
  options.query.text = args[2];
  for (std::size_t i = 3; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--exact") {
      options.query.exact_accents = true;
    } else if (args[i] == "--kind" && has_value) {
      options.query.kind = args[++i];
    } else if (args[i] == "--range" && has_value) {
      options.query.range = args[++i];
    } else if (args[i] == "--excluded" && has_value) {
      options.query.excluded = args[++i];
    } else if (args[i] == "--offset" && has_value) {
      options.query.offset = std::strtoull(std::string(args[++i]).c_str(), nullptr, 10);
    } else if (args[i] == "--limit" && has_value) {
      options.query.limit = std::strtoull(std::string(args[++i]).c_str(), nullptr, 10);
    } else if (args[i] == "--answer" && has_value) {
      options.answer = args[++i];
    } else if (args[i] == "--repeat" && has_value) {
      options.repeat = std::max(0, std::atoi(std::string(args[++i]).c_str()));
    } else {
      usage();
      return 2;
    }
  }
  return run(options);
}
