// The notes store's two costs a user waits for: saving one note (the commit
// is flushed to disk, so the figure includes the fsync of the write-ahead
// log) and listing the notes of a large collection (5,000 notes of about
// 2 kB each: the list action, and the list action with its answer written as
// the text the interface receives). The store lives in the system's temporary folder,
// which must be on a real disk for the save figure to mean anything.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "notes/command.h"
#include "notes/notes.h"
#include "sqlite/database.h"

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

// Fills the store quickly, outside the measurement: rows written as the
// store writes them, in one transaction.
bool fill(const fs::path& database, int count) {
  auto db = sqlite::Connection::open_read_write(database, false);
  if (!db || !db->execute("BEGIN")) return false;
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
  return db->execute("COMMIT").has_value();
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

}  // namespace

BENCHMARK_MAIN();
