// The notes store's costs a user waits for: saving one note (the commit is
// flushed to disk, so the figure includes the fsync of the write-ahead log),
// listing the notes of a large collection (5,000 notes of about 2 kB each:
// the list action, and the list action with its answer written as the text
// the interface receives), and, on a notes database of 20 MB, a manual
// backup (copy, fsync and rename included) and the preview of a backup
// (integrity check, every note read, checked and cleaned), and the open of
// that store at start-up (its whole integrity check included). The store lives
// in the system's temporary folder, which must be on a real disk for the
// save and backup figures to mean anything.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "notes/command.h"
#include "notes/notes.h"
#include "sqlite/database.h"
#include "sqlite/transaction.h"

namespace {

namespace fs = std::filesystem;

// A data folder removed when the benchmark ends.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Folder() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

notes::Item typical_note(int n) {
  notes::Item item = notes::Item::make(n % 3 == 0 ? "highlight" : "study");
  item.title = fmt::format("Study of the Beatitudes, part {}", n);
  item.folder = "Sermon on the Mount";
  item.passage = reference::VerseRef::make("MAT", 5, 1 + n % 48);
  item.label = "key";
  item.html = "";
  for (int p = 0; p < 8; ++p) {
    item.html += fmt::format(
        "<p>Blessed are the poor in spirit: <strong>for theirs</strong> is the kingdom "
        "of "
        "<em>heaven</em>. <span style=\"background-color: #ffe08a\">Paragraph "
        "{}</span></p>",
        p);
  }
  item.document = Json::parse(
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text",)"
      R"("text":"Blessed are the poor in spirit"}]}]})");
  return item;
}

void SaveOneNote(benchmark::State& state) {
  Folder folder;
  auto notes = notes::Notes::open(folder.path());
  if (!notes) {
    state.SkipWithError(notes.error().text().c_str());
    return;
  }
  notes::Item item = typical_note(1);
  for (auto _ : state) {
    auto saved = notes->save(item);
    if (!saved) {
      state.SkipWithError(saved.error().text().c_str());
      return;
    }
    item = *std::move(saved);
  }
}
BENCHMARK(SaveOneNote)->UseRealTime()->Unit(benchmark::kMillisecond);

// A note of about 1 MB of text as the note editor sends it: a thousand
// paragraphs of a thousand characters, in the HTML and in the document.
void SaveOneMegabyteNote(benchmark::State& state) {
  Folder folder;
  auto notes = notes::Notes::open(folder.path());
  if (!notes) {
    state.SkipWithError(notes.error().text().c_str());
    return;
  }
  notes::Item item = notes::Item::make("topic");
  const std::string sentence =
      "In the beginning was the Word, and the Word was with God, and the Word was God. ";
  std::string text;
  while (text.size() < 1000) text += sentence;
  text.resize(1000);
  Json content = Json::array();
  for (int p = 0; p < 1000; ++p) {
    item.html += "<p dir=\"auto\">" + text + "</p>";
    content.push_back(Json::parse(
        R"({"type":"paragraph","attrs":{"textAlign":null,"dir":"auto","lineHeight":null,"indent":0},"content":[{"type":"text","text":")" +
        text + R"("}]})"));
  }
  item.document = Json::object();
  item.document["type"] = "doc";
  item.document["content"] = content;
  for (auto _ : state) {
    auto saved = notes->save(item);
    if (!saved) {
      state.SkipWithError(saved.error().text().c_str());
      return;
    }
    item = *std::move(saved);
  }
}
BENCHMARK(SaveOneMegabyteNote)->UseRealTime()->Unit(benchmark::kMillisecond);

// Fills the store quickly, outside the measurement: rows written as the
// store writes them, in one transaction.
bool fill(const fs::path& database, int count) {
  auto db = sqlite::Connection::open_read_write(database, false);
  if (!db) return false;
  auto transaction = sqlite::Transaction::begin(*db);
  if (!transaction) return false;
  auto insert = db->prepare(
      "INSERT INTO items(id,revision,body,summary) VALUES(?1,1,?2,"
      "json_remove(?2,'$.html','$.document'))");
  if (!insert) return false;
  for (int n = 0; n < count; ++n) {
    notes::Item item = typical_note(n);
    item.revision = 1;
    item.changed = 1700000000000;
    insert->reset();
    insert->bind(1, item.id);
    insert->bind(2, notes::body_text(item));
    if (!insert->run()) return false;
  }
  return transaction->commit().has_value();
}

// The list action alone, and with its answer written as the JSON text the
// interface receives.
void ListFiveThousandNotes(benchmark::State& state, bool as_text) {
  Folder folder;
  auto notes = notes::Notes::open(folder.path());
  if (!notes || !fill(notes->path(), 5000)) {
    state.SkipWithError("could not fill the store");
    return;
  }
  for (auto _ : state) {
    auto answer = notes::notes_action(*notes, "list", Json::object());
    if (!answer || answer->value.size() != 5000) {
      state.SkipWithError("list failed");
      return;
    }
    if (as_text) benchmark::DoNotOptimize(answer->value.dump());
  }
}
BENCHMARK_CAPTURE(ListFiveThousandNotes, action, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListFiveThousandNotes, as_text, true)->Unit(benchmark::kMillisecond);

// The size of the database `path` holds, write-ahead log included.
std::uint64_t database_bytes(const fs::path& path) {
  auto db = sqlite::Connection::open_read_write(path, false);
  if (!db) return 0;
  auto size = db->prepare(
      "SELECT page_count*page_size FROM pragma_page_count(),pragma_page_size()");
  if (!size || !size->step().value_or(false)) return 0;
  return size->u64(0).value_or(0);
}

// Fills a store until its database holds 20 MB.
bool fill_twenty_megabytes(notes::Notes& notes) {
  for (int filled = 0; filled < 100'000; filled += 500) {
    if (database_bytes(notes.path()) >= 20'000'000) return true;
    if (!fill(notes.path(), 500)) return false;
  }
  return false;
}

void BackupTwentyMegabytes(benchmark::State& state) {
  Folder folder;
  auto notes = notes::Notes::open(folder.path());
  if (!notes || !fill_twenty_megabytes(*notes)) {
    state.SkipWithError("could not fill the store");
    return;
  }
  for (auto _ : state) {
    auto made = notes->backup(notes::manual_backup);
    if (!made) {
      state.SkipWithError(made.error().text().c_str());
      return;
    }
    state.PauseTiming();
    state.counters["bytes"] = static_cast<double>(fs::file_size(*made));
    fs::remove(*made);
    state.ResumeTiming();
  }
}
BENCHMARK(BackupTwentyMegabytes)->UseRealTime()->Unit(benchmark::kMillisecond);

// The open of a 20 MB store, as at every start: the schema, the version and
// the whole integrity check, which reads every page and every index entry.
void OpenTwentyMegabytes(benchmark::State& state) {
  Folder folder;
  {
    auto notes = notes::Notes::open(folder.path());
    if (!notes || !fill_twenty_megabytes(*notes)) {
      state.SkipWithError("could not fill the store");
      return;
    }
  }
  for (auto _ : state) {
    auto notes = notes::Notes::open(folder.path());
    if (!notes) {
      state.SkipWithError(notes.error().text().c_str());
      return;
    }
  }
}
BENCHMARK(OpenTwentyMegabytes)->UseRealTime()->Unit(benchmark::kMillisecond);

// The preview of a backup of the current notes, and of one whose every
// note has changed since (all of them are then checked and cleaned).
void PreviewTwentyMegabytes(benchmark::State& state, bool changed_since) {
  Folder folder;
  auto notes = notes::Notes::open(folder.path());
  if (!notes || !fill_twenty_megabytes(*notes)) {
    state.SkipWithError("could not fill the store");
    return;
  }
  auto made = notes->backup(notes::manual_backup);
  if (!made) {
    state.SkipWithError(made.error().text().c_str());
    return;
  }
  if (changed_since) {
    auto db = sqlite::Connection::open_read_write(notes->path(), false);
    if (!db || !db->execute("UPDATE items SET body=json_set(body,'$.revision',2)")) {
      state.SkipWithError("could not change the notes");
      return;
    }
  }
  for (auto _ : state) {
    auto shown = notes->preview(*made);
    if (!shown) {
      state.SkipWithError(shown.error().text().c_str());
      return;
    }
    state.counters["notes"] = static_cast<double>(shown->size());
  }
}
BENCHMARK_CAPTURE(PreviewTwentyMegabytes, current, false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewTwentyMegabytes, all_changed_since, true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
