// The study context: the sharing rule, the README walk, the module rule,
// the plain text, the reads and the conversation loop, over real folders, a
// real documents index, a real notes store and real module files.
#include "assistant/context.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "documents/scan.h"
#include "documents/testing_internal.h"
#include "module/module.h"
#include "module/writer.h"

namespace assistant {
namespace {

namespace fs = std::filesystem;
using documents::testing::write_file;

// Fixture whose helpers have an order of use: write the files, store the options with `share`,
// then call `context()`, which reads the options back from the index and walks the folders as they
// are at that moment. The result is a snapshot, so a later `share` or README edit does not reach
// it; the tests of changed rules depend on this.
class Context : public documents::testing::Folders {
 protected:
  documents::Index& index() {
    // Opened on first use and kept, so the options `share` stores are in the same index that
    // `ContextData::make` and `validate_current` read.
    if (!index_) index_.emplace(documents::Index::open(data_).value());
    return *index_;
  }
  // Stores options over `folders` and `private_folders` (paused, so
  // nothing scans).
  void share(std::vector<fs::path> folders, std::vector<fs::path> private_folders = {}) {
    documents::Options options;
    options.folders = std::move(folders);
    options.never_share = std::move(private_folders);
    options.paused = true;
    const auto stored = index().configure(options, false);
    // A fatal assertion returns from `share` only, not from the test that called it, so the test
    // goes on with whatever options the index already held.
    ASSERT_TRUE(stored) << stored.error().text();
  }
  ContextData context() {
    auto made = ContextData::make(index());
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. On
    // failure the test is marked failed and gets an empty context, so a failed result is not
    // dereferenced.
    EXPECT_TRUE(made) << made.error().text();
    return made ? std::move(*made) : ContextData{};
  }
  // Joins without normalising: `at("a/../ab/x")` keeps its dots, which the sharing cases need in
  // order to test the path as given against the path as resolved.
  std::string at(std::string_view relative) const {
    return (library_ / relative).string();
  }

  std::optional<documents::Index> index_;
};

TEST_F(Context, TheSharingRule) {
  const fs::path outside = base_ / "outside";
  for (const char* file : {"a/x", "ab/x", "a/deep/x", "a/private/x", "a/target/x", "b/x"})
    write_file(library_ / file, "");
  write_file(outside / "x", "");
  // Each link isolates one reason. a/linked leads to a folder that is itself shareable, so only
  // being a link can refuse it; a/out resolves outside the library; lib-link is listed as a
  // library folder and resolves to the shared folder a, yet as a linked root it shares nothing.
  fs::create_symlink(library_ / "a/target", library_ / "a/linked");
  fs::create_symlink(library_ / "a/x", library_ / "a/linked-file");
  fs::create_symlink(outside, library_ / "a/out");
  fs::create_symlink(library_ / "a", base_ / "lib-link");
  documents::Options options;
  // The folders overlap on purpose: ab/x is not under a but is under the second entry, so one
  // matching library folder is enough. The private folder lies inside both and still wins over
  // them.
  options.folders = {library_ / "a", library_, base_ / "lib-link"};
  options.never_share = {library_ / "a/private"};
  const struct {
    std::string path;
    bool shared;
  } cases[] = {
      {at("a/x"), true},
      {at("a/deep/x"), true},
      {at("a"), true},
      {at("ab/x"), true},  // under the library folder itself
      {at("a/../ab/x"), true},
      {at("a/private/x"), false},
      {at("a/private"), false},
      {at("a/linked/x"), false},                 // a linked folder on the way
      {at("a/linked-file"), false},              // a linked file
      {at("a/out/x"), false},                    // leaves the library
      {at("a/missing"), false},                  // does not resolve
      {(base_ / "lib-link/x").string(), false},  // a library folder that is a link
      {(outside / "x").string(), false},
      {"relative/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shareable(c.path, options), c.shared) << c.path;

  // Only /lib/a: /lib/ab and a way out through .. are not under it.
  options.folders = {library_ / "a"};
  EXPECT_FALSE(shareable(at("ab/x"), options));
  // As given, this path begins with the components of a, but it resolves to ab/x, so the check on
  // the resolved path must refuse it. ab/x above shares only the letters of a, not a whole
  // component, which a plain text prefix test would miss.
  EXPECT_FALSE(shareable(at("a/../ab/x"), options));
  // A private folder that vanished shares nothing.
  options.never_share = {library_ / "a/gone"};
  // a/x was shareable in the table above and a/gone was never created, so the private folder that
  // does not resolve is the only thing that can refuse it.
  EXPECT_FALSE(shareable(at("a/x"), options));
  // Nothing is shared without library folders.
  EXPECT_FALSE(shareable(at("a/x"), documents::Options{}));
}

TEST_F(Context, WalksTheReadmesOfTheSharedFolders) {
  const fs::path outside = base_ / "outside";
  write_file(outside / "README.md", "outside");
  write_file(library_ / "README.md", "root rules");
  write_file(library_ / "myreadme", "not one");
  write_file(library_ / "readme_old", "not one");
  write_file(library_ / "a/readme.en.md", "a rules");
  write_file(library_ / "a/ReadMe.txt", "a more");
  write_file(library_ / "a/doc.txt", "a document");
  write_file(library_ / "a/readme/README", "inside a folder named readme");
  // The size limit is inclusive: 160,000 bytes are accepted and 160,001 refused. The accepted file
  // is still larger than `instructions_limit`, so it alone makes the context deferred.
  write_file(library_ / "big/README.md", std::string(160'000, 'b'));
  write_file(library_ / "bigger/README.md", std::string(160'001, 'b'));
  write_file(library_ / "empty/readme", "");
  // A PDF header with a body is refused as not plain text, while the four bytes %PDF on their own,
  // in the next file, are still accepted as text.
  write_file(library_ / "pdf/README", "%PDF-1.7 body");
  write_file(library_ / "pdf4/README", "%PDF");
  write_file(library_ / "zip/readme.zip", std::string("PK\x03\x04rest", 8));
  // The length is passed because a string built from the literal alone would end at the null byte
  // and the file would hold just "a", an acceptable README. The one-byte file in mixed needs its
  // length for the same reason.
  write_file(library_ / "nul/readme.md", std::string("a\0b", 3));
  write_file(library_ / "utf/readme", "\xff\xfe");
  // README.md sorts before readme.txt, so it is examined and found good before its neighbour is
  // refused. The refusal must therefore also take back an instruction already accepted, and reach
  // down to mixed/sub.
  write_file(library_ / "mixed/README.md", "withheld");
  write_file(library_ / "mixed/readme.txt", std::string("\0", 1));
  write_file(library_ / "mixed/sub/README.md", "withheld too");
  write_file(library_ / "private/README.md", "private");
  write_file(library_ / "nested/README.md", "nested rules");
  write_file(library_ / "nested/deeper/README.md", "deeper rules");
  fs::create_directories(library_ / "links");
  // A linked README is a refusal even when its target is a good shared file, and so is a dangling
  // one, which a check that follows links would take for absent. The two folder links below are
  // merely skipped: they add neither instructions nor refusals.
  fs::create_symlink(library_ / "a/readme.en.md", library_ / "links/README.md");
  fs::create_symlink(library_ / "nowhere", library_ / "links/readme.txt");
  fs::create_symlink(library_ / "a", library_ / "links/folder");
  fs::create_symlink(outside, library_ / "links/outside");
  // nested is reached twice, as a library folder and from its parent, yet its READMEs are expected
  // once each. private appears in neither list below, since a private folder is skipped and not
  // refused.
  share({library_, library_ / "nested"}, {library_ / "private"});
  ContextData made = context();

  std::vector<std::pair<std::string, std::string>> instructions;
  for (const Instruction& i : made.instructions) {
    EXPECT_EQ(fs::path(i.path).parent_path().string(), i.folder);
    // Long texts are compared by their size, so the README of 160,000 bytes becomes "160000" and a
    // failure message stays readable.
    instructions.emplace_back(
        fs::path(i.path).lexically_relative(library_).string(),
        i.text.size() > 100 ? std::to_string(i.text.size()) : i.text);
  }
  // This is not the order of the walk, which would finish a/readme before big. READMEs of
  // shallower folders come first and those of equal depth follow in byte order of path, so
  // a/ReadMe.txt precedes a/readme.en.md because "R" is below "r".
  EXPECT_EQ(instructions, (std::vector<std::pair<std::string, std::string>>{
                              {"README.md", "root rules"},
                              {"a/ReadMe.txt", "a more"},
                              {"a/readme.en.md", "a rules"},
                              {"big/README.md", "160000"},
                              {"empty/readme", ""},
                              {"nested/README.md", "nested rules"},
                              {"pdf4/README", "%PDF"},
                              {"a/readme/README", "inside a folder named readme"},
                              {"nested/deeper/README.md", "deeper rules"},
                          }));
  std::vector<std::pair<std::string, std::string>> refusals;
  for (const ReadmeRefusal& r : made.refusals) {
    refusals.emplace_back(fs::path(r.path).lexically_relative(library_).string(),
                          r.reason);
  }
  const std::string link = "Instruction file is unavailable or a symbolic link";
  const std::string not_plain = "Instruction file is not plain text";
  // Neither README.md in mixed nor the one in mixed/sub is listed: both are withheld because of
  // readme.txt, and only the file that caused the refusal is reported.
  EXPECT_EQ(refusals,
            (std::vector<std::pair<std::string, std::string>>{
                {"bigger/README.md",
                 "Instruction file exceeds 160,000 bytes; shorten it before sharing"},
                {"links/README.md", link},
                {"links/readme.txt", link},
                {"mixed/readme.txt", not_plain},
                {"nul/readme.md", not_plain},
                {"pdf/README", not_plain},
                {"utf/readme", "Instruction file is not readable plain text"},
                {"zip/readme.zip", not_plain},
            }));
  // The 160,000-byte README defers all but the library folders' own.
  EXPECT_TRUE(made.deferred);
  std::vector<std::string> first;
  for (const Instruction& i : made.initial()) first.push_back(i.path);
  EXPECT_EQ(first, (std::vector<std::string>{at("README.md"), at("nested/README.md")}));

  // Unchanged, the check passes; an edited README fails it.
  EXPECT_TRUE(made.validate_current(index()));
  // The path and the number of instructions stay the same, so only a comparison of the texts can
  // notice this edit.
  write_file(library_ / "a/ReadMe.txt", "a changed");
  EXPECT_EQ(made.validate_current(index()), fail(std::string(rules_changed)));
}

TEST_F(Context, DefersDeepReadmesPastTheLimit) {
  write_file(library_ / "README", "root");
  write_file(library_ / "deep/README", "");
  share({library_});
  // Measured with the deep README present but empty, so its path, folder and punctuation are
  // already counted and `room` is what its text may take. Each "x" adds one byte, so `room` lands
  // exactly on the limit and `room + 1` one byte past it.
  const std::size_t room = instructions_limit - measure(context().instructions);
  for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    write_file(library_ / "deep/README", std::string(room + extra, 'x'));
    ContextData made = context();
    EXPECT_EQ(made.deferred, extra == 1);
    EXPECT_EQ(made.initial().size(), extra == 1 ? 1u : 2u);
    // Within the limit, `initial` has already sent both READMEs and nothing is left for the path.
    // One byte over, it sent just the root's, so the deep one comes now. Either way the second
    // call is empty, because what is returned is marked sent.
    const auto later = made.for_path(library_ / "deep/doc.pdf");
    EXPECT_EQ(later.size(), extra == 1 ? 1u : 0u);
    EXPECT_TRUE(made.for_path(library_ / "deep/doc.pdf").empty());
    EXPECT_EQ(made.readmes_sent(),
              (std::vector<std::string>{at("README"), at("deep/README")}));
  }
}

TEST_F(Context, CountsTheFoldersItWalks) {
  // The loop makes 9,999 folders and the library folder itself counts as one, which gives exactly
  // the 10,000 allowed. The folder added afterwards is number 10,001.
  for (int i = 1; i < 10'000; ++i) fs::create_directory(library_ / std::to_string(i));
  share({library_});
  EXPECT_TRUE(ContextData::make(index()));
  fs::create_directory(library_ / "one more");
  EXPECT_EQ(ContextData::make(index()).error().text(), too_many_folders);
}

TEST_F(Context, TheModuleRule) {
  write_file(library_ / "a/doc.pdf", "");
  write_file(library_ / "private/doc.pdf", "");
  write_file(library_ / "refused/doc.pdf", "");
  // The null byte makes this README a refusal, so the modules tied to this folder are withheld
  // although the folder is not private.
  write_file(library_ / "refused/README", std::string("\0", 1));
  share({library_}, {library_ / "private"});
  const ContextData made = context();
  const auto module = [](std::string id, std::string key, std::string source) {
    library::Installed m;
    m.key = std::move(key);
    m.metadata.id = std::move(id);
    m.metadata.source = std::move(source);
    return m;
  };
  // library-4 and web name the same missing file and get opposite answers: a module made from a
  // document needs a source that resolves and is shareable, while for others the source text is
  // just compared with the withheld folders. The kjv rows show that the module's own key is
  // compared as well.
  const struct {
    library::Installed module;
    bool allowed;
  } cases[] = {
      {module("library-1", "/data/modules/books/library-1.book", at("a/doc.pdf")), true},
      {module("library-2", "/data/modules/books/library-2.book", at("private/doc.pdf")),
       false},
      {module("library-3", "/data/modules/books/library-3.book", at("refused/doc.pdf")),
       false},
      {module("library-4", "/data/modules/books/library-4.book", at("a/missing.pdf")),
       false},
      {module("kjv", "/data/modules/bibles/kjv.bible", "Public domain"), true},
      {module("kjv", at("private/kjv.bible"), "Public domain"), false},
      {module("kjv", "/data/modules/bibles/kjv.bible", at("private/notes.txt")), false},
      {module("kjv", "/data/modules/bibles/kjv.bible", at("refused/kjv.txt")), false},
      // Not made from a document: the source is only compared, never resolved.
      {module("web", "/data/modules/bibles/web.bible", at("a/missing.pdf")), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(made.module_allowed(c.module), c.allowed)
        << c.module.key << " " << c.module.metadata.source;
  }
}

TEST(Plain, KeepsTextAndDropsScriptsStylesAndComments) {
  // Entity references in the input come out once, not escaped again, while a bare > becomes one.
  // Removing a tag adds no space, so "bold" and "words" join, and the space before a dropped
  // comment stays.
  const struct {
    std::string_view html, text;
  } cases[] = {
      {"<p>a &amp; b</p><script>alert(1)</script>", "a &amp; b"},
      {"<p>x &lt; y</p>", "x &lt; y"},
      {"  two  <b>bold</b>words <!-- gone -->", "  two  boldwords "},
      {"<style>p{}</style>In the <w lemma=\"G1\">beginning</w><note>a note</note>",
       "In the beginninga note"},
      {"plain 1 > 0", "plain 1 &gt; 0"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(c.html), c.text) << c.html;
}

// The reads over a real index with one document, real notes and a module.
class Reads : public Context {
 protected:
  // The order matters: files and options come first, the module is written before the scan that
  // lists it, and the context is built last so that it sees them. Tests then share this one
  // context, so source numbers and the record of READMEs sent carry on from read to read.
  void SetUp() override {
    Context::SetUp();
    write_file(library_ / "a/README.md", "Quote exactly.");
    write_file(library_ / "a/book.pdf", "");
    write_file(library_ / "private/secret.pdf", "");
    share({library_}, {library_ / "private"});
    const std::vector<documents::Page> pages{
        {1, "Grace and peace to you.", false},
        {2, std::string(30'000, 'p'), false},
    };
    for (const fs::path& document :
         {library_ / "a/book.pdf", library_ / "private/secret.pdf"}) {
      // Page texts come from these rows, not from the empty files. The private document is indexed
      // too, so when a read or search leaves it out, the sharing rule is the cause and not a
      // missing row.
      ASSERT_TRUE(documents::store(index().connection(), document.string(), "stamp",
                                   "Ready", pages));
    }
    module::Module bible;
    bible.metadata = module::Metadata::make("web", "bible", "World English Bible");
    bible.add_book("JHN", "John");
    // The middle entry covers verses 4 to 6, and verses 7 to 15 have no entry, which gives one
    // request inside a range and one that finds nothing.
    for (const auto& [first, last, text] :
         {std::tuple{3u, 3u, "Three"}, std::tuple{4u, 6u, "Four <i>to</i> six"},
          std::tuple{16u, 16u, "For God so loved"}}) {
      module::Verse v;
      v.reference = reference::VerseRef::make("JHN", 3, first);
      v.end_verse = last;
      v.markup = text;
      bible.verses.push_back(std::move(v));
    }
    key_ = module::write(base_ / "modules", bible).value().string();
    library_store_.emplace(std::vector<fs::path>{base_ / "modules"});
    library_store_->scan();
    notes_.emplace(notes::Notes::open(data_).value());
    // "grace" stands in the body of the first note, only in the label of the second, and in a
    // third that is deleted. Deleting is a second save of the item the first save returned, so its
    // id stays usable in `ids_`.
    for (const auto& [title, html, label, deleted] :
         {std::tuple{"First", "<p>Amazing GRACE</p>", "", false},
          std::tuple{"Second", "<p>other</p>", "grace", false},
          std::tuple{"Third", "<p>grace</p>", "", true}}) {
      notes::Item note = notes::Item::make("study");
      note.title = title;
      note.html = html;
      note.label = label;
      notes::Item saved = notes_->save(note).value();
      if (deleted) {
        saved.deleted = true;
        saved = notes_->save(saved).value();
      }
      ids_.push_back(saved.id);
    }
    context_.emplace(context());
  }

  Result<Json> read(const Request& request) {
    // Runs the step directly without locking, which suffices because each test uses the stores
    // from one thread.
    const Access access = [this](const Step& step) {
      return step(*library_store_, *notes_);
    };
    return context_->read(request, index(), access, base_ / "search");
  }

  std::string key_;
  std::vector<std::string> ids_;
  std::optional<library::Library> library_store_;
  std::optional<notes::Notes> notes_;
  std::optional<ContextData> context_;
};

TEST_F(Reads, ReadPagesUnderTheSharingRules) {
  const auto page = read(request::ReadPage{at("a/book.pdf"), 1});
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(
      json_text(*page),
      json_text(Json{
          {"instructions",
           {{{"folder", at("a")},
             {"path", at("a/README.md")},
             {"text", "Quote exactly."}}}},
          {"quoted_data",
           {{{"id", "1"},
             {"label", "book.pdf \u00b7 page 1"},
             {"target", {{"kind", "document"}, {"page", 1}, {"path", at("a/book.pdf")}}},
             {"text", "Grace and peace to you."}}}}}));
  // The README went once; a long page is cut to 12,000 characters.
  const auto long_page = read(request::ReadPage{at("a/book.pdf"), 2});
  ASSERT_TRUE(long_page);
  EXPECT_TRUE((*long_page)["instructions"].empty());
  EXPECT_EQ((*long_page)["quoted_data"][0]["id"], "2");
  EXPECT_EQ((*long_page)["quoted_data"][0]["text"].get<std::string>().size(), 12'000u);
  // Pages 0 and 3 lie just outside the two stored pages. The file that does not exist gets the
  // same sentence as the private one, so the answer does not reveal which it was. None of these
  // refusals uses up a source number: the search hit below is "3".
  const struct {
    request::ReadPage request;
    std::string_view sentence;
  } refused[] = {
      {{at("a/book.pdf"), 0}, "Page is not indexed"},
      {{at("a/book.pdf"), 3}, "Page is not indexed"},
      {{at("a/other.pdf"), 1}, "This document cannot be shared"},
      {{at("private/secret.pdf"), 1}, "This document cannot be shared"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(read(c.request), fail(std::string(c.sentence))) << c.request.path;
  }
  // The library search keeps the shared hit only.
  const auto hits = read(request::SearchLibrary{"grace"});
  ASSERT_TRUE(hits) << hits.error().text();
  ASSERT_EQ((*hits)["quoted_data"].size(), 1u);
  EXPECT_EQ((*hits)["quoted_data"][0]["id"], "3");
  EXPECT_EQ((*hits)["quoted_data"][0]["target"]["path"], at("a/book.pdf"));
  EXPECT_TRUE((*read(request::SearchLibrary{"   "}))["quoted_data"].empty());
  EXPECT_EQ(read(request::SearchLibrary{std::string(501, 'a')}),
            fail(std::string("Search is too long")));
}

TEST_F(Reads, ReadNotesAndModules) {
  const auto catalog = read(request::Catalog{});
  ASSERT_TRUE(catalog) << catalog.error().text();
  // The chapter count is the highest chapter number present, not how many chapters have text: the
  // module holds verses of John 3 only and reports 3.
  EXPECT_EQ(
      json_text(*catalog),
      json_text(Json{{"quoted_data",
                      {{{"books", {{{"chapters", 3}, {"code", "JHN"}, {"name", "John"}}}},
                        {"key", key_},
                        {"kind", "bible"},
                        {"title", "World English Bible"}}}}}));
  const auto notes = read(request::SearchNotes{"GRACE"});
  ASSERT_TRUE(notes) << notes.error().text();
  ASSERT_EQ((*notes)["quoted_data"].size(), 2u);
  // Collected in a set because the order of the hits is not part of the test. Each text is the
  // label, a space and the plain body, hence the leading space where the label is empty.
  std::set<std::string> texts;
  for (const Json& source : (*notes)["quoted_data"]) texts.insert(source["text"]);
  EXPECT_EQ(texts, (std::set<std::string>{" Amazing GRACE", "grace other"}));
  EXPECT_EQ((*notes)["quoted_data"][0]["id"], "1");  // the catalog numbered nothing
  std::string accents;
  // The search limit counts bytes, not characters: 250 two-byte letters fill the 500 exactly, and
  // one more "e" is refused.
  for (int i = 0; i < 250; ++i) accents += "\u00e9";  // 500 bytes
  EXPECT_TRUE(read(request::SearchNotes{accents}));
  EXPECT_EQ(read(request::SearchNotes{accents + "e"}),
            fail(std::string("Search is too long")));
  EXPECT_EQ(read(request::ReadNote{ids_[2]}), fail(std::string("Note is deleted")));
  const auto note = read(request::ReadNote{ids_[0]});
  ASSERT_TRUE(note);
  EXPECT_EQ((*note)["quoted_data"][0]["label"], "First");
  EXPECT_EQ((*note)["quoted_data"][0]["target"],
            (Json{{"id", ids_[0]}, {"kind", "note"}}));
  EXPECT_FALSE(read(request::ReadNote{"no-such-note"}));

  const auto passage = read(request::ReadPassage{key_, "JHN", 3, 5});
  ASSERT_TRUE(passage) << passage.error().text();
  ASSERT_EQ((*passage)["quoted_data"].size(), 1u);
  // The label keeps the verse asked for, 5, while the target points to verse 4, where the stored
  // entry begins.
  EXPECT_EQ((*passage)["quoted_data"][0]["label"], "World English Bible JHN 3:5");
  EXPECT_EQ((*passage)["quoted_data"][0]["text"], "Four to six");
  EXPECT_EQ((*passage)["quoted_data"][0]["target"]["reference"]["verse"], 4);
  EXPECT_TRUE((*read(request::ReadPassage{key_, "JHN", 3, 10}))["quoted_data"].empty());
  EXPECT_EQ(read(request::ReadPassage{"/no/such.bible", "JHN", 3, 16}),
            fail(std::string("Module is not available to the assistant")));
  const auto found = read(request::SearchModule{key_, "loved"});
  ASSERT_TRUE(found) << found.error().text();
  ASSERT_EQ((*found)["quoted_data"].size(), 1u);
  EXPECT_EQ((*found)["quoted_data"][0]["text"], "For God so loved");
  EXPECT_EQ(read(request::Answer{"x", {}}),
            fail(std::string("Answer is not a read operation")));
}

TEST_F(Reads, ChangedSettingsEndEveryRead) {
  // Drops the private folder after the context was built. Even the catalog, which reads no
  // document, must then fail, since the context still holds the old options.
  share({library_}, {});
  EXPECT_EQ(read(request::Catalog{}),
            fail(std::string("Library settings changed; ask again")));
}

// The loop with a scripted model: each reply in turn, and what it was sent.
class Loop : public Reads {
 protected:
  Result<Answer> converse(std::vector<std::string> replies,
                          std::string question = "Why?") {
    sent_.clear();
    const Turn turn = [this,
                       replies](const std::string& conversation) -> Result<std::string> {
      sent_.push_back(conversation);
      // The call is recorded first, so call n takes reply n and the last reply repeats once the
      // script runs out: with one reply, call 6 still takes index 0. `replies` must not be empty,
      // or the index would wrap around.
      return replies[std::min(sent_.size(), replies.size()) - 1];
    };
    // The context passed in is ignored because `Reads::read` works on `context_`, the same object
    // whose `converse` runs below.
    const Read reader = [this](ContextData&, const Request& request) {
      return read(request);
    };
    return context_->converse(question, index(), turn, reader);
  }
  std::vector<std::string> sent_;
};

TEST_F(Loop, AnswersWithTheCitedSources) {
  const std::string page =
      json_text(Json{{"op", "read_page"}, {"path", at("a/book.pdf")}, {"page", 1}});
  const std::string passage = json_text(Json{{"op", "read_passage"},
                                             {"key", key_},
                                             {"book", "JHN"},
                                             {"chapter", 3},
                                             {"verse", 16}});
  // Four rounds: the page becomes source 1 and the passage source 2, the answer citing 3 is
  // refused without ending the conversation, and the last answer cites 2, 1, 2. The sources come
  // back once each in number order. White space around a reply is accepted.
  const auto answer = converse(
      {" \n" + page + "\n", passage, R"({"op":"answer","text":"t","citations":["3"]})",
       R"({"op":"answer","text":"t","citations":["2","1","2"]})"});
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->text, "t");
  ASSERT_EQ(answer->sources.size(), 2u);
  EXPECT_EQ(answer->sources[0].id, "1");
  EXPECT_EQ(answer->sources[1].id, "2");
  EXPECT_EQ(answer->readmes, std::vector<std::string>{at("a/README.md")});
  ASSERT_EQ(sent_.size(), 4u);
  // The unknown citation was answered with the refusal message alone.
  const Json last = Json::parse(sent_[3]);
  EXPECT_EQ(last.back(), (Json{{"refused", std::string(refused_message)}}));
  EXPECT_EQ(Json::parse(sent_[0])[1], (Json{{"question", "Why?"}}));
}

TEST_F(Loop, EndsAfterSixRoundsOrPastTheLimit) {
  EXPECT_EQ(converse({R"({"op":"catalog"})"}), fail(std::string(six_rounds)));
  EXPECT_EQ(sent_.size(), 6u);
  // A reply that is not JSON costs a round but does not end the conversation, and an answer in the
  // sixth round still counts.
  const auto last = converse({"no json", "no json", "no json", "no json", "no json",
                              R"({"op":"answer","text":"late","citations":[]})"});
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, "late");

  // The opening messages take a fixed number of bytes around the question.
  const std::size_t opening =
      json_text(Json::array({{{"deeper_readmes_deferred", false},
                              {"readme_instructions", to_json(context_->instructions)}},
                             {{"question", ""}}}))
          .size();
  const std::string answer = R"({"op":"answer","text":"","citations":[]})";
  EXPECT_TRUE(converse({answer}, std::string(conversation_limit - opening, 'q')));
  EXPECT_EQ(converse({answer}, std::string(conversation_limit - opening + 1, 'q')),
            fail(std::string(too_large)));
  EXPECT_TRUE(sent_.empty());
}

TEST_F(Loop, ChecksTheRulesBeforeEveryCall) {
  // The README changes during the first call, after that round's check has passed. The catalog
  // read does not object, as the options are the same, so it is the check before the second call
  // that ends the conversation.
  const Turn turn = [this](const std::string&) -> Result<std::string> {
    write_file(library_ / "a/README.md", "Edited meanwhile.");
    return std::string(R"({"op":"catalog"})");
  };
  const Read reader = [this](ContextData&, const Request& request) {
    return read(request);
  };
  EXPECT_EQ(context_->converse("q", index(), turn, reader),
            fail(std::string(rules_changed)));
}

}  // namespace
}  // namespace assistant
