/*
 * Runs library_action against a real index in a temporary folder, with a fake platform that keeps
 * the messages its windows receive. A test puts documents in place through documents::store, plain
 * files or a real scan, then compares the answer, or the failure's text, with what it expects.
 * What no action offers, such as scanning or installing built-in documents, is done on an index
 * the test opens itself. Poisoned locks bring out the branches for an unavailable status or
 * catalog.
 */
#include "documents/action.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "context/context.h"
#include "document_reader/pdf_testing_internal.h"
#include "documents/index.h"
#include "documents/scan.h"
#include "file/testing_internal.h"
#include "markup/plain.h"
#include "module/reader.h"
#include "platform/fake_platform.h"
#include "reference/books.h"

namespace {

namespace fs = std::filesystem;

// Owns all that an ActionContext refers to. The context holds references to the platform and the
// library, so both must outlive each call. They are optionals because they are built from paths
// that SetUp has yet to choose.
class Action : public ::testing::Test {
 protected:
  void SetUp() override {
    // canonical resolves links in the temporary path, so that paths built from base_ are in
    // resolved form when they are compared with an answer's text.
    base_ = fs::canonical(
        file::testing::fresh_folder("orvane-library-action", file::testing::test_name()));
    data_ = base_ / "data";
    library_ = base_ / "library";
    fs::create_directories(library_);
    // Uses the program's real permission list. The window "main" must exist, since events reads
    // the messages from its page.
    fake_.emplace(context::permissions(), base_ / "platform");
    platform::WindowOptions main;
    main.label = "main";
    ASSERT_TRUE(fake_->create_window(main));
    modules_.emplace(library::Library({data_ / "modules"}));
    status_ = std::make_shared<locking::Locked<std::string>>();
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    fs::remove_all(base_, ignored);
  }

  // Makes a fresh context for each call. What lasts from one call to the next is the data folder,
  // the status, the library and the platform.
  Result<Json> run(std::string_view action, const Json& args = Json::object()) {
    const documents::ActionContext context{*fake_, data_, status_, *modules_};
    return documents::library_action(context, action, args);
  }
  std::string failure(std::string_view action, const Json& args = Json::object()) {
    const auto answer = run(action, args);
    // An unexpected success becomes "answered ..." with its JSON, so the comparison fails and
    // shows what came back.
    return answer ? "answered " + answer->dump() : answer.error().text();
  }
  std::vector<Json> events(std::string_view name) {
    // Messages wait in the fake platform until run_pending delivers them; without this call the
    // page would lack the latest events. Nothing is cleared here, so the result covers the whole
    // test so far.
    fake_->run_pending();
    std::vector<Json> found;
    for (const Json& message : fake_->window("main")->page) {
      if (message.value("kind", "") == "event" && message.value("event", "") == name) {
        found.push_back(message);
      }
    }
    return found;
  }
  void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Throws while the lock is held: the guard is destroyed as the exception unwinds, and that marks
  // the lock as poisoned. The throw therefore has to stay in the same scope as the guard.
  template <class T>
  static void poison(locking::Locked<T>& locked) {
    try {
      auto held = locked.lock().value();
      throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
  }

  fs::path base_, data_, library_;
  std::optional<platform::FakePlatform> fake_;
  std::optional<locking::Locked<library::Library>> modules_;
  std::shared_ptr<locking::Locked<std::string>> status_;
};

TEST_F(Action, AnswersAPagePictureOfAnIndexedPdfDrawnByAReader) {
  const fs::path pdf = library_ / "paper.pdf";
  document_reader::testing::write_file(
      pdf, document_reader::testing::make_pdf(
               {{612, 792, {"Letter"}, -1}, {841.89f, 595.28f, {"A4"}, -1}}));
  {
    // The index is filled by hand, without a scan, and the block closes this connection before run
    // opens its own.
    auto index = documents::Index::open(data_).value();
    ASSERT_TRUE(documents::store(index.connection(), pdf.native(), "1:1s", "Ready",
                                 {{1, "Letter", false}, {2, "A4", false}}));
  }
  const auto picture = run("image", Json{{"path", pdf.native()}, {"page", 2}});
  ASSERT_TRUE(picture) << picture.error().text();
  ASSERT_TRUE(picture->is_string());
  // Only the start of the data URL is compared, so the test does not depend on the exact pixels
  // drawn.
  EXPECT_TRUE(
      picture->get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));
  // With the file gone but its page still indexed, the lookup succeeds and the reader fails. This
  // shows that the picture is drawn from the file at each call, and that the reader's message
  // reaches the caller.
  fs::remove(pdf);
  EXPECT_EQ(
      failure("image", Json{{"path", pdf.native()}, {"page", 2}}),
      "Reader failed (exit status: 1): Could not read: Invalid or password-protected "
      "document");
}

TEST_F(Action, ReadsItsArgumentsWithTheirDefaults) {
  {
    auto index = documents::Index::open(data_).value();
    // The two pages mention different verses, so an answer tells which page was read: ROM 8:28
    // means page 1, the default, and GEN 1:1 means page 2.
    ASSERT_TRUE(
        documents::store(index.connection(), "/doc.txt", "1:1s", "Ready",
                         {{1, "grace, as in Rom 8:28", false}, {2, "Gen 1:1", false}}));
  }
  struct Case {
    std::string action;
    Json args;
    std::string expected;  // the answer's JSON text, or the failure
  };
  const Json gen_1_1{{"book", "GEN"}, {"chapter", 1}, {"part", ""}, {"verse", 1}};
  // The cases run in order on one index. Those whose action could change it all fail, so the later
  // cases still find the same two pages.
  const std::vector<Case> cases = {
      {"List", Json::object(), "Unknown library action"},
      {"", Json::object(), "Unknown library action"},
      {"remove_copied", Json::object(), "Unknown library action"},
      {"pages", Json::array({"/doc.txt"}), "[]"},
      {"pages", Json(), "[]"},
      {"pages", Json{{"path", 3}}, "[]"},
      {"convert", Json(), "missing field `rows`"},
      {"convert", Json{{"path", "/doc.txt"}, {"rows", "GEN 1:1"}},
       "invalid type: string \"GEN 1:1\", expected a sequence"},
      {"convert", Json{{"path", "/doc.txt"}, {"rows", Json::array({Json::array({1})})}},
       "invalid length 1, expected struct Draft with 4 elements"},
      {"convert", Json{{"path", "/doc.txt"}, {"rows", Json::array()}},
       "Choose Bible or commentary"},
      {"page-references", Json{{"path", "/doc.txt"}},
       R"([{"book":"ROM","chapter":8,"part":"","verse":28}])"},
      {"page-references", Json{{"path", "/doc.txt"}, {"page", -1}},
       R"([{"book":"ROM","chapter":8,"part":"","verse":28}])"},
      {"page-references", Json{{"path", "/doc.txt"}, {"page", 2.5}},
       R"([{"book":"ROM","chapter":8,"part":"","verse":28}])"},
      {"page-references", Json{{"path", "/doc.txt"}, {"page", 2.0}},
       "[" + gen_1_1.dump() + "]"},
      {"page-references", Json{{"path", "/doc.txt"}, {"page", 4294967298}},
       "[" + gen_1_1.dump() + "]"},
      {"search", Json{{"text", "   "}}, "[]"},
      {"search", Json{{"query", Json::object()}, {"text", "grace"}},
       "Enter a word or Strong’s number"},
      {"search", Json{{"query", "grace"}, {"text", "grace"}},
       R"([{"machine_read":false,"page":1,"path":"/doc.txt","text":"grace, as in Rom 8:28"}])"},
      {"mentions", Json{{"reference", gen_1_1}},
       R"({"hits":[{"machine_read":false,"page":2,"path":"/doc.txt","text":"Gen 1:1"}],)"
       R"("message":null})"},
      {"mentions", Json::object(), "missing field `reference`"},
      {"configure", Json::object(), "missing field `options`"},
      {"bring-in", Json{{"paths", "/doc.txt"}},
       "invalid type: string \"/doc.txt\", expected a sequence"},
      {"bring-in", Json{{"paths", Json::array({1})}},
       "invalid type: integer `1`, expected a string"},
      {"builtin-visible", Json{{"id", "nothing"}}, "Unknown built-in document"},
      {"remove-copied", Json::object(), "No such file or directory (os error 2)"},
      {"image", Json{{"path", "/doc.txt"}}, "This document has a text view"},
      {"image", Json{{"path", "/doc.txt"}, {"page", 9}},
       "Document page is no longer indexed"},
      {"languages", Json::object(),
       R"(["eng","grc","heb","syr","deu","fra","ara","lat","script/Hebrew","script/Syriac",)"
       R"("script/Ethiopic"])"},
  };
  for (const Case& one : cases) {
    const auto answer = run(one.action, one.args);
    // Answers and failures share one column. The literals can be compared as text because the keys
    // of an answer are sorted.
    EXPECT_EQ(answer ? answer->dump() : answer.error().text(), one.expected)
        << one.action << " " << one.args.dump();
  }
  // The one builtin-visible case failed on its unknown id, so no event may have gone out.
  EXPECT_TRUE(events("books-changed").empty());

  // Only the value true rebuilds.
  const Json options = run("list").value()["options"];
  // The options go back just as list gave them, so `rebuild` is the only thing that varies. The
  // stamp is the witness: it stays "1:1s" without a rebuild and becomes empty with one.
  for (const Json& rebuild : {Json("yes"), Json(1), Json()}) {
    ASSERT_TRUE(run("configure", Json{{"options", options}, {"rebuild", rebuild}}));
    EXPECT_EQ(run("list").value()["documents"].size(), 1U);
    auto index = documents::Index::open(data_).value();
    auto stamp = index.connection().prepare("SELECT stamp FROM documents").value();
    ASSERT_TRUE(stamp.step().value());
    EXPECT_EQ(stamp.string(0).value(), "1:1s") << rebuild.dump();
  }
  ASSERT_TRUE(run("configure", Json{{"options", options}, {"rebuild", true}}));
  auto index = documents::Index::open(data_).value();
  auto stamp = index.connection().prepare("SELECT stamp FROM documents").value();
  ASSERT_TRUE(stamp.step().value());
  EXPECT_EQ(stamp.string(0).value(), "");
}

TEST_F(Action, ListsTheLibraryWithTheScanStatus) {
  // Written straight into the folder for copies, without the index. They appear under `copies`
  // while `documents` stays empty, so the copies come from the folder itself.
  write(data_ / "library-files" / "b.txt", "b");
  write(data_ / "library-files" / "A.txt", "a");
  const Json empty = run("list").value();
  EXPECT_EQ(empty["status"], "");
  EXPECT_EQ(empty["documents"], Json::array());
  EXPECT_EQ(empty["built_in"], Json::array());
  EXPECT_EQ(empty["copies"][0]["name"], "A.txt");
  EXPECT_EQ(empty["copies"][1]["name"], "b.txt");
  std::vector<std::string> keys;
  // items walks the object in its own order, which is how the sorting of the keys can be seen.
  for (const auto& [key, value] : empty.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"built_in", "copies", "documents", "options",
                                            "status"}));
  EXPECT_TRUE(empty["options"].contains("kinds"));

  *status_->lock().value() = "Library checked";
  EXPECT_EQ(run("list").value()["status"], "Library checked");
  // The text was set just before, yet a poisoned lock gives the empty status, and the list is
  // still answered.
  poison(*status_);
  EXPECT_EQ(run("list").value()["status"], "");

  // The index is opened first, whatever the action.
  write(base_ / "file", "not a folder");
  const documents::ActionContext elsewhere{*fake_, base_ / "file" / "data", status_,
                                           *modules_};
  // The parent of this data folder is a plain file, so the index cannot be opened. The action is
  // unknown as well, which would give another text, so the failure shows which step came first.
  const auto unopened = documents::library_action(elsewhere, "unknown", Json());
  ASSERT_FALSE(unopened);
  EXPECT_EQ(unopened.error().text(), "Not a directory (os error 20)");
}

TEST_F(Action, ShowsAndHidesBuiltInsAndTellsTheWindows) {
  write(base_ / "builtins" / "guide.txt", "A guide");
  // The list names each document's id and its file; the actions below use the id alone.
  write(base_ / "builtins" / "books.json", R"([{"id":"guide","file":"guide.txt"}])");
  {
    auto index = documents::Index::open(data_).value();
    ASSERT_TRUE(index.install_builtins(base_ / "builtins"));
  }
  ASSERT_EQ(run("builtin-visible", Json{{"id", "guide"}, {"visible", false}}).value(),
            Json());
  EXPECT_EQ(run("list").value()["built_in"][0]["hidden"], true);
  // "no" is not a boolean, so `visible` takes its default, true, and the hidden document is shown
  // again.
  ASSERT_EQ(run("builtin-visible", Json{{"id", "guide"}, {"visible", "no"}}).value(),
            Json());
  EXPECT_EQ(run("list").value()["built_in"][0]["hidden"], false);
  const auto sent = events("books-changed");
  // One event for hiding and one for showing. The second carries the file's full path, although
  // the caller gave an id.
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[1]["payload"],
            (Json{{"path", (base_ / "builtins" / "guide.txt").string()}}));
}

TEST_F(Action, BringsInListsAndRemovesCopies) {
  write(base_ / "Notes.pdf", "pdf");
  // The inner braces around a single text make a JSON array of one element, which is the form
  // `paths` must have.
  const Json copied =
      run("bring-in", Json{{"paths", {(base_ / "Notes.pdf").string()}}}).value();
  const std::string copy = (data_ / "library-files" / "Notes.pdf").string();
  EXPECT_EQ(copied, (Json{{"files", 1}, {"paths", {copy}}, {"skipped", 0}}));
  EXPECT_EQ(
      run("list").value()["copies"],
      (Json::array({Json{{"folder", false}, {"name", "Notes.pdf"}, {"path", copy}}})));
  // The path to remove is that of the copy, as list reports it, not that of the file brought in.
  EXPECT_EQ(run("remove-copied", Json{{"path", copy}}).value(), Json());
  EXPECT_EQ(run("list").value()["copies"], Json::array());
}

TEST_F(Action, AConversionStaysWrittenWhenTheCatalogIsUnavailable) {
  {
    auto index = documents::Index::open(data_).value();
    // The first line gives book and chapter, and the second starts with the verse number, so the
    // draft proposes GEN 1:1.
    ASSERT_TRUE(documents::store(index.connection(), "/doc.txt", "1:1s", "Ready",
                                 {{1, "Genesis 1\n1 In the beginning", false}}));
  }
  const Json rows = run("draft", Json{{"path", "/doc.txt"}}).value();
  EXPECT_EQ(
      rows.dump(),
      R"([{"doubtful":false,"html":"<p>In the beginning</p>","page":1,"reference":"GEN 1:1"}])");
  // Poisoned before the conversion, but the lock is first asked for once the module file has been
  // written, so the call fails and the file remains.
  poison(*modules_);
  const Json args{
      {"path", "/doc.txt"}, {"kind", "bible"}, {"title", "T"}, {"rows", rows}};
  EXPECT_EQ(failure("convert", args), "Module catalog is unavailable");
  ASSERT_TRUE(fs::exists(data_ / "modules" / "bibles"));
  // Counting every entry also shows that no second file was left beside the module.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_ / "modules" / "bibles"), {}), 1);
}

// The whole road: a text document written from the built-in King James
// Version, indexed by a real scan, proposed, converted and read back.
TEST_F(Action, TurnsAWholeBibleTextIntoAModule) {
  auto kjv = module::ModuleReader::open(fs::path(ORVANE_BUILT_IN_BOOKS) / "bibles" /
                                        "crosswire-kjv.bible");
  ASSERT_TRUE(kjv) << kjv.error().text();
  // The text takes three kinds of line: a book's name, "Chapter 3", and a verse's number followed
  // by its plain text. The references are collected in the same order, to be matched with the
  // draft row by row.
  std::string text;
  std::vector<std::string> references;
  const auto books = kjv->available().value();
  for (const auto& book : books) {
    text += std::string(reference::name(book.code)) + "\n";
    for (std::uint32_t chapter = 1; chapter <= book.chapters; ++chapter) {
      text += "Chapter " + std::to_string(chapter) + "\n";
      const auto verses = kjv->chapter(book.code, chapter).value();
      for (const module::Verse& verse : verses) {
        if (verse.reference.verse == 0) continue;  // the empty title row of Psalm 119
        text += std::to_string(verse.reference.verse) + " " +
                markup::plain(verse.markup).value() + "\n";
        references.push_back(book.code + " " + std::to_string(chapter) + ":" +
                             std::to_string(verse.reference.verse));
      }
    }
  }
  // Makes sure the loop above really read the whole text; with fewer verses, the comparisons below
  // would prove less than they seem to.
  ASSERT_EQ(references.size(), 31'102U);
  write(library_ / "kjv.txt", text);
  {
    auto index = documents::Index::open(data_).value();
    documents::Options options;
    options.folders = {library_};
    // The folders must be configured before the scan, which finds the file through them. Both are
    // called on the index directly, as no action starts a scan.
    ASSERT_TRUE(index.configure(options, false));
    const auto scanned = index.scan();
    ASSERT_TRUE(scanned) << scanned.error().text();
    ASSERT_EQ(index.list().value().at(0).status, "Ready");
  }

  const std::string path = (library_ / "kjv.txt").string();
  const Json rows = run("draft", Json{{"path", path}}).value();
  // Stops here if the counts differ, because the loop uses one index for both lists, and a lost or
  // extra row would shift each pair after it.
  ASSERT_EQ(rows.size(), references.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i]["reference"], references[i]) << i;
    ASSERT_EQ(rows[i]["doubtful"], false) << references[i];
  }

  // The rows go back just as the draft gave them, so this also checks that what draft writes can
  // be read by convert.
  const Json written = run("convert", Json{{"path", path},
                                           {"kind", "bible"},
                                           {"title", "King James from text"},
                                           {"rows", rows}})
                           .value();
  const fs::path file = written.get<std::string>();
  EXPECT_EQ(file.parent_path(), data_ / "modules" / "bibles");
  EXPECT_TRUE(file.filename().string().starts_with("library-"));
  auto library = modules_->lock().value();
  // No scan is made here: the module is in the catalog because convert rescanned the library.
  const auto catalog = library->catalog();
  ASSERT_EQ(catalog.modules.size(), 1U);
  EXPECT_EQ(catalog.modules[0].metadata.title, "King James from text");
  const auto genesis = library->chapter(catalog.modules[0].key, "GEN", 1);
  ASSERT_TRUE(genesis) << genesis.error().text();
  EXPECT_EQ(genesis->size(), 31U);
  // Compared as plain text, since the module was made from a text file that no longer held the
  // original markup.
  EXPECT_EQ(markup::plain(genesis->at(0).markup).value(),
            markup::plain(kjv->chapter("GEN", 1).value().at(0).markup).value());
}

}  // namespace
