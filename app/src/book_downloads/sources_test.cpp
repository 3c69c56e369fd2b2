// The four outside sources end to end on the stand-in: each list, each
// installation, and the installed book read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "book_downloads/catalog/testing_internal.h"
#include "book_downloads/convert/testing_internal.h"
#include "book_downloads/downloads.h"
#include "book_downloads/testing_internal.h"
#include "file/testing_internal.h"
#include "http/testing_internal.h"
#include "module/reader.h"

namespace {

using namespace book_downloads;
namespace fs = std::filesystem;
using convert::testing::read_whole;
using convert::testing::sword_entries;
using convert::testing::sword_root;
using convert::testing::write_zip;
using convert::testing::ZipEntry;

// The USFM files under this folder supply both the zip entries and the checksums of the eBible
// test, so the two agree whatever the files contain.
const fs::path web_files = fs::path(ORVANE_IMPORT_FILES) / "bibledit-demo";

class Sources : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = file::testing::fresh_folder("orvane-sources", file::testing::test_name());
    fs::create_directories(base_ / "stand-in");
    fs::create_directories(base_ / "served");
    stand_in_.emplace(base_ / "stand-in");
    downloads_.emplace(base_ / "modules", ORVANE_SWORD_PROGRAM, stand_in_->endpoints());
    // The hook answers a path inside the test's own folder, so code that asks for the downloads
    // folder is kept away from the user's real one.
    hooks_.downloads_folder = [this]() -> Result<fs::path> {
      return base_ / "Downloads";
    };
    hooks_.announce = [] {};
  }
  // Taken down in the reverse order of SetUp, and the folder goes last because both objects were
  // given paths inside it.
  void TearDown() override {
    downloads_.reset();
    stand_in_.reset();
    fs::remove_all(base_);
  }
  Result<Json> act(std::string_view action, std::string_view id) {
    return book_download_action(*downloads_, action, id, hooks_);
  }
  // A route answering `path` on `host` with the file holding `bytes`.
  void route(const std::string& host, const std::string& path, const std::string& bytes) {
    // The number of routes so far names the file: the first route gets "0", the second "1". Two
    // routes therefore never share a body file, even for the same address.
    const fs::path file = base_ / "served" / std::to_string(routes_.size());
    std::ofstream(file, std::ios::binary) << bytes;
    routes_.push_back({{"host", host}, {"path", path}, {"body_file", file.string()}});
  }
  void serve() { stand_in_->serve({{"routes", routes_}}); }

  // Installs `id` and answers the installed module's metadata.
  module::Metadata install(const std::string& id) {
    // A failed install is recorded and answered with empty metadata, so the test runs on and the
    // caller's own comparisons fail as well. The error text is read only when the expectation
    // fails.
    const auto answer = act("install", id);
    EXPECT_TRUE(answer) << id << ": " << answer.error().text();
    if (!answer) return {};
    const auto reader = module::ModuleReader::open((*answer)["path"].get<std::string>());
    EXPECT_TRUE(reader) << reader.error().text();
    return reader ? reader->metadata() : module::Metadata{};
  }
  // Keeps the order of the answer, so a caller can check the order of a list as well as its
  // members.
  std::vector<std::string> ids(const Json& books) {
    std::vector<std::string> all;
    for (const Json& book : books) all.push_back(book["id"].get<std::string>());
    return all;
  }

  fs::path base_;
  std::optional<http::testing::StandIn> stand_in_;
  std::optional<Downloads> downloads_;
  ShellHooks hooks_;
  // Starts as an empty array, so the count that names the body files begins at 0.
  Json routes_ = Json::array();
};

// The catalogue exercises the CSV reading: a byte order mark, a comma and doubled quotes inside a
// quoted field, a line break inside another, and "True" beside "TRUE". The second row is
// downloadable but not redistributable, and must not be listed.
TEST_F(Sources, EbibleListsAndInstallsTheWorldEnglishBible) {
  route("ebible.test", "/Scriptures/translations.csv",
        "\xEF\xBB\xBF"
        "Redistributable,title,translationId,Copyright,languageCode,downloadable,"
        "UpdateDate\n"
        "True,\"World English Bible, \"\"WEB\"\"\",eng-web,\"Public domain\nno notice\","
        "eng,TRUE,2024-05-01\n"
        "False,Locked,eng-x,\"(c)\",eng,true,\n");
  std::vector<ZipEntry> entries;
  std::string sums = "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n";
  for (const std::string name :
       {"02-GENeng-web.usfm", "09-RUTeng-web.usfm", "73-JHNeng-web.usfm"}) {
    // The entry's bytes and its checksum line come from the same file. A line is the digest, two
    // spaces and the name.
    entries.emplace_back(name, read_whole(web_files / name), true);
    sums += book_downloads::testing::sha256_of(web_files / name) + "  " + name + "\n";
  }
  sums += "-----BEGIN PGP SIGNATURE-----\n\nxyz\n-----END PGP SIGNATURE-----\n";
  // Added after the loop, when the list holds a line for each of the three books.
  entries.emplace_back("signature.txt.asc", sums);
  route("ebible.test", "/Scriptures/eng-web_usfm.zip",
        convert::testing::zip_bytes(entries));
  serve();

  const auto listed = act("list", "eBible");
  ASSERT_TRUE(listed) << listed.error().text();
  // Stops the test here if the list differs, because the next line reads its first element.
  ASSERT_EQ(ids(*listed), std::vector<std::string>{"ebible-eng-web"});
  EXPECT_EQ((*listed)[0]["name"], "World English Bible, \"WEB\"");
  const module::Metadata metadata = install("ebible-eng-web");
  EXPECT_EQ(metadata.kind, "bible");
  EXPECT_EQ(metadata.short_name, "eng-web");
  EXPECT_TRUE(metadata.licence.starts_with("Public domain\nno notice\neBible catalogue"));
  // The address is built from the translationId "eng-web" and the edition is the row's UpdateDate.
  // Only the start is compared; the text after the edition is left open.
  EXPECT_TRUE(metadata.source.starts_with(
      "eBible; https://ebible.test/Scriptures/eng-web_usfm.zip; edition 2024-05-01;"));
}

TEST_F(Sources, CrosswireListsAndInstallsWhatItCanConvert) {
  std::vector<catalog::testing::TarEntry> confs;
  // The real configuration files go in under the "mods.d/" prefix. A directory iterator promises
  // no order, so nothing below may depend on the order of the archive.
  for (const auto& entry : fs::directory_iterator(sword_root / "mods.d")) {
    confs.push_back(
        {"mods.d/" + entry.path().filename().string(), read_whole(entry.path())});
  }
  // Crafted: a locked module and one under a licence that may not be
  // passed on.
  confs.push_back(
      {"mods.d/locked.conf",
       "[Locked]\nModDrv=zText\nCipherKey=\nDistributionLicense=Public Domain\n"});
  // Both crafted modules name the driver zText. Locked is in the public domain but has a CipherKey
  // line, though an empty one; Gpl has no such line but another licence. Neither may appear in the
  // list.
  confs.push_back({"mods.d/gpl.conf", "[Gpl]\nModDrv=zText\nDistributionLicense=GPL\n"});
  route("crosswire.test", "/ftpmirror/pub/sword/raw/mods.d.tar.gz",
        catalog::testing::tar_gz(confs));
  // Only these three get a package, since only they are installed below; the other listed books
  // are known from their configuration alone.
  for (const std::string name : {"engKJV2006eb", "spaRV1909eb", "engWEB2015eb"}) {
    route("crosswire.test", "/ftpmirror/pub/sword/packages/rawzip/" + name + ".zip",
          convert::testing::zip_bytes(sword_entries(name + ".conf")));
  }
  serve();

  const auto listed = act("list", "CrossWire");
  ASSERT_TRUE(listed) << listed.error().text();
  std::vector<std::string> got = ids(*listed);
  // Sorted so that the comparison is about which books are listed, not about their order.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got,
            (std::vector<std::string>{
                "crosswire-engkjv2006eb", "crosswire-engweb2015eb", "crosswire-nave",
                "crosswire-scofield", "crosswire-sparv1909eb", "crosswire-strongsgreek",
                "crosswire-strongshebrew"}));  // not MHCC or TDavid (zCom4)

  const module::Metadata kjv = install("crosswire-engkjv2006eb");
  EXPECT_EQ(kjv.kind, "bible");
  EXPECT_EQ(kjv.id, "crosswire-engkjv2006eb");
  EXPECT_TRUE(kjv.licence.starts_with("Public Domain\n"));
  EXPECT_EQ(install("crosswire-sparv1909eb").id, "crosswire-sparv1909eb");

  // Calls act directly because a failure is expected here, and the install helper would record it
  // as an error. The book is in the list above all the same: that it cannot be converted shows
  // only at installation.
  const auto web = act("install", "crosswire-engweb2015eb");
  ASSERT_FALSE(web);
  EXPECT_EQ(web.error().text(),
            "CrossWire could not convert this book; its format may not be supported");
}

TEST_F(Sources, SefariaListsEditionsAndInstallsThemWithLinks) {
  // The titles sit in nested categories. Zohar, filed under Kabbalah, is absent from the expected
  // list, which is in alphabetical order and not in the order given here.
  route("sefaria.test", "/api/index", R"([
    {"category": "Tanakh", "contents": [{"title": "Genesis", "categories": ["Tanakh"]},
      {"title": "Song of Songs", "categories": ["Tanakh"]}]},
    {"category": "Commentary", "contents": [{"title": "Rashi on Genesis", "categories": ["Tanakh", "Rishonim on Tanakh"]}]},
    {"category": "Talmud", "contents": [{"title": "Berakhot", "categories": ["Talmud", "Bavli"]}]},
    {"title": "Zohar", "categories": ["Kabbalah"]}
  ])");
  const auto editions = [](const std::string& version) {
    return Json::array(
               {{{"versionTitle", version}, {"language", "en"}, {"license", "CC0"}},
                {{"versionTitle", "Locked"},
                 {"language", "en"},
                 {"license", "Copyright"}}})
        .dump();
  };
  const auto edition = [](const std::string& title, Json text, Json categories) {
    return Json{{"title", title},   {"versionTitle", "V"},      {"language", "en"},
                {"license", "CC0"}, {"categories", categories}, {"text", text}}
        .dump();
  };
  // Song of Songs gets an edition list but no download, because the test only asks for its
  // editions.
  for (const std::string title :
       {"Genesis", "Song%20of%20Songs", "Rashi%20on%20Genesis", "Berakhot"}) {
    route("sefaria.test", "/api/texts/versions/" + title, editions("V"));
  }
  route("sefaria.test", "/download/version/Genesis%20-%20en%20-%20V.json",
        edition("Genesis", {{"In the beginning", "And the earth"}}, {"Tanakh"}));
  route("sefaria.test", "/download/version/Rashi%20on%20Genesis%20-%20en%20-%20V.json",
        edition("Rashi on Genesis", {{{"a comment", "another"}}}, {"Tanakh"}));
  route("sefaria.test", "/api/links/Rashi%20on%20Genesis?with_text=0&category=Tanakh",
        "[]");
  // Talmud pages are counted by position: the two empty arrays stand for 1a and 1b, and the third
  // is 2a. Its first segment therefore gets the key "Berakhot 2a:1" checked below.
  route("sefaria.test", "/download/version/Berakhot%20-%20en%20-%20V.json",
        edition("Berakhot",
                Json::array({Json::array(), Json::array(), {"first", "second"}}),
                {"Talmud", "Bavli"}));
  // Kept in a variable because the digest of these exact bytes is expected in the source text
  // later.
  const std::string links = R"([{"anchorRef": "Berakhot 2a", "ref": "Genesis 1:1"}])";
  route("sefaria.test", "/api/links/Berakhot?with_text=0&category=Tanakh", links);
  serve();

  const auto titles = act("list", "Sefaria");
  ASSERT_TRUE(titles) << titles.error().text();
  EXPECT_EQ(ids(*titles),
            (std::vector<std::string>{"sefaria-title-berakhot", "sefaria-title-genesis",
                                      "sefaria-title-rashi-on-genesis",
                                      "sefaria-title-song-of-songs"}));
  const auto song = act("editions", "sefaria-title-song-of-songs");
  ASSERT_TRUE(song) << song.error().text();
  const auto requested = stand_in_->requested();
  // The spaces of the title must be sent as %20.
  EXPECT_NE(std::find(requested.begin(), requested.end(),
                      "sefaria.test/api/texts/versions/Song%20of%20Songs"),
            requested.end());

  for (const std::string title : {"genesis", "rashi-on-genesis", "berakhot"}) {
    const auto found = act("editions", "sefaria-title-" + title);
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_EQ(found->size(), 1u);  // the locked edition is left out
    // Installing takes two steps: the title's id only leads to its editions, and the id to install
    // comes from that answer.
    const module::Metadata metadata = install((*found)[0]["id"].get<std::string>());
    if (title == "genesis") {
      EXPECT_EQ(metadata.kind, "bible");
    }
    if (title == "rashi-on-genesis") {
      EXPECT_EQ(metadata.kind, "commentary");
    }
    if (title == "berakhot") {
      EXPECT_EQ(metadata.kind, "topics");
      // The source must end with the SHA-256 of the link list exactly as it was served.
      EXPECT_TRUE(metadata.source.ends_with("; links sha256=" + [&] {
        auto digest = Sha256::start().value();
        digest.update(links);
        return digest.finish().value();
      }()));
      const auto answer = (*found)[0]["id"].get<std::string>();
      auto reader =
          module::ModuleReader::open(base_ / "modules/topics" / (answer + ".topics"))
              .value();
      // Sorted by sort_key, so the first row is the first segment of the page.
      auto rows = reader.connection()
                      .prepare("SELECT key, markup FROM entries ORDER BY sort_key")
                      .value();
      ASSERT_TRUE(rows.step().value());
      EXPECT_EQ(rows.text(0).value(), "Berakhot 2a:1");
      // The link names the whole page 2a and is attached to its first segment. "Genesis 1:1" stays
      // as the visible text, while the target uses the book code GEN.
      EXPECT_EQ(rows.text(1).value(), "first <ref target=\"GEN 1:1\">Genesis 1:1</ref>");
    }
  }
}

}  // namespace
