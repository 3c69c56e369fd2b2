/*
 * Takes the options record through three stages: its JSON forms and comparisons in memory, its
 * validation against real folders on disk, and its storage in an index. The table tests hold one
 * case in each row and name it with SCOPED_TRACE, so a failure tells which row it came from. Both
 * fixtures extend a shared folder fixture, whose own set-up has to run first because theirs uses
 * its paths. Where a refusal's text is checked it is compared whole, which also pins down which
 * rule refused when several could.
 */
#include "documents/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "documents/index.h"
#include "documents/testing_internal.h"
#include "json/strict.h"
#include "json/writing.h"

namespace {

namespace fs = std::filesystem;
using documents::Options;
using documents::testing::single;
using documents::testing::write_file;

TEST(Options, ReadsEveryKeyAsOptionalAndRefusesWrongTypes) {
  // Differs from the defaults in one field, so its row also shows that the seven keys left out of
  // the text keep their defaults.
  Options paused;
  paused.paused = true;
  struct Row {
    std::string text;
    // Set when the text must be read; without a value the text must be refused with exactly
    // `error`.
    std::optional<Options> options;
    std::string error;
  };
  for (const Row& row : {
           Row{"{}", Options{}, ""},
           Row{R"({"paused":true})", paused, ""},
           Row{R"({"colour":"blue"})", Options{}, ""},
           Row{R"({"paused":true,"paused":false})", std::nullopt,
               "duplicate field `paused`"},
           Row{R"({"folders":null})", std::nullopt,
               "invalid type: null, expected a sequence"},
           Row{R"({"priority":1})", std::nullopt,
               "invalid type: integer `1`, expected a string"},
           Row{"null", std::nullopt, "invalid type: null, expected struct Options"},
           Row{"\"x\"", std::nullopt,
               "invalid type: string \"x\", expected struct Options"},
           Row{"[]", std::nullopt, "invalid type: sequence, expected struct Options"},
       }) {
    SCOPED_TRACE(row.text);
    const auto read = documents::options_from_text(row.text);
    if (row.options) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_TRUE(*read == *row.options);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().text(), row.error);
    }
  }
}

TEST(Options, DefaultsAndWrittenForms) {
  const Options defaults;
  EXPECT_TRUE(defaults.folders.empty() && defaults.files.empty() &&
              defaults.never_share.empty());
  // The keys stand in declared order here, unlike those of to_value below.
  EXPECT_EQ(
      json::write_compact(to_json(defaults)),
      R"({"folders":[],"files":[],"never_share":[],"kinds":["pdf","epub","docx","txt",)"
      R"("md","html","htm","mhtml","mht","png","jpg","jpeg","tif","tiff","bmp"],)"
      R"("recognition":true,"languages":"eng","priority":"low","paused":false})");
  Json value = documents::to_value(defaults);
  std::string keys;
  // Each key is followed by a space, hence the trailing one in the expected text. Byte order puts
  // "files" before "folders", as "i" sorts before "o".
  for (const auto& [key, member] : value.items()) keys += key + " ";
  EXPECT_EQ(keys,
            "files folders kinds languages never_share paused priority recognition ");
  // Reading looks keys up by name, so the sorted form gives back the same record as the declared
  // order.
  EXPECT_TRUE(documents::options_from_json(value).value() == defaults);
}

TEST(Options, ComparesPathsByComponent) {
  Options a, b;
  a.folders = {"/books/a"};
  // The doubled slash separates the same two names, so both paths have the components "/", "books"
  // and "a" although their bytes differ.
  b.folders = {"/books//a"};
  EXPECT_TRUE(a == b);
  b.folders = {"/books/a", "/books/b"};
  EXPECT_FALSE(a == b);
  // Makes the folders equal again, so that only the order of the kinds can make the next
  // comparison fail.
  b = a;
  b.kinds = {"txt", "pdf"};
  a.kinds = {"pdf", "txt"};
  EXPECT_FALSE(a == b);
}

TEST(Options, LiesInsideComparesWholeComponents) {
  EXPECT_TRUE(documents::lies_inside("/a/b", "/a"));
  EXPECT_TRUE(documents::lies_inside("/a", "/a"));
  // A path ending in a slash has an empty last component: "/a/" splits into "/", "a" and "". That
  // empty part must not count, or no path inside the folder would match.
  EXPECT_TRUE(documents::lies_inside("/a/b", "/a/"));
  EXPECT_FALSE(documents::lies_inside("/ab", "/a"));
  EXPECT_FALSE(documents::lies_inside("/a", "/a/b"));
}

// Gives each rule about where a source lies something real on disk to meet: a folder and a file
// inside the data folder, a folder inside the library, and a file directly under the base folder.
class Validate : public documents::testing::Folders {
 protected:
  void SetUp() override {
    Folders::SetUp();
    fs::create_directories(data_ / "inner");
    fs::create_directories(library_ / "private");
    write_file(base_ / "a.txt", "a");
    write_file(data_ / "inner.txt", "a");
  }
  // The caller's own record is changed in place, so a test can look at the canonical lists
  // afterwards.
  Result<void> validate(Options& options) { return options.validate(data_); }
};

TEST_F(Validate, RefusesBadSettingsInTheirOrder) {
  // Nothing creates this path, so canonicalising it fails with the system's "No such file or
  // directory".
  const std::string missing = (base_ / "missing").native();
  struct Row {
    std::string what;
    Options options;
    std::string error;
  };
  // Starts from the defaults, which pass the priority and language checks and name no paths, so
  // the change alone decides the refusal.
  const auto with = [](auto change) {
    Options options;
    change(options);
    return options;
  };
  for (const Row& row : {
           Row{"Low", with([](Options& o) { o.priority = "Low"; }),
               "Choose low or normal priority"},
           Row{"priority first", with([](Options& o) {
                 // Both fields are bad, and the sentence about the priority must win because it is
                 // tested first.
                 o.priority = "high";
                 o.languages = "";
               }),
               "Choose low or normal priority"},
           Row{"no languages", with([](Options& o) { o.languages = ""; }),
               "Choose text recognition languages"},
           Row{"+eng", with([](Options& o) { o.languages = "+eng"; }),
               "Choose text recognition languages"},
           Row{"eng+", with([](Options& o) { o.languages = "eng+"; }),
               "Choose text recognition languages"},
           Row{"eng++grc", with([](Options& o) { o.languages = "eng++grc"; }),
               "Choose text recognition languages"},
           Row{"ENG", with([](Options& o) { o.languages = "ENG"; }),
               "Choose text recognition languages"},
           Row{"en", with([](Options& o) { o.languages = "en"; }),
               "Choose text recognition languages"},
           Row{"missing folder", with([&](Options& o) { o.folders = {missing}; }),
               "Library folder is unavailable: No such file or directory (os error 2)"},
           Row{"file as folder", with([&](Options& o) { o.folders = {base_ / "a.txt"}; }),
               "Library source must be a folder"},
           Row{"data folder", with([&](Options& o) { o.folders = {data_}; }),
               "Library sources must be outside the program data folder"},
           Row{"inside data", with([&](Options& o) { o.folders = {data_ / "inner"}; }),
               "Library sources must be outside the program data folder"},
           Row{"holding data", with([&](Options& o) { o.folders = {base_}; }),
               "Library sources must be outside the program data folder"},
           Row{"missing file", with([&](Options& o) { o.files = {missing}; }),
               "Library file is unavailable: No such file or directory (os error 2)"},
           Row{"folder as file", with([&](Options& o) { o.files = {library_}; }),
               "Library file must be a file"},
           Row{"file in data", with([&](Options& o) { o.files = {data_ / "inner.txt"}; }),
               "Library files must be outside the program data folder"},
           Row{"missing private", with([&](Options& o) { o.never_share = {missing}; }),
               "Private folder is unavailable: No such file or directory (os error 2)"},
           Row{"private outside", with([&](Options& o) {
                 // The private folder exists and can be canonicalised, so the refusal comes from
                 // where it lies.
                 o.folders = {library_};
                 o.never_share = {base_};
               }),
               "Private folders must be inside a library folder"},
           Row{"private file", with([&](Options& o) {
                 // A file can be canonicalised as well, so it gets past the "unavailable" test and
                 // meets the same sentence as a misplaced folder.
                 o.folders = {library_};
                 o.never_share = {base_ / "a.txt"};
               }),
               "Private folders must be inside a library folder"},
           Row{"private beside the library", with([&](Options& o) {
                 // The private folder is the parent of the only library folder. Holding a library
                 // folder is not enough; it must lie inside one.
                 o.folders = {library_ / "private"};
                 o.never_share = {library_};
               }),
               "Private folders must be inside a library folder"},
           Row{"private only beside a file", with([&](Options& o) {
                 // Only a file is listed here, and single files do not count when the place of a
                 // private folder is checked.
                 o.files = {base_ / "a.txt"};
                 o.never_share = {base_};
               }),
               "Private folders must be inside a library folder"},
       }) {
    SCOPED_TRACE(row.what);
    // The row is const and validate rewrites the lists, so it works on a copy.
    Options options = row.options;
    const auto checked = validate(options);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), row.error);
  }
}

TEST_F(Validate, AcceptsAndCanonicalisesGoodSettings) {
  fs::create_directories(base_ / "second");
  // A second name for the library folder, which canonicalising must resolve to the same path.
  fs::create_directory_symlink(library_, base_ / "link");
  Options options;
  // A repeated language is allowed and is kept as written.
  options.languages = "eng+grc+eng+script/Hebrew";
  options.priority = "normal";
  // Four entries name two folders: the link resolves to the library, and the "." component drops
  // out of the last one.
  options.folders = {base_ / "second", base_ / "link", library_, base_ / "." / "second"};
  options.files = {base_ / "a.txt", base_ / "a.txt"};
  // These are canonicalised but neither sorted nor cleared of repeats, so the link becomes a
  // second library_ and stays first.
  options.never_share = {base_ / "link", library_ / "private", library_};
  // Kinds are not checked or tidied: the capitals, the leading dot and the repeat must all
  // survive.
  options.kinds = {"TXT", ".md", "txt", "txt"};
  ASSERT_TRUE(validate(options));
  // Equality here also relies on library_ and base_ being canonical already, since validate
  // returns resolved paths.
  EXPECT_EQ(options.folders, (std::vector<fs::path>{library_, base_ / "second"}));
  EXPECT_EQ(options.files, std::vector<fs::path>{base_ / "a.txt"});
  EXPECT_EQ(options.never_share,
            (std::vector<fs::path>{library_, library_ / "private", library_}));
  EXPECT_EQ(options.kinds, (std::vector<std::string>{"TXT", ".md", "txt", "txt"}));
  EXPECT_EQ(options.languages, "eng+grc+eng+script/Hebrew");
}

TEST_F(Validate, SortsFoldersComponentByComponent) {
  fs::create_directories(base_ / "a" / "b");
  fs::create_directories(base_ / "a-c");
  Options options;
  // Sorting by bytes would keep this order, as "-" comes before "/". By component, "a" is a prefix
  // of "a-c" and sorts first, so the two change places.
  options.folders = {base_ / "a-c", base_ / "a" / "b"};
  ASSERT_TRUE(validate(options));
  EXPECT_EQ(options.folders, (std::vector<fs::path>{base_ / "a" / "b", base_ / "a-c"}));
}

// Opens an index in the data folder with one stored options row and one document whose stamp shows
// whether a later configure cleared it.
class Configure : public documents::testing::Folders {
 protected:
  void SetUp() override {
    Folders::SetUp();
    index_.emplace(documents::Index::open(data_).value());
    write_file(library_ / "a.txt", "a");
    options_.folders = {library_};
    ASSERT_TRUE(index_->configure(options_, false));
    // Inserted after the first configure, so that call cannot touch the stamp. The tests expect
    // "1:1s" while it is kept and an empty string once it is cleared.
    ASSERT_TRUE(index_->connection().execute(
        "INSERT INTO documents VALUES('/x.txt','1:1s','Ready')"));
  }
  std::string stored() {
    return single(index_->connection(), "SELECT value FROM settings");
  }
  std::string stamp() {
    return single(index_->connection(), "SELECT stamp FROM documents");
  }

  // Optional because the index is opened in SetUp, once the folder fixture has prepared its paths.
  std::optional<documents::Index> index_;
  Options options_;
};

TEST_F(Configure, StoresCanonicalOptionsAndReadsThemBack) {
  // The folder's path is joined in without escaping, so the comparison holds only for a path that
  // JSON writes unchanged.
  EXPECT_EQ(
      stored(),
      R"({"folders":[")" + library_.native() +
          R"("],"files":[],"never_share":[],"kinds":["pdf","epub","docx","txt","md",)"
          R"("html","htm","mhtml","mht","png","jpg","jpeg","tif","tiff","bmp"],)"
          R"("recognition":true,"languages":"eng","priority":"low","paused":false})");
  EXPECT_TRUE(index_->options().value() == options_);
}

TEST_F(Configure, ClearsTheStampsWhenTheReadingChanges) {
  struct Row {
    std::string what;
    // A plain function pointer, so a change captures nothing and acts only on the copy it is
    // given.
    void (*change)(Options&);
    // Passed on to configure; when set, the stamps must go even though the options are the same.
    bool rebuild;
    bool cleared;
  };
  // Kinds, languages and recognition decide what is read from a document, so changing them clears
  // the stamps; pausing, priority and folders do not. Kinds are compared in order, so swapping the
  // first two counts as a change although the set is the same.
  for (const Row& row : {
           Row{"nothing", [](Options&) {}, false, false},
           Row{"paused", [](Options& o) { o.paused = true; }, false, false},
           Row{"priority", [](Options& o) { o.priority = "normal"; }, false, false},
           Row{"folders", [](Options& o) { o.folders.clear(); }, false, false},
           Row{"rebuild", [](Options&) {}, true, true},
           Row{"kinds reordered", [](Options& o) { std::swap(o.kinds[0], o.kinds[1]); },
               false, true},
           Row{"languages", [](Options& o) { o.languages = "eng+grc"; }, false, true},
           Row{"recognition", [](Options& o) { o.recognition = false; }, false, true},
       }) {
    SCOPED_TRACE(row.what);
    // Puts the stamp back, since an earlier row may have emptied it.
    ASSERT_TRUE(index_->connection().execute("UPDATE documents SET stamp='1:1s'"));
    // Returns to the base options, which itself clears the stamp if the previous row changed the
    // reading. Rows that expect the stamp to be kept therefore stand before those rows.
    ASSERT_TRUE(index_->configure(options_, false));
    Options changed = options_;
    row.change(changed);
    ASSERT_TRUE(index_->configure(changed, row.rebuild));
    EXPECT_EQ(stamp(), row.cleared ? "" : "1:1s");
    // The new options must be stored whether or not the stamps were cleared.
    EXPECT_TRUE(index_->options().value() == changed);
  }
}

TEST_F(Configure, ARefusalLeavesTheRowAndStampsAsTheyWere) {
  const std::string before = stored();
  Options bad = options_;
  // Changed kinds, like the rebuild flag below, would clear the stamps if accepted, so a kept
  // stamp shows that the refusal came before any lasting change.
  bad.kinds = {"txt"};
  bad.folders = {base_ / "missing"};
  EXPECT_FALSE(index_->configure(bad, true));
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(stamp(), "1:1s");

  // A folder whose name is no text cannot be stored as JSON text.
  fs::create_directories(base_ / "bad\xff");
  bad = options_;
  // The folder exists, so it is not refused as missing and the failure comes from its name.
  bad.folders = {base_ / "bad\xff"};
  bad.kinds = {"txt"};
  const auto refused = index_->configure(bad, true);
  ASSERT_FALSE(refused);
  // The message must itself be text, so the byte FF appears as U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(refused.error().text(), "Library path is not valid UTF-8 text: " +
                                        (base_ / "bad\xEF\xBF\xBD").native());
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(stamp(), "1:1s");
}

TEST_F(Configure, ReadsTheDefaultsWithoutARowAndRefusesABrokenOne) {
  ASSERT_TRUE(index_->connection().execute("DELETE FROM settings"));
  EXPECT_TRUE(index_->options().value() == Options{});
  // Written straight into the table, since configure could not store a value of the wrong type.
  ASSERT_TRUE(
      index_->connection().execute("INSERT INTO settings VALUES(1,'{\"paused\":1}')"));
  EXPECT_EQ(index_->options().error().text(),
            "invalid type: integer `1`, expected a boolean");
  // "{}" alone would read as the defaults; the text after it is what makes the row unreadable.
  ASSERT_TRUE(index_->connection().execute("UPDATE settings SET value='{} x'"));
  EXPECT_FALSE(index_->options());
}

}  // namespace
