#include "library/library.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "json/writing.h"
#include "library/data_folder.h"
#include "library/testing_internal.h"

namespace {

using library::BuiltIn;
using library::Catalog;
using library::Library;
using library::Refusal;
using library::testing::alter;
using library::testing::keys_of;
using library::testing::small;
using library::testing::touch;
using library::testing::write_bytes;

using DataFolder = library::testing::Folder;

TEST_F(DataFolder, InitializeMakesTheModuleTree) {
  const auto data = base_ / "deep" / "data";
  ASSERT_TRUE(orvane_engine::initialize(data));
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(data / "modules")) {
    EXPECT_TRUE(entry.is_directory());
    made.push_back(entry.path().filename());
  }
  std::ranges::sort(made);
  EXPECT_EQ(made, (std::vector<std::string>{
                      "bibles", "books", "commentaries", "cross-references",
                      "devotionals", "dictionaries", "harmonies", "lexicons", "library",
                      "maps", "notes", "reading-plans", "topics"}));
  // The mode is 0777 narrowed by the file-creation mask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat status;
  ASSERT_EQ(::stat((data / "modules" / "maps").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0777 & ~mask);
  // Running it again over the existing tree is no error, and clears what a
  // writer killed long ago left there.
  const auto left = data / "modules" / "books" / ".import-Killed";
  write_bytes(left, "half a module");
  const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, left.c_str(), times, 0), 0);
  EXPECT_TRUE(orvane_engine::initialize(data));
  EXPECT_FALSE(std::filesystem::exists(left));
}

TEST_F(DataFolder, InitializeStopsAtTheFirstFailure) {
  // A file where the "lexicons" folder belongs: the folders before it are
  // made, the ones after it are not tried.
  const auto data = base_ / "data";
  write_bytes(data / "modules" / "lexicons", "not a folder");
  const auto made = orvane_engine::initialize(data);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text(), "Not a directory (os error 20)");
  EXPECT_TRUE(std::filesystem::is_directory(data / "modules" / "dictionaries"));
  EXPECT_FALSE(std::filesystem::exists(data / "modules" / "topics"));
}

class Scan : public library::testing::Folder {
 protected:
  // The three roots of a typical installation; their names sort in the
  // order they are scanned, so key order follows it.
  std::filesystem::path modules() const { return base_ / "a-data" / "modules"; }
  std::filesystem::path extra() const { return base_ / "b-extra"; }
  std::filesystem::path built_in() const { return base_ / "c-built-in"; }
  std::string key(const std::filesystem::path& path) const { return path.native(); }
};

// A data folder with modules of several kinds, one corrupt file, a module in
// the wrong kind folder, files that are not modules, a module duplicated in
// an extra root and in the built-in books, a hidden built-in book, a refused
// built-in file and a kind folder that cannot be listed.
TEST_F(Scan, ListsModulesBuiltInBooksAndRefusals) {
  ASSERT_TRUE(orvane_engine::initialize(base_ / "a-data"));
  const auto kjv = write(modules(), small("kjv", "bible", "King James Version"));
  const auto web = write(modules(), small("web", "bible", "World English Bible"));
  const auto mhc = write(modules(), small("mhc", "commentary", "Matthew Henry"));
  const auto easton = write(modules(), small("easton", "dictionary", "Easton"));
  const auto greek =
      write(modules(), small("strongs-greek", "lexicon", "Strong's Greek"));
  const auto nave = write(modules(), small("nave", "topics", "Nave's Topical Bible"));
  // Damaged and misplaced files.
  write_bytes(modules() / "bibles" / "broken.bible", std::string(4096, 'x'));
  const auto misplaced =
      write(base_ / "staging", small("misplaced", "bible", "Misplaced"));
  std::filesystem::rename(misplaced, modules() / "maps" / "misplaced.bible");
  // Files that are not considered: letter case, a further extension, no
  // extension, a hidden file, and the notes folder, which is never scanned.
  std::filesystem::copy_file(kjv, modules() / "bibles" / "upper.BIBLE");
  std::filesystem::copy_file(kjv, modules() / "bibles" / "kjv.bible.bak");
  std::filesystem::copy_file(kjv, modules() / "bibles" / "kjv");
  std::filesystem::copy_file(kjv, modules() / "bibles" / ".kjv.bible");
  std::filesystem::copy_file(kjv, modules() / "notes" / "kjv.bible");
  // The extra root: the same id again (a different file, so listed too),
  // a devotional, and a kind folder that is a file and cannot be listed.
  const auto extra_kjv =
      write(extra(), small("kjv", "bible", "King James Version (1769)"));
  const auto daily = write(extra(), small("daily", "devotional", "Daily Light"));
  write_bytes(extra() / "commentaries", "not a folder");
  // The built-in books: one listed, one hidden, one the user also has, and
  // one refused.
  const auto asv = write(built_in(), small("asv", "bible", "American Standard Version"));
  const auto bdb = write(built_in(), small("bdb", "dictionary", "Brown-Driver-Briggs"));
  const auto builtin_greek =
      write(built_in(), small("strongs-greek", "lexicon", "Strong's Greek (built in)"));
  alter(write(built_in(), small("bad", "book", "Bad")), "DELETE FROM module");

  Library library = Library({modules(), extra(), base_ / "missing-root"})
                        .with_built_in(built_in(), {"bdb", "unknown"});
  const Catalog catalog = library.scan();

  EXPECT_EQ(keys_of(catalog), (std::vector<std::string>{kjv, web, mhc, easton, greek,
                                                        nave, extra_kjv, daily, asv}));
  EXPECT_EQ(catalog.built_in,
            (std::vector<BuiltIn>{
                {"asv", "American Standard Version", "American Standard Version source",
                 "Public domain", false},
                {"bdb", "Brown-Driver-Briggs", "Brown-Driver-Briggs source",
                 "Public domain", true},
                {"strongs-greek", "Strong's Greek (built in)",
                 "Strong's Greek (built in) source", "Public domain", false}}));
  EXPECT_EQ(catalog.refused,
            (std::vector<Refusal>{
                {key(modules() / "bibles" / "broken.bible"), "file is not a database"},
                {key(modules() / "maps" / "misplaced.bible"),
                 "Module folder disagrees with stored kind bible"},
                {key(extra() / "commentaries"), "Not a directory (os error 20)"},
                {key(built_in() / "books" / "bad.book"),
                 "A module must contain exactly one metadata row"}}));
  EXPECT_EQ(catalog, library.catalog());

  // Hidden and duplicated built-in books are not reachable by key.
  for (const auto& withheld : {bdb, builtin_greek}) {
    SCOPED_TRACE(withheld);
    const auto reader = library.reader(withheld);
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error().text(), "This module is no longer installed");
  }
  const auto reader = library.reader(nave);
  ASSERT_TRUE(reader);
  EXPECT_EQ((*reader)->metadata().title, "Nave's Topical Bible");
}

// Files placed to hold the program: a module whose metadata table is a view
// over an endless recursive query, a FIFO named as a module (opening it
// would wait for a writer), and a module whose licence is larger than any
// catalogue should carry. The scan ends, refuses each with its reason, and
// lists the good module beside them.
TEST_F(Scan, FilesThatWouldHoldTheScanAreRefused) {
  ASSERT_TRUE(orvane_engine::initialize(base_ / "a-data"));
  const auto kjv = write(modules(), small("kjv", "bible", "King James Version"));
  const auto endless = write(modules(), small("endless", "bible", "Endless"));
  alter(endless,
        "ALTER TABLE module RENAME TO m2; CREATE VIEW module AS WITH RECURSIVE c(x) AS "
        "(SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT m2.* FROM m2, c");
  ASSERT_EQ(::mkfifo((modules() / "bibles" / "x.bible").c_str(), 0600), 0);
  const auto licence = write(modules(), small("licence", "bible", "Long licence"));
  alter(licence, "UPDATE module SET licence=printf('%.*c', 1000000, 'x')");

  Library library({modules()});
  const Catalog catalog = library.scan();
  EXPECT_EQ(keys_of(catalog), std::vector<std::string>{kjv});
  std::map<std::string, std::string> refused;
  for (const Refusal& refusal : catalog.refused) refused[refusal.path] = refusal.message;
  EXPECT_EQ(refused, (std::map<std::string, std::string>{
                         {endless, "Module table module is not a stored table"},
                         {key(modules() / "bibles" / "x.bible"), "Not a regular file"},
                         {licence, "Module metadata text exceeds the limit of 64 KiB"}}));
}

TEST_F(Scan, RecordsAreWrittenAsCompactJson) {
  const auto kjv = write(modules(), small("kjv", "bible", "King James Version"));
  write_bytes(modules() / "bibles" / "bad.bible", "");
  write(built_in(), small("asv", "bible", "ASV"));
  Library library = Library({modules()}).with_built_in(built_in(), {"asv"});
  const std::string text = json::write_compact(library::to_json(library.scan()));
  EXPECT_EQ(
      text,
      R"({"built_in":[{"id":"asv","title":"ASV","hidden":true,"source":"ASV source",)"
      R"("licence":"Public domain"}],"modules":[{"key":")" +
          kjv +
          R"(","metadata":{"id":"kjv","kind":"bible","title":"King James Version",)"
          R"("short_name":"King James Version","language":"und","direction":"ltr",)"
          R"("versification":"org","licence":"Public domain",)"
          R"("source":"King James Version source","content_version":"1",)"
          R"("imported_at":1700000000,"importer_version":"1.0.4","machine_read":false},)"
          R"("books":[{"code":"GEN","name":"Genesis","chapters":1}]}],)"
          R"("refused":[{"path":")" +
          key(modules() / "bibles" / "bad.bible") +
          R"(","message":"no such table: module"}]})");
}

TEST_F(Scan, RescanShowsAddedReplacedAndRemovedFiles) {
  const auto kjv = write(modules(), small("kjv", "bible", "King James Version"));
  const auto web = write(modules(), small("web", "bible", "World English Bible"));
  Library library({modules()});
  ASSERT_EQ(keys_of(library.scan()), (std::vector<std::string>{kjv, web}));

  // Added.
  const auto easton = write(modules(), small("easton", "dictionary", "Easton"));
  EXPECT_EQ(keys_of(library.scan()), (std::vector<std::string>{kjv, web, easton}));

  // Replaced: the new file is opened again.
  write(modules(), small("kjv", "bible", "King James Version, revised"));
  touch(kjv);
  Catalog catalog = library.scan();
  ASSERT_EQ(catalog.modules.size(), 3u);
  EXPECT_EQ(catalog.modules[0].metadata.title, "King James Version, revised");

  // Replaced by a damaged file: refused and no longer listed.
  write_bytes(web, "");
  catalog = library.scan();
  EXPECT_EQ(keys_of(catalog), (std::vector<std::string>{kjv, easton}));
  EXPECT_EQ(catalog.refused, (std::vector<Refusal>{{web, "no such table: module"}}));

  // Removed.
  std::filesystem::remove(kjv);
  std::filesystem::remove(web);
  catalog = library.scan();
  EXPECT_EQ(keys_of(catalog), (std::vector<std::string>{easton}));
  EXPECT_TRUE(catalog.refused.empty());
  EXPECT_FALSE(library.reader(kjv));
}

// Every step that changes the catalogue gives a new revision; a scan that
// finds nothing new keeps it.
TEST_F(Scan, RevisionChangesWithTheCatalogue) {
  const auto kjv = write(modules(), small("kjv", "bible", "KJV"));
  write(built_in(), small("asv", "bible", "ASV"));
  Library library = Library({modules()}).with_built_in(built_in(), {});
  const Library other({modules()});
  EXPECT_NE(library.revision(), other.revision());

  const auto bad = modules() / "bibles" / "bad.bible";
  // Opens, but one of its verses is refused when read.
  const auto broken = write(modules(), small("broken", "bible", "Broken"));
  alter(broken, "UPDATE verses SET markup='<script>x</script>' WHERE verse=2");
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"the first scan", [&] { (void)library.scan(); }},
      {"a module added", [&] { write(modules(), small("web", "bible", "WEB")); }},
      {"a module replaced",
       [&] {
         write(modules(), small("kjv", "bible", "KJV, revised"));
         touch(kjv);
       }},
      {"a damaged file", [&] { write_bytes(bad, ""); }},
      {"a built-in book hidden", [&] { library.set_hidden({"asv"}); }},
      {"a module that fails when read",
       [&] { EXPECT_FALSE(library.chapter(broken, "GEN", 1)); }},
      {"files removed",
       [&] {
         std::filesystem::remove(bad);
         std::filesystem::remove(kjv);
       }},
  };
  for (const auto& [step, run] : steps) {
    const Catalog before = library.catalog();
    const auto revision = library.revision();
    run();
    (void)library.scan();
    EXPECT_NE(library.catalog(), before) << step;
    EXPECT_NE(library.revision(), revision) << step;
    // Nothing changed since: the same revision, scan after scan.
    const auto settled = library.revision();
    (void)library.scan();
    library.set_hidden(library.hidden());
    EXPECT_EQ(library.revision(), settled) << step;
  }
}

TEST_F(Scan, UnchangedFilesAreNotReopened) {
  const auto kjv = write(modules(), small("kjv", "bible", "King James Version"));
  Library library({modules()});
  ASSERT_EQ(library.scan().modules.size(), 1u);
  // Garbage of the same length with the same modification time: a scan that
  // reopened the file would refuse it.
  const auto length = std::filesystem::file_size(kjv);
  const auto time = std::filesystem::last_write_time(kjv);
  write_bytes(kjv, std::string(length, 'x'));
  std::filesystem::last_write_time(kjv, time);
  const Catalog catalog = library.scan();
  EXPECT_EQ(keys_of(catalog), (std::vector<std::string>{kjv}));
  EXPECT_TRUE(catalog.refused.empty());
}

TEST_F(Scan, HiddenBuiltInBooksComeBackWithoutReopening) {
  const auto asv = write(built_in(), small("asv", "bible", "ASV"));
  Library library = Library({modules()}).with_built_in(built_in(), {"asv"});
  Catalog catalog = library.scan();
  EXPECT_TRUE(catalog.modules.empty());
  ASSERT_EQ(catalog.built_in.size(), 1u);
  EXPECT_TRUE(catalog.built_in[0].hidden);

  const auto length = std::filesystem::file_size(asv);
  const auto time = std::filesystem::last_write_time(asv);
  write_bytes(asv, std::string(length, 'x'));
  std::filesystem::last_write_time(asv, time);
  library.set_hidden({});
  catalog = library.catalog();
  EXPECT_EQ(keys_of(catalog), (std::vector<std::string>{asv}));
  ASSERT_EQ(catalog.built_in.size(), 1u);
  EXPECT_FALSE(catalog.built_in[0].hidden);
  EXPECT_TRUE(library.reader(asv));
}

TEST_F(Scan, InstalledCopyComesBeforeTheBuiltInOne) {
  const auto mine = write(modules(), small("asv", "bible", "My ASV"));
  write(built_in(), small("asv", "bible", "Built-in ASV"));
  // A built-in book of the same id but another kind is no duplicate.
  const auto other_kind = write(built_in(), small("asv", "commentary", "ASV notes"));
  Library library = Library({modules()}).with_built_in(built_in(), {});
  const Catalog catalog = library.scan();
  EXPECT_EQ(keys_of(catalog), (std::vector<std::string>{mine, other_kind}));
  ASSERT_EQ(catalog.built_in.size(), 2u);
  EXPECT_FALSE(catalog.built_in[0].hidden);
  EXPECT_EQ(catalog.built_in[0].title, "Built-in ASV");
}

TEST_F(Scan, RootGivenTwiceListsEachModuleOnce) {
  const auto kjv = write(modules(), small("kjv", "bible", "KJV"));
  write_bytes(modules() / "bibles" / "bad.bible", "");
  Library library({modules(), modules()});
  const Catalog catalog = library.scan();
  EXPECT_EQ(keys_of(catalog), (std::vector<std::string>{kjv}));
  EXPECT_EQ(catalog.refused.size(), 1u);
}

TEST_F(Scan, ModuleThatFailsWhenReadStaysRefusedUntilItChanges) {
  const auto kjv = write(modules(), small("kjv", "bible", "KJV"));
  alter(kjv, "UPDATE verses SET markup='<script>x</script>' WHERE verse=2");
  const auto length = std::filesystem::file_size(kjv);
  Library library({modules()});
  ASSERT_EQ(keys_of(library.scan()), (std::vector<std::string>{kjv}));

  const auto rows = library.chapter(kjv, "GEN", 1);
  ASSERT_FALSE(rows);
  const std::string message = "Unsafe stored verse: Unsafe markup element: script";
  EXPECT_EQ(rows.error().text(), message);
  Catalog catalog = library.catalog();
  EXPECT_TRUE(catalog.modules.empty());
  EXPECT_EQ(catalog.refused, (std::vector<Refusal>{{kjv, message}}));
  EXPECT_EQ(library.chapter(kjv, "GEN", 1).error().text(),
            "This module is no longer installed");

  // Not reopened while the file is unchanged.
  for (int round = 0; round < 2; ++round) {
    catalog = library.scan();
    EXPECT_TRUE(catalog.modules.empty());
    EXPECT_EQ(catalog.refused, (std::vector<Refusal>{{kjv, message}}));
  }
  // Once it changes it is opened again.
  touch(kjv);
  ASSERT_EQ(std::filesystem::file_size(kjv), length);
  catalog = library.scan();
  EXPECT_EQ(keys_of(catalog), (std::vector<std::string>{kjv}));
  EXPECT_TRUE(catalog.refused.empty());
}

TEST_F(Scan, ChapterAnswersTheVerseRows) {
  const auto kjv = write(modules(), small("kjv", "bible", "KJV"));
  Library library({modules()});
  static_cast<void>(library.scan());
  const auto rows = library.chapter(kjv, "GEN", 1);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1].markup, "And the earth");
  const auto empty = library.chapter(kjv, "EXO", 1);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(library.chapter("elsewhere.bible", "GEN", 1).error().text(),
            "This module is no longer installed");
}

TEST_F(Scan, NoRootsCloseEverything) {
  const auto kjv = write(modules(), small("kjv", "bible", "KJV"));
  alter(kjv, "UPDATE verses SET markup='<x/>'");
  write(modules(), small("web", "bible", "WEB"));
  Library library({modules()});
  ASSERT_EQ(library.scan().modules.size(), 2u);
  ASSERT_FALSE(library.chapter(kjv, "GEN", 1));
  ASSERT_EQ(library.catalog().refused.size(), 1u);
  library.set_roots({});
  EXPECT_EQ(library.catalog(), Catalog{});
  EXPECT_TRUE(library.roots().empty());
}

TEST_F(Scan, SetRootsKeepsTheBuiltInFolderLast) {
  const auto asv = write(built_in(), small("asv", "bible", "ASV"));
  const auto kjv = write(extra(), small("kjv", "bible", "KJV"));
  Library library = Library({modules()}).with_built_in(built_in(), {});
  library.set_roots({modules(), extra()});
  EXPECT_EQ(library.roots(),
            (std::vector<std::filesystem::path>{modules(), extra(), built_in()}));
  EXPECT_EQ(keys_of(library.catalog()), (std::vector<std::string>{kjv, asv}));
}

}  // namespace
