/*
 * Tests the reading of CrossWire module configurations at two levels. The first tests feed
 * configuration text straight to the parser and the book filter, and check what is kept, its kind
 * and its fields. The later ones pack entries into a compressed tar in memory and check order,
 * duplicates, size limits and error sentences. The conf helper supplies text that is kept as a
 * Bible by default, so a test adds only the lines it is about.
 */
#include "book_downloads/catalog/crosswire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_downloads/catalog/testing_internal.h"

namespace {

using book_downloads::catalog::crosswire;
using book_downloads::catalog::crosswire_book;
using book_downloads::catalog::read_configuration;
using book_downloads::catalog::testing::tar_gz;
using book_downloads::catalog::testing::TarEntry;

constexpr std::string_view origin = "https://crosswire.test";

// The fixed lines finish with a line end, so rest starts on a line of its own. A key repeated in
// rest replaces the default, since the last value counts.
std::string conf(std::string_view name, std::string_view rest = "") {
  return "[" + std::string(name) +
         "]\nModDrv=zText\nDistributionLicense=Public Domain\nDescription=D\n" +
         std::string(rest);
}

// Whether the configuration is kept, and as what kind.
std::string kind_of(const std::string& text) {
  const auto book = crosswire_book(read_configuration(text), origin);
  return book ? book->kind : "(left out)";
}

TEST(CrosswireConf, DecidesWhatIsKept) {
  // A row without DistributionLicense is refused because the missing value reads as empty text,
  // which is no accepted licence. zText4 and zCom4 are refused although RawCom4 is accepted, so a
  // trailing 4 must not be stripped as a general rule. "Feature = GreekDef" yields a dictionary
  // because lines are compared whole, inner spaces included.
  const std::pair<std::string, std::string> cases[] = {
      {conf("KJV"), "bible"},
      {conf("KJV", "CipherKey=\n"), "(left out)"},
      {conf("KJV", "CipherKey=abc\n"), "(left out)"},
      {"ModDrv=zText\nDistributionLicense=Public Domain\n", "(left out)"},
      {conf("K.JV"), "(left out)"},
      {"[KJV]\nModDrv=zText\n", "(left out)"},  // no licence
      {"[KJV]\nModDrv=zText\nDistributionLicense=GPL\n", "(left out)"},
      {"[KJV]\nModDrv=zText\nDistributionLicense=Copyrighted; Permission to distribute "
       "granted to CROSSWIRE\n",
       "bible"},
      {"[KJV]\nDistributionLicense=Public Domain\n", "(left out)"},
      {"[A]\nModDrv=RawCom4\nDistributionLicense=Public Domain\n", "commentary"},
      {"[A]\nModDrv=zText4\nDistributionLicense=Public Domain\n", "(left out)"},
      {"[A]\nModDrv=zCom4\nDistributionLicense=Public Domain\n", "(left out)"},
      {"[A]\nModDrv=RawGenBook\nDistributionLicense=Public Domain\n", "(left out)"},
      {"[A]\nModDrv=RawLD\nFeature=GreekDef\nFeature=Images\nDistributionLicense=Public "
       "Domain\n",
       "lexicon"},
      {"[A]\nModDrv=zLD\nFeature = GreekDef\nDistributionLicense=Public Domain\n",
       "dictionary"},
      {"[A]\r\n  ModDrv=rawld4  \r\n\tFeature=HebrewDef\r\nDistributionLicense=Public "
       "Domain\r\n",
       "lexicon"},
      // The last name line counts; a repeated key keeps its last value.
      {"[a b]\n[B]\nModDrv=GenBook\nModDrv=RawCom\nDistributionLicense=Public Domain\n",
       "commentary"},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(kind_of(text), kind) << text;
}

TEST(CrosswireConf, BuildsTheBook) {
  const auto book = crosswire_book(
      read_configuration(conf("Eng_KJV",
                              "Lang=en\nDirection=RtoL\nInstallSize=+1024\n"
                              "SHA256=" +
                                  std::string(64, 'A') + "\nVersion=2.9\n")),
      origin);
  ASSERT_TRUE(book);
  EXPECT_EQ(book->id, "crosswire-eng-kjv");
  EXPECT_EQ(book->source_id, "Eng_KJV");
  EXPECT_EQ(book->url,
            "https://crosswire.test/ftpmirror/pub/sword/packages/rawzip/Eng_KJV.zip");
  EXPECT_EQ(book->name, "D");
  EXPECT_EQ(book->language, "en");
  EXPECT_EQ(book->direction, "rtl");
  EXPECT_EQ(book->source, "CrossWire");
  EXPECT_EQ(book->licence, "Public Domain");
  EXPECT_EQ(book->size, 1024u);
  EXPECT_EQ(book->size_note, "Installed size reported by source");
  // The checksum is given in capitals and kept in lower case.
  EXPECT_EQ(book->checksum, std::string(64, 'a'));
  EXPECT_EQ(book->version, "2.9");

  // The last two rows stand on either side of the largest 64-bit number. "InstallSize= 5" gives no
  // size because the value after "=" is not trimmed and so begins with a space.
  const std::pair<std::string, std::optional<std::uint64_t>> sizes[] = {
      {"InstallSize=1,024\n", std::nullopt},
      {"InstallSize=\n", std::nullopt},
      {"InstallSize= 5\n", std::nullopt},
      {"InstallSize=18446744073709551616\n", std::nullopt},
      {"InstallSize=18446744073709551615\n", 18446744073709551615ull},
  };
  for (const auto& [line, size] : sizes) {
    EXPECT_EQ(crosswire_book(read_configuration(conf("A", line)), origin)->size, size)
        << line;
  }
  // Only the exact spelling "RtoL" means right to left; other text, even the same letters in
  // another case, falls back to "ltr".
  for (const std::string direction : {"rtol", "RTL", "x"}) {
    EXPECT_EQ(
        crosswire_book(read_configuration(conf("A", "Direction=" + direction)), origin)
            ->direction,
        "ltr");
  }
  // A checksum that is not 64 hexadecimal digits counts as none.
  for (const std::string& sum :
       std::vector<std::string>{"", "abc", std::string(63, 'a') + "g"}) {
    EXPECT_FALSE(
        crosswire_book(read_configuration(conf("A", "SHA256=" + sum + "\n")), origin)
            ->checksum)
        << sum;
  }
  // The text has no final line end, so its last line must still be read for the licence to count.
  const auto bare = crosswire_book(
      read_configuration("[A]\nModDrv=zText\nDistributionLicense=Public Domain"), origin);
  EXPECT_EQ(bare->name, "");
  EXPECT_EQ(bare->version, "");
  EXPECT_FALSE(bare->size);
}

TEST(CrosswireList, ReadsTheArchiveInOrder) {
  // Six entries give two books: the directory ('5') and the symbolic link ('2') are not regular
  // files, "Gamma" is locked, and "BETA" repeats the id of "Beta". The expected order is that of
  // the archive, not the alphabet.
  const auto books = crosswire(tar_gz({{"mods.d/", "", '5'},
                                       {"mods.d/b.conf", conf("Beta")},
                                       {"link", "", '2'},
                                       {"x/a.conf", conf("alpha")},
                                       {"locked.conf", conf("Gamma", "CipherKey=x\n")},
                                       {"again.conf", conf("BETA")}}),
                               origin);
  ASSERT_TRUE(books) << books.error().text();
  ASSERT_EQ(books->size(), 2u);
  EXPECT_EQ((*books)[0].source_id, "Beta");
  EXPECT_EQ((*books)[1].source_id, "alpha");
}

TEST(CrosswireList, AppliesTheLimits) {
  const std::string sentence_big = "The CrossWire list has changed: oversized entry";
  const std::string sentence_total = "The CrossWire list is too large";
  const std::string ok = "";
  const std::string a(1'000'000, 'x');
  // The first file is filled up to exactly 1,000,000 bytes: the default lines plus a tail of "x"
  // that forms one line without "=" and so changes no key. The second file is one byte longer.
  const std::pair<std::vector<TarEntry>, std::string> cases[] = {
      {{{"a.conf", conf("A") + a.substr(conf("A").size())}}, ok},
      {{{"a.conf", conf("A") + a.substr(conf("A").size()) + "x"}}, sentence_big},
      // The limit comes before the type: an oversized file that is no
      // configuration fails too.
      {{{"d/x.png", a + "x"}, {"a.conf", conf("A")}}, sentence_big},
  };
  for (const auto& [entries, sentence] : cases) {
    const auto books = crosswire(tar_gz(entries), origin);
    if (sentence.empty()) {
      EXPECT_TRUE(books) << books.error().text();
    } else {
      ASSERT_FALSE(books);
      EXPECT_EQ(books.error().text(), sentence);
    }
  }
  // Twenty entries of 1,000,000 bytes pass; a byte more anywhere fails.
  std::vector<TarEntry> twenty;
  // The padding of this entry is spaces, which trimming removes, and it is the one book of the
  // archive. The other nineteen hold no module name and are left out, yet they count towards the
  // total.
  twenty.push_back(
      {"a.conf", conf("A") + std::string(1'000'000 - conf("A").size(), ' ')});
  for (int i = 1; i < 20; ++i) twenty.push_back({"f" + std::to_string(i), a});
  EXPECT_TRUE(crosswire(tar_gz(twenty), origin));
  // The twenty-first entry brings the total to 20,000,001 bytes, just over the limit.
  twenty.push_back({"one", "x"});
  const auto over = crosswire(tar_gz(twenty), origin);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), sentence_total);
}

TEST(CrosswireList, Failures) {
  const std::string none =
      "CrossWire changed its list, or no supported free books were found";
  const std::pair<std::string, std::string> cases[] = {
      {tar_gz({{"a.conf", "[A]\nModDrv=zCom4\nDistributionLicense=Public Domain\n"}}),
       none},
      {tar_gz({}), none},
      {tar_gz({{"a.conf", "[A]\n\xff\n"}}),
       "The CrossWire configuration a.conf is not UTF-8 text"},
  };
  for (const auto& [bytes, sentence] : cases) {
    const auto books = crosswire(bytes, origin);
    ASSERT_FALSE(books);
    EXPECT_EQ(books.error().text(), sentence);
  }
  // The sentence for damaged data comes from the archive library, so this case and the cut archive
  // below check only that the reading fails.
  EXPECT_FALSE(crosswire("not gzip at all", origin));
  std::string cut = tar_gz({{"a.conf", conf("A") + std::string(5000, 'y')}});
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(crosswire(cut, origin));
}

}  // namespace
