// documents_bench: the documents index at the size of a large library.
//
//   documents_bench [folder] [--documents N] [--stores N] [--queries N]
//
// Fills a documents index in `folder` (a fresh temporary folder by default,
// removed at the end) with N documents of 25 pages (2,000 by default: 50,000
// pages of about 300 words, 20 verse references each, so 1,000,000
// mentions), then measures what users wait for, each with the index's own
// settings (write-ahead log, synchronous FULL, so a commit includes its
// flush to disk):
//   - storing one 25-page document again, commit included, as the scan does
//     after a change: every store timed, over --stores stores (5,000 by
//     default), with the mean of the first and of the last tenth to show
//     that the cost stays flat; then the two deletes that a document's
//     store would take if the full-text rows were found by their path and
//     the mentions without their page index;
//   - searches, each on an index opened for it, as every command call
//     opens its own: a word on every page (FTS5 ranks every match), rare
//     words and a phrase; --queries of each (100 by default), p50 and p95;
//   - the pages that mention a verse given in the original numbering,
//     carried into the index's: p50 and p95;
//   - a pass over 10,000 unchanged files of another library: no document
//     is read again;
//   - the proposal of verse entries for a text of the whole built-in KJV
//     (one line per book, chapter and verse, the reader's one page) and the
//     conversion of its 31,102 rows into a module file (--kjv names the
//     module file; by default the build's built-in KJV);
//   - the library_action command's `list` over an index of 10,000
//     documents, as the library pane asks it every 2 seconds: p50 and p95;
//   - bringing a folder of 1,000 files into the library.
// Prints one line per figure and, last, one JSON object of them all.
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "documents/action.h"
#include "documents/index.h"
#include "documents/scan.h"
#include "json/writing.h"
#include "library/library.h"
#include "markup/plain.h"
#include "module/reader.h"
#include "platform/fake_platform.h"
#include "reference/books.h"
#include "sqlite/database.h"
#include "sqlite/transaction.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at =
      static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

double mean(const std::vector<double>& values, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += values[i];
  return to > from ? sum / static_cast<double>(to - from) : 0;
}

template <class T>
T must(Result<T> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "documents_bench: %s: %s\n", what,
                 result.error().text().c_str());
    std::exit(1);
  }
  return std::move(*result);
}
void must(Result<void> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "documents_bench: %s: %s\n", what,
                 result.error().text().c_str());
    std::exit(1);
  }
}

// Page texts from a fixed, seeded word distribution: "omnis" on every page,
// a Zipf-like vocabulary of 30,000 words, "rarus{n}" on one page in 5,000,
// the phrase "in principio erat verbum" on one page in 200, and 20 verse
// references of the modern form.
class Writer {
 public:
  Writer() : random_(20240601) {
    for (int i = 0; i < 30000; ++i) {
      std::string word;
      for (int n = i; word.size() < 3 || n > 0; n /= 21)
        word += "bcdfghjklmnprstvwxyzq"[n % 21];
      word.insert(1, 1, "aeiou"[i % 5]);
      words_.push_back(word);
    }
  }

  std::string page(std::size_t number) {
    std::string text = "omnis";
    for (int i = 0; i < 300; ++i) {
      // Zipf-like: small ranks far more often.
      const double u = std::uniform_real_distribution<double>(0, 1)(random_);
      const auto rank = static_cast<std::size_t>(std::pow(30000.0, u)) - 1;
      text += ' ';
      text += words_[std::min(rank, words_.size() - 1)];
      if (i % 15 == 7) text += i % 30 == 7 ? "," : ".";
    }
    if (number % 5000 == 17) text += fmt::format(" rarus{}", number / 5000);
    if (number % 200 == 3) text += " in principio erat verbum";
    const auto& books = reference::books();
    for (int i = 0; i < 20; ++i) {
      const auto& book =
          books[std::uniform_int_distribution<std::size_t>(0, 65)(random_)];
      text += fmt::format(" see {} {}:{}", book.name,
                          std::uniform_int_distribution<int>(1, 20)(random_),
                          std::uniform_int_distribution<int>(1, 30)(random_));
    }
    return text;
  }

  std::vector<documents::Page> document(std::size_t first_page) {
    std::vector<documents::Page> pages;
    for (std::uint32_t n = 1; n <= 25; ++n)
      pages.push_back({n, page(first_page + n), false});
    return pages;
  }

 private:
  std::mt19937 random_;
  std::vector<std::string> words_;
};

std::string document_path(std::size_t n) {
  return fmt::format("/library/doc{:05}.pdf", n);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder;
  bool temporary = true;
  std::size_t documents_count = 2000;
  std::size_t stores = 5000;
  std::size_t queries = 100;
  fs::path kjv = ORVANE_BUILT_IN_KJV;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--kjv" && i + 1 < argc) {
      kjv = argv[++i];
    } else if (word == "--documents" && i + 1 < argc) {
      documents_count = std::stoul(argv[++i]);
    } else if (word == "--stores" && i + 1 < argc) {
      stores = std::stoul(argv[++i]);
    } else if (word == "--queries" && i + 1 < argc) {
      queries = std::stoul(argv[++i]);
    } else {
      folder = word;
      temporary = false;
    }
  }
  if (folder.empty()) {
    std::string pattern =
        (fs::temp_directory_path() / "orvane-documents-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    folder = pattern;
  }
  Json figures = Json::object();

  // ---- The large index ----
  const fs::path data = folder / "data";
  auto index = must(documents::Index::open(data), "open");
  auto& db = index.connection();
  Writer writer;
  {
    const auto start = Clock::now();
    // Filling is not what is measured: no flush per document.
    must(db.execute("PRAGMA synchronous=OFF"), "synchronous");
    for (std::size_t d = 0; d < documents_count; ++d) {
      must(documents::store(db, document_path(d), "1:1s", "Ready",
                            writer.document(d * 25)),
           "store");
    }
    must(db.execute("PRAGMA synchronous=FULL"), "synchronous");
    auto count = must(db.prepare("SELECT (SELECT count(*) FROM pages),"
                                 "(SELECT count(*) FROM mentions)"),
                      "count");
    must(count.step_row(), "count");
    fmt::print("index: {} pages, {} mentions, filled in {:.0f} s\n",
               must(count.int64(0), "n"), must(count.int64(1), "n"),
               milliseconds_since(start) / 1000);
    figures["pages"] = must(count.int64(0), "n");
    figures["mentions"] = must(count.int64(1), "n");
  }

  // ---- A document stored again ----
  {
    std::vector<double> times;
    std::vector<std::vector<documents::Page>> texts;
    for (int k = 0; k < 20; ++k) texts.push_back(writer.document(1'000'000 + k * 25));
    for (std::size_t i = 0; i < stores; ++i) {
      const std::size_t d = (i * 7919) % documents_count;
      const auto start = Clock::now();
      must(documents::store(db, document_path(d), "2:2s", "Ready",
                            texts[i % texts.size()]),
           "store again");
      times.push_back(milliseconds_since(start));
    }
    const std::size_t tenth = std::max<std::size_t>(1, stores / 10);
    fmt::print(
        "store a 25-page document again (commit included): p50 {:.1f} ms, p95 {:.1f} ms; "
        "first tenth {:.1f} ms, last tenth {:.1f} ms (target < 100 ms, flat)\n",
        percentile(times, 0.5), percentile(times, 0.95), mean(times, 0, tenth),
        mean(times, stores - tenth, stores));
    figures["store_p50_ms"] = percentile(times, 0.5);
    figures["store_p95_ms"] = percentile(times, 0.95);
    figures["store_first_tenth_ms"] = mean(times, 0, tenth);
    figures["store_last_tenth_ms"] = mean(times, stores - tenth, stores);
  }

  // ---- Searches and mentions, each on an index of its own ----
  const auto timed = [&](auto run) {
    std::vector<double> times;
    for (std::size_t i = 0; i < queries; ++i) {
      const auto start = Clock::now();
      auto opened = must(documents::Index::open(data), "open");
      run(opened, i);
      times.push_back(milliseconds_since(start));
    }
    return times;
  };
  const auto report = [&](const char* name, const std::vector<double>& times,
                          double target) {
    fmt::print("{}: p50 {:.2f} ms, p95 {:.2f} ms (target < {} ms)\n", name,
               percentile(times, 0.5), percentile(times, 0.95), target);
    figures[std::string(name) + "_p95_ms"] = percentile(times, 0.95);
  };
  std::size_t hits = 0;
  report("search a word on every page", timed([&](documents::Index& opened, std::size_t) {
           hits = must(opened.search("omnis"), "search").size();
         }),
         200);
  fmt::print("  ({} hits)\n", hits);
  report("search a rare word", timed([&](documents::Index& opened, std::size_t i) {
           hits = must(opened.search(fmt::format("rarus{}", i % 10)), "search").size();
         }),
         20);
  search::Query phrase;
  phrase.text = "in principio erat verbum";
  phrase.kind = "phrase";
  phrase.limit = 500;
  report("search a phrase", timed([&](documents::Index& opened, std::size_t) {
           hits = must(opened.search_query(phrase), "search").size();
         }),
         20);
  fmt::print("  ({} hits)\n", hits);
  std::mt19937 verses(7);
  report("mapped mentions", timed([&](documents::Index& opened, std::size_t) {
           const auto& book =
               reference::books()[std::uniform_int_distribution<int>(0, 65)(verses)];
           const auto verse = reference::VerseRef::make(
               book.code, std::uniform_int_distribution<int>(1, 20)(verses),
               std::uniform_int_distribution<int>(1, 30)(verses));
           hits = must(opened.mapped_mentions(verse, "org"), "mentions").hits.size();
         }),
         5);

  // ---- The deletes without the words' rowid and the page index ----
  {
    // On the last document: the full-text rows found by path (a scan of the
    // whole table) and the mentions by path without mention_page.
    const std::string path = document_path(documents_count - 1);
    auto transaction = must(sqlite::Transaction::begin(db), "begin");
    must(db.execute("DROP INDEX mention_page"), "drop");
    auto words = must(db.prepare("DELETE FROM words WHERE path=?1"), "prepare");
    words.bind(1, path);
    auto start = Clock::now();
    must(words.run(), "delete");
    const double words_ms = milliseconds_since(start);
    auto mentions = must(db.prepare("DELETE FROM mentions WHERE path=?1"), "prepare");
    mentions.bind(1, path);
    start = Clock::now();
    must(mentions.run(), "delete");
    const double mentions_ms = milliseconds_since(start);
    fmt::print("without the mend: words by path {:.0f} ms, mentions by path {:.0f} ms\n",
               words_ms, mentions_ms);
    figures["words_delete_by_path_ms"] = words_ms;
    figures["mentions_delete_without_index_ms"] = mentions_ms;
    // Rolled back: the index keeps its index.
  }

  // ---- An unchanged pass over 10,000 files ----
  {
    const fs::path library = folder / "files";
    fs::create_directories(library);
    auto files = must(documents::Index::open(folder / "files-data"), "open");
    documents::Options options;
    options.folders = {library};
    options.priority = "normal";
    must(files.configure(options, false), "configure");
    must(files.connection().execute("PRAGMA synchronous=OFF"), "synchronous");
    for (int n = 0; n < 10000; ++n) {
      const fs::path path =
          library / fmt::format("{:02}", n % 100) / fmt::format("{}.txt", n);
      fs::create_directories(path.parent_path());
      std::ofstream(path) << "file " << n << " Rom 8:28";
      const auto examined = must(documents::examine(path), "examine");
      must(documents::store(files.connection(), path.native(), documents::stamp(examined),
                            "Ready",
                            {{1, "file " + std::to_string(n) + " Rom 8:28", false}}),
           "store");
    }
    must(files.connection().execute("PRAGMA synchronous=FULL"), "synchronous");
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
      const auto start = Clock::now();
      must(files.scan(), "scan");
      times.push_back(milliseconds_since(start));
    }
    if (fs::exists(folder / "files-data" / "document-work")) {
      std::fprintf(stderr, "documents_bench: the unchanged pass started a reader\n");
      return 1;
    }
    fmt::print("unchanged pass over 10,000 files: median {:.0f} ms (target < 1000 ms)\n",
               percentile(times, 0.5));
    figures["unchanged_pass_ms"] = percentile(times, 0.5);
  }

  // ---- The KJV as a text document: proposal and conversion ----
  {
    auto bible = must(module::ModuleReader::open(kjv), "open the KJV");
    std::string text;
    for (const auto& book : must(bible.available(), "books")) {
      text += std::string(reference::name(book.code)) + "\n";
      for (std::uint32_t chapter = 1; chapter <= book.chapters; ++chapter) {
        text += fmt::format("Chapter {}\n", chapter);
        for (const auto& verse : must(bible.chapter(book.code, chapter), "chapter")) {
          if (verse.reference.verse == 0) continue;
          text += fmt::format("{} {}\n", verse.reference.verse,
                              must(markup::plain(verse.markup), "plain"));
        }
      }
    }
    auto drafts = must(documents::Index::open(folder / "drafts-data"), "open");
    must(documents::store(drafts.connection(), "/kjv.txt", "1:1s", "Ready",
                          {{1, text, false}}),
         "store the KJV text");
    auto start = Clock::now();
    const auto rows = must(drafts.draft("/kjv.txt"), "draft");
    const double draft_ms = milliseconds_since(start);
    const auto doubtful =
        std::ranges::count_if(rows, [](const auto& row) { return row.doubtful; });
    fmt::print(
        "draft the KJV text: {:.0f} ms, {} entries, {} doubtful (target < 2000 ms, "
        "limit 10,000 ms)\n",
        draft_ms, rows.size(), doubtful);
    start = Clock::now();
    const fs::path written = must(
        drafts.convert("/kjv.txt", "bible", "KJV from text", "eng", rows), "convert");
    const double convert_ms = milliseconds_since(start);
    fmt::print("convert its {} rows into {}: {:.0f} ms (target < 5000 ms)\n", rows.size(),
               written.filename().string(), convert_ms);
    figures["draft_kjv_ms"] = draft_ms;
    figures["draft_kjv_entries"] = rows.size();
    figures["convert_kjv_ms"] = convert_ms;
  }

  // ---- `list` over 10,000 documents ----
  {
    const fs::path list_data = folder / "list-data";
    {
      auto listed = must(documents::Index::open(list_data), "open");
      must(listed.connection().execute("PRAGMA synchronous=OFF"), "synchronous");
      for (int n = 0; n < 10000; ++n) {
        must(documents::store(listed.connection(), fmt::format("/library/{:05}.txt", n),
                              "1:1s", "Ready", {{1, "page", false}}),
             "store");
      }
    }
    platform::FakePlatform platform;
    auto status = std::make_shared<locking::Locked<std::string>>();
    locking::Locked<library::Library> modules(library::Library({list_data / "modules"}));
    const documents::ActionContext context{platform, list_data, status, modules};
    std::vector<double> times;
    std::size_t listed_documents = 0;
    for (int run = 0; run < 50; ++run) {
      const auto start = Clock::now();
      const Json answer =
          must(documents::library_action(context, "list", Json()), "list");
      times.push_back(milliseconds_since(start));
      listed_documents = answer["documents"].size();
    }
    fmt::print("list {} documents: p50 {:.1f} ms, p95 {:.1f} ms (target < 30 ms)\n",
               listed_documents, percentile(times, 0.5), percentile(times, 0.95));
    figures["list_10000_p50_ms"] = percentile(times, 0.5);
    figures["list_10000_p95_ms"] = percentile(times, 0.95);
  }

  // ---- Bringing in 1,000 files ----
  {
    const fs::path source = folder / "bring" / "Sermons";
    for (int n = 0; n < 1000; ++n) {
      const fs::path path =
          source / fmt::format("{:02}", n % 10) / fmt::format("{}.txt", n);
      fs::create_directories(path.parent_path());
      std::ofstream(path) << std::string(4096, 'x');
    }
    auto copies = must(documents::Index::open(folder / "copies-data"), "open");
    const auto start = Clock::now();
    const auto copied = must(copies.bring_in({source}), "bring in");
    const double bring_ms = milliseconds_since(start);
    fmt::print("bring in a folder of {} files: {:.0f} ms (target < 3000 ms)\n",
               copied.files, bring_ms);
    figures["bring_in_1000_ms"] = bring_ms;
  }

  std::puts(json::write_compact(figures).c_str());
  if (temporary) fs::remove_all(folder);
  return 0;
}
