// The convert command end to end: the program converts real modules (those
// Debian packages and those the test-module script makes), each copied into a
// temporary library with a manifest beside it, and the written module files
// are read back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "conf.h"
#include "json/strict.h"
#include "module/reader.h"
#include "sqlite/database.h"
#include "test_support.h"

namespace orvane_sword {
namespace {

using testing::TempDir;
using testing::write_file;

// Sixty-four hexadecimal digits, the length of a SHA-256 as text. It is not computed from the
// copied module, so the conversions that succeed with it show that the two are not compared.
const std::string digest(64, 'c');

// A temporary folder with a library ("lib") holding copies of modules, a
// manifest listing them and an output folder ("out").
class Workspace {
 public:
  // Copies the module of configuration `conf` (its .conf and its data
  // folder) into the library and lists it in the manifest.
  void add(const std::filesystem::path& conf) {
    auto config = conf::Config::load(conf);
    // A failed ASSERT returns from add alone, which must be void for that reason; the calling test
    // goes on with a library that lacks the module.
    ASSERT_TRUE(config) << config.error().text();
    const std::filesystem::path data = config->data_path()->lexically_normal();
    // The data path may end in a file prefix instead of a folder: for "x/dict/dict" with no folder
    // of that name, the parent "x/dict" is what gets copied.
    const std::filesystem::path folder =
        std::filesystem::is_directory(data) ? data : data.parent_path();
    // The place below the library root is kept, because the configuration is copied unchanged and
    // its data path has to lead to the copy as well.
    const std::filesystem::path relative =
        std::filesystem::relative(folder, config->library_root);
    std::filesystem::create_directories(lib() / "mods.d");
    std::filesystem::create_directories(lib() / relative);
    // Without an overwrite option the copy throws when the file exists, so a configuration can be
    // added to a workspace once.
    std::filesystem::copy(conf, lib() / "mods.d" / conf.filename());
    std::filesystem::copy(folder, lib() / relative,
                          std::filesystem::copy_options::recursive);
    // The name goes into the JSON unescaped, so it must hold no quote or backslash. The file is
    // written anew by each add, which keeps it a complete array after one module as after
    // fourteen.
    if (!manifest_.empty()) manifest_ += ",";
    manifest_ += R"({"module":")" + config->name + R"(","sha256":")" + digest +
                 R"(","url":"https://example.org/pub/)" + config->name + R"(.zip"})";
    write_file(dir_.path() / "manifest.json", "[" + manifest_ + "]");
  }

  std::filesystem::path lib() const { return dir_.path() / "lib"; }
  // Nothing here creates this folder; the conversions that succeed show that the program makes it,
  // with the folder for the module's kind below it.
  std::filesystem::path out() const { return dir_.path() / "out"; }
  std::filesystem::path path() const { return dir_.path(); }

 private:
  TempDir dir_;
  // The manifest's rows joined by commas but without the brackets, so that another row can still
  // be appended.
  std::string manifest_;
};

// Takes the arguments by value because the program's own path has to be put in front of them.
testing::ProcessResult converter(std::vector<std::string> args) {
  args.insert(args.begin(), testing::program().native());
  return testing::run_process(args);
}

// Gives the first column of the first row. A failure gives -1, which no count(*) can equal, so the
// caller's comparison fails too; ASSERT is not possible in a function that returns a value.
std::int64_t count(module::ModuleReader& reader, const std::string& sql) {
  auto statement = reader.connection().prepare(sql);
  EXPECT_TRUE(statement) << statement.error().text();
  if (!statement || !*statement->step()) return -1;
  return *statement->int64(0);
}

// The six numbers stand in the order of Counts, so a table row can be held against the text that
// PrintTo gives. MadeModules uses the same type with configurations of the made modules.
struct Expected {
  std::string conf;  // under Debian's mods.d
  std::string path;  // the written file below the output folder
  std::int64_t verses, entries, commentary, notes, headings, warnings;
};

// Runs the converter and checks its report; gives the written file's path.
std::filesystem::path convert_ok(const Workspace& workspace,
                                 std::vector<std::string> extra,
                                 const std::filesystem::path& expected,
                                 const std::string& module = "") {
  // The library folder is passed by default, which suits a workspace with one module. A test that
  // adds several names the configuration it means.
  std::vector<std::string> args{"convert",
                                module.empty() ? workspace.lib().native() : module,
                                "--out", workspace.out().native()};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto run = converter(args);
  EXPECT_EQ(run.status, 0) << run.err;
  // A conversion with warnings also has to leave standard error empty: strongshebrew and nave have
  // warnings, and these are counted in the module file instead.
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.ends_with("}\n")) << run.out;
  auto report = json::parse_strict(run.out);
  EXPECT_TRUE(report) << run.out;
  if (!report) return {};
  std::vector<std::string> keys;
  for (const auto& [key, value] : report->items()) keys.push_back(key);
  // Compares the whole list, so a further key fails the test just as a missing one does.
  EXPECT_EQ(keys, (std::vector<std::string>{"chapter_read_seconds", "chapter_rows",
                                            "path", "write_seconds"}));
  EXPECT_EQ((*report)["path"], expected.native());
  // The parser tells 0 from 0.0, so a time written without a fraction or exponent would count as
  // an integer and fail here.
  EXPECT_TRUE((*report)["write_seconds"].is_number_float());
  EXPECT_TRUE((*report)["chapter_read_seconds"].is_number_float());
  return expected;
}

// One value for all six counts, so that a single comparison shows every number at once when one of
// them differs.
struct Counts {
  std::int64_t verses, entries, commentary, notes, headings, warnings;
  bool operator==(const Counts&) const = default;
};

// The test library finds this by argument-dependent lookup, so it has to stay in the namespace of
// Counts; without it a failure would show the raw bytes of the struct.
void PrintTo(const Counts& c, std::ostream* out) {
  *out << "{verses " << c.verses << ", entries " << c.entries << ", commentary "
       << c.commentary << ", notes " << c.notes << ", headings " << c.headings
       << ", warnings " << c.warnings << "}";
}

// The queries must follow the order of the members of Counts. All six have the same type, so the
// compiler would accept two that were swapped.
Counts counts(module::ModuleReader& reader) {
  return Counts{count(reader, "SELECT count(*) FROM verses"),
                count(reader, "SELECT count(*) FROM entries"),
                count(reader, "SELECT count(*) FROM commentary"),
                count(reader, "SELECT count(*) FROM notes"),
                count(reader, "SELECT count(*) FROM headings"),
                count(reader, "SELECT count(*) FROM warnings")};
}

// The KJV as the program's first built-in Bible is made: with an id of its
// own and the download's provenance.
TEST(ConvertCommand, KingJamesVersion) {
  Workspace workspace;
  workspace.add(testing::packaged("engKJV2006eb.conf"));
  // The member "other" is there to show that a provenance file may hold members that the
  // conversion does not use.
  write_file(
      workspace.path() / "provenance.json",
      R"({"source":"Debian package sword-text-kjv","licence":"Public domain","other":1})");
  // The id given here also becomes the file name; without --id the name is the one derived from
  // the module, as in sparv1909eb.bible below.
  const std::filesystem::path written =
      convert_ok(workspace,
                 {"--id", "crosswire-kjv", "--provenance",
                  (workspace.path() / "provenance.json").native()},
                 workspace.out() / "bibles/crosswire-kjv.bible");
  auto reader = module::ModuleReader::open(written);
  ASSERT_TRUE(reader) << reader.error().text();
  // Every verse, one verse 0 (Psalm 119's heading), the introductions.
  EXPECT_EQ(counts(*reader), (Counts{31103, 68, 0, 6959, 152, 0}));

  const module::Metadata& metadata = reader->metadata();
  EXPECT_EQ(metadata.id, "crosswire-kjv");
  EXPECT_EQ(metadata.title, "King James Version");
  // The module's own name stays as the short name even though the id was replaced.
  EXPECT_EQ(metadata.short_name, "engKJV2006eb");
  EXPECT_EQ(metadata.language, "en");
  EXPECT_EQ(metadata.versification, "eng");
  EXPECT_EQ(metadata.content_version, "14.3");
  EXPECT_EQ(metadata.source, "Debian package sword-text-kjv");
  // The provenance licence takes the first line and the module's own texts follow, each on a line
  // with its label.
  EXPECT_TRUE(metadata.licence.starts_with("Public domain\nAbout: King James"))
      << metadata.licence;
  EXPECT_NE(metadata.licence.find("\nCopyright: PUBLIC DOMAIN\n"), std::string::npos);

  auto books = reader->books();
  ASSERT_TRUE(books);
  ASSERT_EQ(books->size(), 66u);
  EXPECT_EQ(books->front().code, "GEN");
  EXPECT_EQ(books->back().name, "Revelation");

  // Expects exactly one row for the verse. Otherwise it gives an empty verse, so the checks that
  // follow fail by comparison instead of reading past the end of the list.
  const auto verse = [&](std::string_view book, std::uint32_t chapter,
                         std::uint32_t number) {
    auto rows = reader->verse_rows(book, chapter, number);
    EXPECT_TRUE(rows && rows->size() == 1);
    return rows && rows->size() == 1 ? (*rows)[0] : module::Verse{};
  };
  // The strong attribute drops leading zeros while lemma keeps the module's spelling:
  // "strong:H0430" gives strong="H430", and H7225 is the same in both. The space at the end of the
  // verse is kept.
  EXPECT_EQ(verse("GEN", 1, 1).markup,
            "In the <w strong=\"H7225\" lemma=\"strong:H7225\">beginning</w> <w "
            "strong=\"H430\" lemma=\"strong:H0430\">God</w> <w strong=\"H1254\" "
            "lemma=\"strong:H1254\">created</w> the <w strong=\"H8064\" "
            "lemma=\"strong:H8064\">heaven</w> <w strong=\"H853\" "
            "lemma=\"strong:H0853\">and</w> the <w strong=\"H776\" "
            "lemma=\"strong:H0776\">earth</w>. ");
  // The words of Christ are marked by an element around the word elements, so it has to come
  // first.
  EXPECT_TRUE(verse("MAT", 5, 3).markup.starts_with("<red><w strong=\"G3107\""));
  const module::Verse with_note = verse("GEN", 1, 4);
  // Has to be fatal, since the next lines read the first note.
  ASSERT_EQ(with_note.notes.size(), 1u);
  EXPECT_EQ(with_note.notes[0].kind, "footnote");
  EXPECT_EQ(with_note.notes[0].markup,
            "1.4 the light from\u2026: Heb. between the light and between the darkness");
  // In a Bible verse the note's text is stored apart, and the markup keeps an empty element whose
  // marker points to it. The map entries below keep the text inside the element.
  EXPECT_NE(with_note.markup.find("<note marker=\"1\" kind=\"footnote\"/>"),
            std::string::npos);
  // The psalm's title comes as a heading of verse 1, with its word elements kept.
  const module::Verse titled = verse("PSA", 3, 1);
  ASSERT_EQ(titled.headings.size(), 1u);
  EXPECT_TRUE(titled.headings[0].starts_with("A <w strong=\"H4210\""));
}

TEST(ConvertCommand, OtherPackagedModules) {
  // The folder and the file extension both follow the module's kind, so each path also checks how
  // that kind was recognised.
  const std::vector<Expected> rows{
      {"spaRV1909eb.conf", "bibles/sparv1909eb.bible", 31096, 68, 0, 0, 0, 0},
      {"scofield.conf", "commentaries/scofield.commentary", 0, 68, 3214, 0, 0, 0},
      {"tdavid.conf", "commentaries/tdavid.commentary", 0, 2, 150, 0, 0, 0},
      {"strongsgreek.conf", "lexicons/strongsgreek.lexicon", 0, 5624, 0, 0, 0, 0},
      {"strongshebrew.conf", "lexicons/strongshebrew.lexicon", 0, 8675, 0, 0, 0, 1},
      {"nave.conf", "dictionaries/nave.dictionary", 0, 5322, 0, 0, 0, 2},
  };
  for (const Expected& row : rows) {
    SCOPED_TRACE(row.conf);
    // A fresh workspace for each row, because the library folder itself is passed and must hold
    // just the one module.
    Workspace workspace;
    workspace.add(testing::packaged(row.conf));
    const std::filesystem::path written =
        convert_ok(workspace, {}, workspace.out() / row.path);
    auto reader = module::ModuleReader::open(written);
    ASSERT_TRUE(reader) << reader.error().text();
    EXPECT_EQ(counts(*reader), (Counts{row.verses, row.entries, row.commentary, row.notes,
                                       row.headings, row.warnings}));
  }
}

std::filesystem::path made(std::string_view conf) {
  return testing::test_modules() / "mods.d" / std::string(conf);
}

TEST(ConvertCommand, MadeModules) {
  const std::vector<Expected> rows{
      {"fxrawtext.conf", "bibles/fxrawtext.bible", 9, 5, 0, 2, 1, 0},
      {"fxrawtext4.conf", "bibles/fxrawtext4.bible", 2, 0, 0, 0, 0, 0},
      {"fxztextverse.conf", "bibles/fxztextverse.bible", 9, 5, 0, 2, 1, 0},
      {"fxztext4.conf", "bibles/fxztext4.bible", 5, 4, 0, 1, 1, 0},
      {"fxrawcom.conf", "commentaries/fxrawcom.commentary", 0, 5, 9, 0, 0, 0},
      {"fxrawcom4.conf", "commentaries/fxrawcom4.commentary", 0, 5, 9, 0, 0, 0},
      {"fxzcom4.conf", "commentaries/fxzcom4.commentary", 0, 4, 5, 0, 0, 0},
      {"fxlxx.conf", "bibles/fxlxx.bible", 8, 0, 0, 0, 0, 0},
      {"fxleningrad.conf", "bibles/fxleningrad.bible", 4, 0, 0, 0, 0, 0},
      {"fxrawld.conf", "dictionaries/fxrawld.dictionary", 0, 6, 0, 0, 0, 0},
      {"fxrawld4.conf", "dictionaries/fxrawld4.dictionary", 0, 6, 0, 0, 0, 0},
      {"fxzld.conf", "dictionaries/fxzld.dictionary", 0, 6, 0, 0, 0, 0},
      {"fxgenbook.conf", "books/fxgenbook.book", 0, 4, 0, 0, 0, 0},
      {"fxmaps.conf", "maps/fxmaps.map", 0, 3, 0, 0, 0, 0},
  };
  // All modules share one library and one manifest, so each conversion also has to find its own
  // row among fourteen. The files stay in the common output folder, where the map module is opened
  // again after the loop.
  Workspace workspace;
  for (const Expected& row : rows) workspace.add(made(row.conf));
  for (const Expected& row : rows) {
    SCOPED_TRACE(row.conf);
    const std::filesystem::path written =
        convert_ok(workspace, {}, workspace.out() / row.path,
                   (workspace.lib() / "mods.d" / row.conf).native());
    auto reader = module::ModuleReader::open(written);
    ASSERT_TRUE(reader) << reader.error().text();
    EXPECT_EQ(counts(*reader), (Counts{row.verses, row.entries, row.commentary, row.notes,
                                       row.headings, row.warnings}));
  }

  // The map module's three pictures (two in its first record) are its
  // resources, each with an entry of its own.
  auto maps = module::ModuleReader::open(workspace.out() / "maps/fxmaps.map");
  ASSERT_TRUE(maps) << maps.error().text();
  // The key is the picture's number, a middle dot and the title. Numbers run on across records:
  // the first record's two pictures take 1 and 2, so the next record's picture is 3.
  auto inset = maps->resource("2 \u00B7 Holy Land");
  ASSERT_TRUE(inset) << inset.error().text();
  EXPECT_EQ(inset->title, "Holy Land");
  EXPECT_EQ(inset->markup, " <p>The land in the time of the <b>judges</b>.</p> \n");
  // The picture is held in the module as a data URI, so no image file is needed beside it.
  EXPECT_TRUE(inset->picture->starts_with("data:image/gif;base64,"));
  auto city = maps->resource("3 \u00B7 Jerusalem");
  ASSERT_TRUE(city) << city.error().text();
  EXPECT_EQ(city->markup,
            "<h>Jerusalem</h> <p>The city.<note marker=\"1\" kind=\"footnote\">After "
            "Josephus.</note></p> \n\n");
}

// Refusals reach standard error as one line, with nothing on standard output
// and no module file.
TEST(ConvertCommand, Refusals) {
  struct Row {
    std::string name;
    std::string manifest;    // "" for none, "fifo" for a FIFO in its place
    std::string provenance;  // "" for no --provenance
    std::vector<std::string> extra;
    std::string message;
    std::string about = {};  // an About line added to the configuration
  };
  // A manifest that is in order, for the rows whose refusal has to come from something else.
  const std::string listed = R"([{"module":"FxRawLD","sha256":")" + digest +
                             R"(","url":"https://example.org/FxRawLD.zip"}])";
  const std::vector<Row> rows{
      {"no manifest",
       "",
       "",
       {},
       "Source manifest.json is required alongside the module directory: No such file or "
       "directory (os error 2)"},
      {"not listed",
       R"([{"module":"Other","sha256":")" + digest + R"(","url":"a/b.zip"}])",
       "",
       {},
       "Module is absent from source manifest"},
      {"url without file name",
       R"([{"module":"FxRawLD","sha256":")" + digest +
           R"(","url":"https://example.org/"}])",
       "",
       {},
       "Missing source archive filename"},
      {"provenance without source", listed, R"({"licence":"x"})", {}, "Missing source"},
      {"provenance licence not a text",
       listed,
       R"({"source":"s","licence":1})",
       {},
       "Missing licence"},
      {"provenance not an object", listed, "[]", {}, "Missing source"},
      {"bad id",
       listed,
       "",
       {"--id", "Not_An_Id"},
       "Module id must contain lowercase letters, digits and hyphens"},
      // Opening a FIFO for reading would wait for a writer for ever.
      {"manifest is a FIFO",
       "fifo",
       "",
       {},
       "Source manifest.json is required alongside the module directory: Not a regular "
       "file"},
      {"licence over 64 KiB",
       listed,
       "",
       {},
       "Module metadata text exceeds the limit of 64 KiB",
       std::string(70000, 'x')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Workspace workspace;
    workspace.add(made("fxrawld.conf"));
    const std::filesystem::path& dir = workspace.path();
    const std::filesystem::path lib = workspace.lib();
    // The manifest that add wrote has to go first: a row with none needs it absent, and mkfifo
    // fails where a file exists.
    std::filesystem::remove(dir / "manifest.json");
    if (row.manifest == "fifo") {
      ASSERT_EQ(::mkfifo((dir / "manifest.json").c_str(), 0600), 0);
    } else if (!row.manifest.empty()) {
      write_file(dir / "manifest.json", row.manifest);
    }
    if (!row.about.empty()) {
      const auto conf = lib / "mods.d" / "fxrawld.conf";
      // The line feed in front keeps About on a line of its own even if the file does not end with
      // one. The row's 70000 characters are over the 65536 of 64 KiB by themselves.
      write_file(conf, testing::read_file(conf) + "\nAbout=" + row.about + "\n");
    }
    std::vector<std::string> args{"convert", lib.native(), "--out",
                                  workspace.out().native()};
    if (!row.provenance.empty()) {
      write_file(dir / "provenance.json", row.provenance);
      args.insert(args.end(), {"--provenance", (dir / "provenance.json").native()});
    }
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    const auto run = converter(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // Compares the whole of standard error, so a second line or a missing prefix fails as well.
    EXPECT_EQ(run.err, "orvane-sword: " + row.message + "\n");
    // This is where a conversion without --id would write, as MadeModules shows.
    EXPECT_FALSE(
        std::filesystem::exists(workspace.out() / "dictionaries/fxrawld.dictionary"));
  }
}

}  // namespace
}  // namespace orvane_sword
