/*
 * Checks the command line at two levels: by calling the parsing, path and dump functions directly,
 * and by starting the built program and comparing its exit status and both output streams. One
 * table of malformed command lines serves both levels, so a changed message has to be changed
 * there once. Modules come from packaged files, from fixtures, from memory, or are written into
 * temporary folders and then spoiled in one particular way.
 */
#include "run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "json/json.h"
#include "test_support.h"

namespace orvane_sword {
namespace {

using testing::TempDir;
using testing::write_file;

// One malformed command line, without the program path, and the bare message. The process test
// adds the "orvane-sword: " prefix and the line feed itself.
struct ArgumentRow {
  std::vector<std::string> args;
  std::string message;
};

// Every way the command line can be wrong, with its message.
const std::vector<ArgumentRow>& argument_errors() {
  // Static, so the reference handed to both tests stays valid. Rows with two faults also pin which
  // is reported: a trailing second "--id" lacks a value but is refused as repeated, and "convert
  // --out folder" takes "--out" as the module, so "folder" is the unexpected argument and the
  // missing --out is never reached.
  static const std::vector<ArgumentRow> rows{
      {{}, "Expected dump or convert"},
      {{"list"}, std::string(usage)},
      {{"DUMP", "m"}, std::string(usage)},
      {{"dump"}, "Missing module path"},
      {{"convert"}, "Missing module path"},
      {{"dump", "m", "--out", "x"}, "Unexpected argument: --out"},
      {{"dump", "m", "--id", "x"}, "Unexpected argument: --id"},
      {{"dump", "m", "--provenance", "x"}, "Unexpected argument: --provenance"},
      {{"convert", "m", "--out", "o", "--ref", "r"}, "Unexpected argument: --ref"},
      {{"dump", "m", "second"}, "Unexpected argument: second"},
      {{"dump", "m", "--Ref", "x"}, "Unexpected argument: --Ref"},
      {{"convert", "m", "--out", "a", "--out", "b"}, "Repeated argument: --out"},
      {{"convert", "m", "--out", "a", "--id", "x", "--id"}, "Repeated argument: --id"},
      {{"dump", "m", "--ref", "a", "--ref", "b"}, "Repeated argument: --ref"},
      {{"convert", "m", "--out"}, "Missing option value"},
      {{"dump", "m", "--ref"}, "Missing option value"},
      {{"convert", "m", "--id", "x"}, "convert requires --out <modules-folder>"},
      {{"convert", "--out", "folder"}, "Unexpected argument: folder"},
  };
  return rows;
}

TEST(ParseArguments, RefusesEveryMalformedCommandLine) {
  for (const ArgumentRow& row : argument_errors()) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(row.args, " ")));
    const auto parsed = parse_arguments(row.args);
    // ASSERT, not EXPECT, because the next line reads error(), which a successful result does not
    // have.
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(), row.message);
  }
}

TEST(ParseArguments, TakesOptionsInAnyOrder) {
  // "--out-folder" stands where a value is due, so its leading dashes must not make it an option.
  // The required --out also comes last, which shows that its presence is judged after the whole
  // line has been read.
  const std::vector<std::string> convert{
      "convert", "lib", "--provenance", "p.json", "--id", "kjv", "--out", "--out-folder"};
  const auto parsed = parse_arguments(convert);
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(parsed->command, Command::Convert);
  EXPECT_EQ(parsed->module, "lib");
  EXPECT_EQ(parsed->out, "--out-folder");
  EXPECT_EQ(parsed->id, "kjv");
  EXPECT_EQ(parsed->provenance, "p.json");
  EXPECT_FALSE(parsed->ref);

  // The first "--ref" is the option and the second its value; treating the second as an option
  // would give a repeated argument instead.
  const std::vector<std::string> dump{"dump", "x.conf", "--ref", "--ref"};
  const auto with_ref = parse_arguments(dump);
  ASSERT_TRUE(with_ref) << with_ref.error().text();
  EXPECT_EQ(with_ref->command, Command::Dump);
  EXPECT_EQ(with_ref->ref, "--ref");
}

TEST(ConfigurationPath, FindsTheOneConfigurationOfAFolder) {
  const std::string many =
      "Module directory must contain exactly one configuration; pass its .conf path "
      "instead";
  struct Row {
    std::string_view label;
    std::vector<std::string> files;  // names in mods.d
    std::string expected;            // the found name, or the message
  };
  // In "one", README and kjv.conf.bak must be passed over, the latter because its extension is
  // ".bak". The last two rows each hold a single file that does not count, so they end in the same
  // message as an empty folder, from a count of 0 rather than 2.
  const std::vector<Row> rows{
      {"one", {"kjv.conf", "README", "kjv.conf.bak"}, "kjv.conf"},
      {"two", {"a.conf", "b.conf"}, many},
      {"none", {"README"}, many},
      {"capital extension", {"KJV.CONF"}, many},
      {"hidden name without extension", {".conf"}, many},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Made anew for each row, so the files of one row are not counted in the next.
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "mods.d");
    for (const std::string& name : row.files)
      write_file(dir.path() / "mods.d" / name, "");
    const auto path = configuration_path(dir.path().native());
    // The ending of expected decides its meaning: a name ends in ".conf", while the message ends
    // in "instead". A new failure row whose message ended in ".conf" would be taken for a success.
    if (row.expected.ends_with(".conf")) {
      ASSERT_TRUE(path) << path.error().text();
      EXPECT_EQ(*path, dir.path() / "mods.d" / row.expected);
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().text(), row.expected);
    }
  }
  // The folder exists but has no mods.d, so the failure comes from opening the listing and the
  // message names mods.d, not the folder passed in.
  TempDir bare;
  const auto missing = configuration_path(bare.path().native());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), (bare.path() / "mods.d").native() +
                                        ": No such file or directory (os error 2)");
  // Nothing exists at this path, yet it comes back unchanged: only a directory is searched.
  const auto file = configuration_path("/no/such/module.conf");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, "/no/such/module.conf");
}

// A module of one dictionary entry, made in memory.
Module sample_module() {
  // The keys stand in the order ModDrv, Feature, About, the reverse of what the dump is expected
  // to print, and Feature is repeated to give a list of three values. The quotes and the backslash
  // in About need escaping in JSON.
  auto config = conf::Config::parse(
      "[Sample]\nModDrv=RawLD\nFeature=a\nFeature=b\nFeature=c\nAbout=\"quoted\" \\ x\n",
      "/library");
  EXPECT_TRUE(config);
  Module module{*config, {}};
  Loading loading;
  // One piece of markup for each of several output keys: a word with a Strong's number and
  // morphology, a note, and a variant reading. The tab between them is a real tab character, which
  // the dump must escape in raw_markup and leave out of the plain text.
  auto one = entry(module.metadata, "KEY",
                   "<w lemma=\"strong:G26\" morph=\"N\">love</w>\t<note>n</note><seg "
                   "type=\"x-variant\" "
                   "subType=\"x-2\">v</seg>",
                   "entry", "0:10", loading);
  EXPECT_TRUE(one);
  module.entries.push_back(*one);
  return module;
}

TEST(DumpModule, WritesKeysInTheirFixedOrder) {
  std::string out;
  const auto written =
      dump_module(sample_module(), std::nullopt, [&](std::string_view piece) {
        out += piece;
        return Result<void>{};
      });
  ASSERT_TRUE(written) << written.error().text();
  // The analysis of the variant's own markup, "v", nested under its "reading" key. Its lists are
  // empty, but they must still be printed.
  const std::string reading =
      R"("plain_text":"v","strongs":[],"footnotes":[],"morphology":[],"headings":[],)"
      R"("red_letter":[],"words":[],"variants":[],"sanitized":"v")";
  // In these raw literals a backslash is an ordinary character, so \t and \" are the two-character
  // JSON escapes expected in the output. The final "\n" is in a normal literal and is the real
  // line feed that ends the dump.
  const std::string expected =
      R"({"metadata":{"name":"Sample","fields":{"About":["\"quoted\" \\ x"],)"
      R"("Feature":["a","b","c"],"ModDrv":["RawLD"]}},"entries":[{"reference":"KEY",)"
      R"("raw_markup":"<w lemma=\"strong:G26\" morph=\"N\">love</w>\t<note>n</note>)"
      R"(<seg type=\"x-variant\" subType=\"x-2\">v</seg>","plain_text":"love",)"
      R"("strongs":["G26"],"footnotes":["n"],"morphology":["N"],"headings":[],)"
      R"("red_letter":[],"words":[{"text":"love","strongs":["G26"],"morphology":["N"]}],)"
      R"("variants":[{"subtype":"x-2","raw_markup":"v","reading":{)" +
      reading +
      R"(}}],"sanitized":"love","kind":"entry","source_location":"0:10"}]})"
      "\n";
  EXPECT_EQ(out, expected);
}

TEST(DumpModule, StreamsThroughAnEightKilobyteBuffer) {
  Module module = sample_module();
  // Gives 201 equal entries, enough output to fill the buffer more than once.
  for (int i = 0; i < 200; ++i) module.entries.push_back(module.entries.front());
  std::vector<std::size_t> pieces;
  ASSERT_TRUE(dump_module(module, std::nullopt, [&](std::string_view piece) {
    pieces.push_back(piece.size());
    return Result<void>{};
  }));
  ASSERT_GT(pieces.size(), 2u);
  // Every piece but the last must be exactly full; the last carries whatever remains, so its size
  // is left open. The test i + 1 < size avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], 8192u);

  // The sink refuses its first piece, and its error must come out of dump_module unaltered. The
  // text is that of EPIPE, the error a write to a closed pipe gives.
  const auto failed = dump_module(module, std::nullopt, [](std::string_view) {
    return Result<void>(fail(Error::from_errno(EPIPE)));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Broken pipe (os error 32)");
}

TEST(DumpModule, KeepsTheRequestedReference) {
  std::string out;
  auto sink = [&](std::string_view piece) {
    out += piece;
    return Result<void>{};
  };
  ASSERT_TRUE(dump_module(sample_module(), "kEy", sink));
  EXPECT_EQ(Json::parse(out)["entries"].size(), 1u);
  out.clear();
  // "KEYS" merely begins with the stored key, so a match on a prefix would show up here. out was
  // cleared just before, so its being empty afterwards proves that the sink received no bytes from
  // the failed call.
  const auto missing = dump_module(sample_module(), "KEYS", sink);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Reference not found: KEYS");
  EXPECT_EQ(out, "");
}

// The program as a user runs it.
testing::ProcessResult converter(std::vector<std::string> args) {
  // The program's path goes first, as argv[0], which run skips. args is a by-value copy, so the
  // shared table rows are not altered.
  args.insert(args.begin(), testing::program().native());
  return testing::run_process(args);
}

TEST(Program, EveryArgumentErrorIsOneLineAndStatusOne) {
  for (const ArgumentRow& row : argument_errors()) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(row.args, " ")));
    const auto run = converter(row.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "orvane-sword: " + row.message + "\n");
  }
}

TEST(Program, DumpsOneVerseOfThePackagedKjv) {
  // The reference is given in lower case, and the dump must answer with the module's own spelling,
  // "Genesis 1:1".
  const auto run =
      converter({"dump", testing::packaged("engKJV2006eb.conf"), "--ref", "genesis 1:1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(run.out.ends_with("}\n"));
  const Json dump = Json::parse(run.out);
  EXPECT_EQ(dump["metadata"]["name"], "engKJV2006eb");
  EXPECT_EQ(dump["metadata"]["fields"]["Versification"], Json::array({"KJV"}));
  ASSERT_EQ(dump["entries"].size(), 1u);
  const Json& verse = dump["entries"][0];
  EXPECT_EQ(verse["reference"], "Genesis 1:1");
  EXPECT_EQ(verse["kind"], "verse");
  EXPECT_EQ(verse["plain_text"],
            "In the beginning God created the heaven and the earth.");
  EXPECT_EQ(verse["strongs"],
            Json::array({"H7225", "H430", "H1254", "H8064", "H853", "H776"}));
  std::vector<std::string> words;
  for (const Json& word : verse["words"]) words.push_back(word["text"]);
  EXPECT_EQ(words, (std::vector<std::string>{"beginning", "God", "created", "heaven",
                                             "and", "earth"}));
  // Compares the order of the keys as well as their names. This works only while Json keeps keys
  // in the order of the text it parsed; a type that sorted them would put "footnotes" first.
  std::vector<std::string> keys;
  for (const auto& [key, value] : verse.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"reference", "raw_markup", "plain_text",
                                            "strongs", "footnotes", "morphology",
                                            "headings", "red_letter", "words", "variants",
                                            "sanitized", "kind", "source_location"}));
}

TEST(Program, DumpsAModuleFolderWithOneConfiguration) {
  TempDir dir;
  const auto source = testing::test_modules();
  std::filesystem::create_directories(dir.path() / "mods.d");
  // A single configuration is copied, because the program is given the folder and would refuse one
  // with two. The data goes to the same relative place as in the source, and its parent folder is
  // created first since copy does not make missing parents.
  std::filesystem::copy_file(source / "mods.d/fxgenbook.conf",
                             dir.path() / "mods.d/fxgenbook.conf");
  std::filesystem::create_directories(dir.path() / "modules/genbook/rawgenbook");
  std::filesystem::copy(source / "modules/genbook/rawgenbook/fxgenbook",
                        dir.path() / "modules/genbook/rawgenbook/fxgenbook");
  const auto dump =
      converter({"dump", dir.path().native(), "--ref", "PART 1 / CHAPTER 1"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  const Json json = Json::parse(dump.out);
  ASSERT_EQ(json["entries"].size(), 1u);
  EXPECT_EQ(json["entries"][0]["reference"], "Part 1 / Chapter 1");
  EXPECT_EQ(json["entries"][0]["footnotes"], Json::array({"footnote"}));

  // The module has loaded correctly by this point, so the failure is about the reference alone,
  // and standard output must stay empty.
  const auto missing = converter({"dump", dir.path().native(), "--ref", "Part 3"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "orvane-sword: Reference not found: Part 3\n");
}

// A rawtext module at modules/m in `dir` with one verse, whose files the
// caller may then spoil.
std::filesystem::path small_bible(const std::filesystem::path& dir,
                                  std::string_view extra = "") {
  // Builds 24115 records of six zero bytes, 144690 bytes in all, then sets a single byte: 4 * 6 +
  // 4 = 28, which is byte 4 of the record numbered 4 from zero. The 5 written there must equal the
  // length of "verse" in the ot file.
  std::string index;
  for (int i = 0; i < 24115; ++i) index += std::string(6, '\0');
  index[4 * 6 + 4] = 5;  // Genesis 1:1, 5 bytes at offset 0
  write_file(dir / "modules/m/ot.vss", index);
  write_file(dir / "modules/m/ot", "verse");
  const auto conf = dir / "mods.d/m.conf";
  // extra becomes the last line of the [M] section; with the default it leaves a blank line.
  write_file(conf,
             fmt::format("[M]\nDataPath=./modules/m/\nModDrv=RawText\n{}\n", extra));
  return conf;
}

// Each row is a configuration that must be refused with exactly one message. The temporary modules
// start from a readable one and change one thing, so the message can be put down to that change.
// All are built first and run in the loop at the end, so scratch has to outlive the loop and later
// rows must not disturb the folders of earlier ones.
TEST(Program, RefusesUnsafeAndUnsupportedModules) {
  struct Row {
    std::string label;
    std::filesystem::path conf;
    std::string message;
  };
  TempDir scratch;
  std::vector<Row> rows{
      {"WEB", testing::packaged("engWEB2015eb.conf"), "unsupported versification: nrsva"},
      {"MHCC", testing::packaged("mhcc.conf"), "Truncated verse index"},
      {"LZSS", testing::test_modules() / "mods.d/fxlzss.conf",
       "Unsupported compression: LZSS"},
      {"CipherKey", testing::test_modules() / "mods.d/fxcipher.conf",
       "Locked, not opened"},
  };
  // DataPath leaving the library.
  const auto climbing = scratch.path() / "climbing";
  small_bible(climbing);
  // Replaces the configuration small_bible wrote. The path goes into modules, up to climbing, up
  // again to scratch, then to m, which lies beside the library folder and not in it.
  write_file(climbing / "mods.d/m.conf",
             "[M]\nDataPath=./modules/../../m/\nModDrv=RawText\n");
  rows.push_back({"DataPath leaving the library", climbing / "mods.d/m.conf",
                  "Module DataPath must stay inside its library"});
  // A data folder that is a symbolic link to a folder outside.
  const auto linked = scratch.path() / "linked";
  const auto outside = scratch.path() / "outside";
  small_bible(outside);
  small_bible(linked);
  // create_symlink fails if the name is taken, so the real folder goes first. DataPath itself is
  // unchanged and stays inside the library as text; only following the link leads out.
  std::filesystem::remove_all(linked / "modules/m");
  std::filesystem::create_symlink(outside / "modules/m", linked / "modules/m");
  rows.push_back({"data folder linked outside", linked / "mods.d/m.conf",
                  "Module data escapes library through a symbolic link"});
  // A data file of 600 MiB, sparse.
  const auto big = scratch.path() / "big";
  small_bible(big);
  // Lengthens the five-byte file to 629145600 bytes without writing them. The assertion matters
  // because a failed call would leave a module that opens normally.
  ASSERT_EQ(::truncate((big / "modules/m/ot").c_str(), 600LL * 1024 * 1024), 0);
  rows.push_back(
      {"oversized data file", big / "mods.d/m.conf", "Module file exceeds size limit"});
  // A general book whose node names itself as its parent's parent.
  const auto book = scratch.path() / "book";
  // The lengths are passed explicitly because the literals contain zero bytes; without them the
  // string would end at the first one. Each length must be kept in step with its literal.
  const std::string node0("\xFF\xFF\xFF\xFF\0\0\0\0\0\0\0\0\0\0\0", 15);
  std::string node1("\x08\0\0\0\0\0\0\0\0\0\0\0A\0\x08\0\0\0\0\0\x01\0\0\0", 24);
  std::string node2("\x04\0\0\0\0\0\0\0\0\0\0\0B\0\0\0", 16);
  write_file(book / "modules/b/book.idx",
             std::string("\0\0\0\0\x0F\0\0\0\x27\0\0\0", 12));
  // The nodes are joined without gaps: 15 bytes of node0 put node1 at byte 15, and its 24 bytes
  // put node2 at 39. Resizing a node moves those after it.
  write_file(book / "modules/b/book.dat", node0 + node1 + node2);
  write_file(book / "modules/b/book.bdt", "x");
  write_file(book / "mods.d/b.conf",
             "[B]\nDataPath=./modules/b/book\nModDrv=RawGenBook\n");
  rows.push_back({"general book cycle", book / "mods.d/b.conf", "Cycle in book index"});
  const auto odd = scratch.path() / "odd";
  // Changes node1 in place, which is harmless to the cycle case because its files are already
  // written. This second book leaves node2 out, with a correspondingly shorter index.
  node1[0] = 6;
  write_file(odd / "modules/b/book.idx", std::string("\0\0\0\0\x0F\0\0\0", 8));
  write_file(odd / "modules/b/book.dat", node0 + node1);
  write_file(odd / "modules/b/book.bdt", "x");
  write_file(odd / "mods.d/b.conf",
             "[B]\nDataPath=./modules/b/book\nModDrv=RawGenBook\n");
  rows.push_back({"general book parent offset", odd / "mods.d/b.conf",
                  "Invalid book parent offset"});
  // FIFOs where a data file or the configuration should be: opening one for
  // reading would wait for a writer for ever.
  const auto fifo_data = scratch.path() / "fifo-data";
  small_bible(fifo_data);
  // mkfifo will not replace an existing file, hence the removal. The rest of the module remains
  // valid, so reading gets as far as this file.
  std::filesystem::remove(fifo_data / "modules/m/ot");
  ASSERT_EQ(::mkfifo((fifo_data / "modules/m/ot").c_str(), 0600), 0);
  rows.push_back({"FIFO data file", fifo_data / "mods.d/m.conf",
                  (fifo_data / "modules/m/ot").native() + ": Not a regular file"});
  const auto fifo_conf = scratch.path() / "fifo-conf";
  small_bible(fifo_conf);
  std::filesystem::remove(fifo_conf / "mods.d/m.conf");
  ASSERT_EQ(::mkfifo((fifo_conf / "mods.d/m.conf").c_str(), 0600), 0);
  rows.push_back({"FIFO configuration", fifo_conf / "mods.d/m.conf",
                  (fifo_conf / "mods.d/m.conf").native() + ": Not a regular file"});
  // Failures of the system name the file they were about.
  const auto folder_data = scratch.path() / "folder-data";
  small_bible(folder_data);
  std::filesystem::remove(folder_data / "modules/m/ot");
  std::filesystem::create_directories(folder_data / "modules/m/ot");
  rows.push_back(
      {"data file that is a folder", folder_data / "mods.d/m.conf",
       (folder_data / "modules/m/ot").native() + ": Is a directory (os error 21)"});
  // Reuses the modules folder of the cycle book, so it must come after that book is written. The
  // path is a directory, which sends configuration_path looking for a mods.d inside it.
  rows.push_back({"folder without mods.d", scratch.path() / "book" / "modules",
                  (scratch.path() / "book/modules/mods.d").native() +
                      ": No such file or directory (os error 2)"});
  // A configuration linked to a file that is none: named, nothing of it shown.
  const auto linked_conf = scratch.path() / "linked-conf";
  write_file(scratch.path() / "accounts", "root:x:0:0:root:/root:/bin/bash\n");
  std::filesystem::create_directories(linked_conf / "mods.d");
  // The expected message names the link's target, accounts, and not the m.conf path given on the
  // command line.
  std::filesystem::create_symlink(scratch.path() / "accounts",
                                  linked_conf / "mods.d/m.conf");
  rows.push_back(
      {"configuration linked to another file", linked_conf / "mods.d/m.conf",
       (scratch.path() / "accounts").native() + ": Not a SWORD module configuration"});
  // A configuration far larger than any module's.
  const auto huge_conf = scratch.path() / "huge-conf";
  // 2 << 20 is 2097152, so the About value alone is 2 MiB.
  small_bible(huge_conf, "About=" + std::string(2 << 20, 'x'));
  rows.push_back({"configuration of 2 MiB", huge_conf / "mods.d/m.conf",
                  (huge_conf / "mods.d/m.conf").native() +
                      ": Module configuration exceeds size limit"});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const auto run = converter({"dump", row.conf.native()});
    // Applied to every row, though it is aimed at the linked accounts file: an error may name that
    // file but must not quote its contents. The checks here are EXPECTs, so one failing row does
    // not keep the others from running.
    EXPECT_EQ(run.err.find("root:x"), std::string::npos);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "orvane-sword: " + row.message + "\n");
  }
}

}  // namespace
}  // namespace orvane_sword
