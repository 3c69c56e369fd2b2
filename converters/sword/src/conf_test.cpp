/*
 * Exercises the configuration reader in two ways: text handed straight to the parser, and files
 * written into temporary libraries and loaded from disk. The parser cases need no real folder,
 * since "/library" is only stored as the root. The file cases add what the parser never sees:
 * decoding of the bytes, resolving of the path and the checks on where the module's data lies.
 * Most cases are tables of rows, and each row is traced so that a failed comparison names its
 * input.
 */
#include "conf.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvane_sword::conf {
namespace {

using testing::TempDir;
using testing::write_file;

// Text that parses gives "(accepted)", so a row that should have been refused fails as an ordinary
// string mismatch.
std::string parse_error(std::string_view text) {
  auto config = Config::parse(text, "/library");
  return config ? std::string("(accepted)") : config.error().text();
}

TEST(ConfigParse, RefusesIncompleteAndMalformedText) {
  struct Row {
    std::string_view text;
    std::string_view message;
  };
  // Parsing does not drop a byte-order mark, loading does: here the marked header does not start
  // with "[" and has no "=", so it is refused as a first line that is no key line. CipherKey is
  // looked up only after the whole text is read, and by presence, so an empty value is refused
  // too.
  const std::vector<Row> rows{
      {"", "Incomplete module configuration"},
      {"# only a comment\nModDrv=zText\n", "Incomplete module configuration"},
      {"[KJV]\nAbout=first \\", "Incomplete module configuration"},
      {"[KJV]\n[Other]\n", "Multiple module sections are not supported"},
      {"[KJV]\nAbout the module\n", "Invalid configuration line: About the module"},
      {"[KJV]\nCipherKey=\n", "Locked, not opened"},
      {"[KJV]\nCipherKey=abc\n", "Locked, not opened"},
      // Before any section header: no configuration, and nothing of it shown.
      {"\xEF\xBB\xBF[KJV]\n", "Not a SWORD module configuration"},
      {"root:x:0:0:root:/root:/bin/bash\n[KJV]\n", "Not a SWORD module configuration"},
      {"[KJV]\nnot a key line\n", "Invalid configuration line: not a key line"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_error(row.text), row.message);
  }
}

TEST(ConfigParse, ReadsKeysValuesAndContinuations) {
  // The comment inside the continuation is skipped before anything is joined. "First part " keeps
  // the space before its backslash while "  second part" is trimmed, so that one space separates
  // the halves. "Link" splits at its first "=" only.
  const auto config = Config::parse(
      "ModDrv = zText\r\n"
      "[KJV]\n"
      "; comment\n"
      "About=First part \\\n"
      "# a comment inside the continuation\n"
      "  second part\n"
      "Feature=GreekDef\n"
      "Feature=DailyDevotion\n"
      "Link = a=b=c\n"
      "=empty key\n"
      "Empty=\n",
      "/library");
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->name, "KJV");
  EXPECT_EQ(config->library_root, "/library");
  EXPECT_EQ(config->get("ModDrv"), "zText");
  EXPECT_EQ(config->get("About"), "First part second part");
  EXPECT_EQ(config->fields.at("Feature"),
            (std::vector<std::string>{"GreekDef", "DailyDevotion"}));
  EXPECT_EQ(config->get("Feature"), "DailyDevotion");
  EXPECT_EQ(config->get("Link"), "a=b=c");
  EXPECT_EQ(config->get(""), "empty key");
  EXPECT_EQ(config->get("Empty"), "");
  // A key with an empty value and an absent key look the same to get, so both take the fallback.
  EXPECT_EQ(config->value("Empty", "fallback"), "fallback");
  EXPECT_EQ(config->value("Absent", "fallback"), "fallback");
  EXPECT_EQ(config->value("ModDrv", "fallback"), "zText");
  EXPECT_EQ(config->get("moddrv"), "");  // keys are case-sensitive
}

TEST(ConfigParse, EmptyHeaderAllowsANamedOne) {
  // A second header is refused only when a name is already set; "[]" leaves the name empty, so
  // "[Named]" may still set it.
  const auto config = Config::parse("[]\n[Named]\n", "/library");
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->name, "Named");
  const auto spaced = Config::parse("[ spaced name ]\n", "/library");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->name, " spaced name ");
}

TEST(ConfigLoad, DecodesEveryEncoding) {
  struct Row {
    std::string_view label;
    std::string bytes;
    std::string_view about;
  };
  std::string utf16le("\xFF\xFE", 2);
  std::string utf16be("\xFE\xFF", 2);
  // "[M]\nAbout=é€" in UTF-16, with an unpaired surrogate at the end.
  const std::u16string text = u"[M]\nAbout=\u00E9\u20AC";
  // Units are split by shifting, so the bytes do not depend on the host's byte order: U+20AC
  // becomes AC 20 in the first string and 20 AC in the second.
  for (const char16_t unit : text) {
    utf16le += static_cast<char>(unit & 0xFF);
    utf16le += static_cast<char>(unit >> 8);
    utf16be += static_cast<char>(unit >> 8);
    utf16be += static_cast<char>(unit & 0xFF);
  }
  // The length is needed because the first byte is zero, which would otherwise end the string. The
  // two bytes form the unit D800, a high surrogate with no partner.
  std::string broken = utf16le + std::string("\x00\xD8", 2);
  // Valid UTF-8 is tried first, then a mark, then Windows-1252, so the bad byte in the last row
  // leads to decoding by the mark. Its literal is split because "b" would be read as another digit
  // of the hex escape.
  const std::vector<Row> rows{
      {"UTF-8", "[M]\nAbout=\xC3\xA9\xE2\x82\xAC\n", "\u00E9\u20AC"},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[M]\nAbout=caf\xC3\xA9\n",
       "caf\u00E9"},
      {"UTF-16LE", utf16le, "\u00E9\u20AC"},
      {"UTF-16BE", utf16be, "\u00E9\u20AC"},
      {"UTF-16LE, unpaired surrogate", broken, "\u00E9\u20AC\uFFFD"},
      {"Windows-1252", "[M]\nAbout=\x93quoted\x94 caf\xE9\n",
       "\u201Cquoted\u201D caf\u00E9"},
      {"marked UTF-8 with a bad byte",
       "\xEF\xBB\xBF[M]\nAbout=a\xFF"
       "b\n",
       "a\uFFFDb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    const auto path = dir.path() / "mods.d" / "m.conf";
    write_file(path, row.bytes);
    const auto config = Config::load(path);
    ASSERT_TRUE(config) << config.error().text();
    EXPECT_EQ(config->name, "M");
    EXPECT_EQ(config->get("About"), row.about);
    // The root comes from the resolved path, so the expected folder is resolved as well, in case
    // the temporary folder is itself reached through a link.
    EXPECT_EQ(config->library_root, std::filesystem::canonical(dir.path()));
  }
}

TEST(ConfigLoad, ReportsAMissingFileWithThePathAsGiven) {
  TempDir dir;
  const std::string path = (dir.path() / "mods.d" / "absent.conf").native();
  const auto config = Config::load(path);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().text(), path + ": No such file or directory (os error 2)");
}

// A library with one module whose data folder exists.
struct Library {
  TempDir dir;
  Library() {
    std::filesystem::create_directories(dir.path() / "modules" / "texts" / "kjv");
  }
  // Takes any configuration line, not just a DataPath one, and passes a loading failure on
  // unchanged.
  Result<std::filesystem::path> data_path(std::string_view data_path_line) {
    const auto path = dir.path() / "mods.d" / "kjv.conf";
    write_file(path, fmt::format("[KJV]\n{}\n", data_path_line));
    auto config = Config::load(path);
    if (!config) return std::unexpected(config.error());
    return config->data_path();
  }
};

TEST(ConfigDataPath, StaysInsideTheLibrary) {
  struct Row {
    std::string_view line;
    std::string_view message;  // empty: accepted
  };
  // "dict" does not exist, so its folder kjv is resolved instead; under "absent" that folder is
  // missing too and resolving it fails. Rows with ".." are refused from the text alone, before the
  // disk is looked at.
  const std::vector<Row> rows{
      {"DataPath=./modules/texts/kjv/", ""},
      {"DataPath=modules/texts/kjv", ""},
      {"DataPath=./modules/texts/kjv/dict", ""},  // a file-name prefix
      {"DataPath=./modules/./texts/kjv/", ""},
      {"DataPath=", "Module DataPath must stay inside its library"},
      {"About=no data path", "Module DataPath must stay inside its library"},
      {"DataPath=/etc/", "Module DataPath must stay inside its library"},
      {"DataPath=./modules/../../etc/", "Module DataPath must stay inside its library"},
      {"DataPath=..", "Module DataPath must stay inside its library"},
      {"DataPath=./modules/texts/absent/dict", "No such file or directory (os error 2)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Library library;
    const auto path = library.data_path(row.line);
    if (row.message.empty()) {
      ASSERT_TRUE(path) << path.error().text();
      // Comparing native strings shows that the path comes back as joined: the "./" and the
      // trailing slash of the value are kept.
      const std::string value(row.line.substr(row.line.find('=') + 1));
      EXPECT_EQ(path->native(),
                (std::filesystem::canonical(library.dir.path()) / value).native());
    } else {
      ASSERT_FALSE(path);
      // A failure of the system names the path it was about.
      EXPECT_TRUE(path.error().text().ends_with(row.message)) << path.error().text();
    }
  }
}

TEST(ConfigDataPath, RefusesAFolderThatEscapesThroughALink) {
  Library library;
  TempDir outside;
  // The value holds no "..", so only resolving the link reveals the escape.
  std::filesystem::create_symlink(outside.path(),
                                  library.dir.path() / "modules" / "escape");
  const auto folder = library.data_path("DataPath=./modules/escape/");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "Module data escapes library through a symbolic link");
  // Nothing named "dict" exists behind the link, so this goes through the parent folder, which is
  // the link itself.
  const auto prefix = library.data_path("DataPath=./modules/escape/dict");
  ASSERT_FALSE(prefix);
  EXPECT_EQ(prefix.error().text(), "Module data escapes library through a symbolic link");
}

}  // namespace
}  // namespace orvane_sword::conf
