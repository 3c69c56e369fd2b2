// A writer killed at a random moment must never cost a saved note: a child
// process saves one note over and over, reporting each revision the store
// acknowledged, and is killed with SIGKILL; the file must then pass SQLite's
// integrity check, hold the note whole (every field from one save), and hold
// at least the last acknowledged revision.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "notes/notes.h"
#include "sqlite/database.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view note_id = "6a1f2c3d-4b5e-4f60-8a7b-9c0d1e2f3a4b";

// What the child reports once its store is open, before its first save.
constexpr std::uint64_t ready = UINT64_MAX;

// Every field that a save writes carries its revision, so a note put
// together from two saves shows.
notes::Item revision_note(std::uint64_t stored_revision) {
  notes::Item item = notes::Item::make("journal");
  item.id = note_id;
  item.revision = stored_revision;
  const std::uint64_t next = stored_revision + 1;
  item.title = fmt::format("revision {}", next);
  item.html = fmt::format("<p>{}</p>{}", next, std::string(20000, 'x'));
  item.document = Json::parse(fmt::format(R"({{"type":"doc","revision":{}}})", next));
  item.label = std::to_string(next);
  return item;
}

// The child: saves forever, writing each acknowledged revision to `report`.
[[noreturn]] void save_forever(const fs::path& folder, int report) {
  auto notes = notes::Notes::open(folder);
  if (!notes) _exit(2);
  std::uint64_t revision = 0;
  if (auto stored = notes->get(note_id)) revision = stored->revision;
  if (write(report, &ready, sizeof ready) != sizeof ready) _exit(4);
  while (true) {
    auto saved = notes->save(revision_note(revision));
    if (!saved) _exit(3);
    revision = saved->revision;
    if (write(report, &revision, sizeof revision) != sizeof revision) _exit(4);
  }
}

// The last revision the child reported, or 0.
std::uint64_t last_reported(int report) {
  std::uint64_t last = 0;
  std::uint64_t value = 0;
  while (read(report, &value, sizeof value) == sizeof value) {
    if (value != ready) last = value;
  }
  return last;
}

// The first column of the first row of `sql`, as text.
std::string single_text(sqlite::Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql).value();
  EXPECT_TRUE(statement.step().value());
  if (const auto text = statement.text(0)) return std::string(*text);
  return std::to_string(statement.int64(0).value());
}

TEST(NotesCrash, SavesSurviveTheWriterBeingKilled) {
  std::string pattern = (fs::temp_directory_path() / "orvane-crash-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  ASSERT_TRUE(notes::Notes::open(folder).has_value());
  const fs::path database = folder / "modules" / "notes" / "personal.sqlite";

  std::mt19937 random(77);  // fixed: a failure reproduces
  std::uniform_int_distribution<int> delay_ms(0, 25);
  std::uint64_t acknowledged_so_far = 0;
  int rounds_with_saves = 0;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      save_forever(folder, fds[1]);
    }
    close(fds[1]);
    // Most kills come at a random moment after the child's first save,
    // however slow the build; every tenth round kills it while it may still
    // be opening the store, and every tenth before its first save ends.
    if (round % 10 != 0) {
      std::uint64_t first = 0;
      ASSERT_EQ(read(fds[0], &first, sizeof first), static_cast<ssize_t>(sizeof first));
      ASSERT_EQ(first, ready);
    }
    std::uint64_t first_save = 0;
    if (round % 10 > 1) {
      ASSERT_EQ(read(fds[0], &first_save, sizeof first_save),
                static_cast<ssize_t>(sizeof first_save));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
    const std::uint64_t acknowledged = std::max(first_save, last_reported(fds[0]));
    close(fds[0]);
    if (acknowledged > acknowledged_so_far) ++rounds_with_saves;
    acknowledged_so_far = std::max(acknowledged_so_far, acknowledged);

    {
      auto db = sqlite::Connection::open_read_write(database, false).value();
      ASSERT_EQ(single_text(db, "PRAGMA integrity_check"), "ok");
      ASSERT_EQ(
          single_text(db,
                      "SELECT count(*) FROM items WHERE revision<>body->>'revision' "
                      "OR summary<>json_remove(body,'$.html','$.document')"),
          "0");
    }
    auto notes = notes::Notes::open(folder);
    ASSERT_TRUE(notes.has_value()) << notes.error().text();
    const auto stored = notes->get(note_id);
    if (!stored) {
      ASSERT_EQ(acknowledged_so_far, 0u) << stored.error().text();
      continue;
    }
    // At most one save past the last report: it committed, then the kill came
    // before the report was written.
    const std::uint64_t revision = stored->revision;
    ASSERT_GE(revision, acknowledged_so_far);
    ASSERT_LE(revision, acknowledged_so_far + 1);
    acknowledged_so_far = revision;
    EXPECT_EQ(stored->title, fmt::format("revision {}", revision));
    EXPECT_EQ(stored->label, std::to_string(revision));
    EXPECT_TRUE(stored->html.starts_with(fmt::format("<p>{}</p>", revision)));
    EXPECT_EQ(stored->document["revision"], revision);
  }
  // The kills came while saves were going on, not only before the first.
  EXPECT_GE(rounds_with_saves, 50);
  fs::remove_all(folder);
}

}  // namespace
