/*
 * Checks the Sefaria readers on small JSON texts written in place, with no network or files. The
 * helpers for book codes and url segments come first, then the index reader with its labels, order
 * and failures, then the editions reader. For the last, the title helper builds the heading that
 * sefaria_titles would otherwise supply, so each stage is tested by itself.
 */
#include "book_downloads/catalog/sefaria.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace book_downloads;
using catalog::canonical_title;
using catalog::path_segment;
using catalog::sefaria_titles;
using catalog::sefaria_versions;

TEST(CanonicalTitle, ReadsRomanNumbers) {
  // "I" and "II" are turned into digits before the lookup, but "III" is not, so "III John" has no
  // code. The commentary's title names a Bible book without being one, and must give none.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Genesis", "GEN"},
      {"I Samuel", "1SA"},
      {"II Kings", "2KI"},
      {"Song of Songs", "SNG"},
      {"III John", std::nullopt},
      {"Pirkei Avot", std::nullopt},
      {"Rashi on Genesis", std::nullopt},
  };
  for (const auto& [title, code] : cases)
    EXPECT_EQ(canonical_title(title), code) << title;
}

TEST(PathSegment, EncodesThePathSetAndSlashes) {
  EXPECT_EQ(path_segment("Song of Songs"), "Song%20of%20Songs");
  // "%" is encoded as well, so a title that contains "%20" would not be read back as a space.
  EXPECT_EQ(path_segment("a/b%c\\d?e#f\"<>`{}"),
            "a%2Fb%25c%5Cd%3Fe%23f%22%3C%3E%60%7B%7D");
  // The first letter is two UTF-8 bytes, each written by itself, followed by two control
  // characters. The punctuation after them is outside the encoded set and stays as it is.
  EXPECT_EQ(path_segment("\u05d0\x7f\x01~!$&'()*+,;=:@[]^|"),
            "%D7%90%7F%01~!$&'()*+,;=:@[]^|");
}

TEST(SefariaTitles, KeepsAndLabelsWorks) {
  // "Not kept" matches no rule, yet its contents are still searched. "Zohar" gives its categories
  // as text instead of an array, so they do not count and it is dropped. The last two entries
  // reach their works through nested arrays and through contents that are a single object.
  const std::string index = R"([
    {"category": "Tanakh", "contents": [
      {"title": "Genesis", "categories": ["Tanakh", "Torah"]},
      {"title": "Song of Songs", "categories": ["Tanakh"]}]},
    {"title": "Not kept", "contents": [
      {"title": "Berakhot", "categories": ["Talmud", "Midrash"]},
      {"title": "Bereshit Rabbah", "categories": ["Midrash"]},
      {"title": "Rashi on Genesis", "categories": ["Targum"]},
      {"title": "Onkelos Genesis", "categories": ["Targum", 7]},
      {"title": "Rashi on Exodus"},
      {"title": "Zohar", "categories": "Talmud"}]},
    [[{"title": "Genesis!", "categories": []}]],
    {"contents": {"title": "Ruth"}}
  ])";
  const auto books = sefaria_titles(index);
  ASSERT_TRUE(books) << books.error().text();
  std::vector<std::pair<std::string, std::string>> titles;
  for (const Book& book : *books) titles.emplace_back(book.id, book.kind);
  // Sorted by id; "Genesis!" has the id of Genesis, met later.
  EXPECT_EQ(titles, (std::vector<std::pair<std::string, std::string>>{
                        {"sefaria-title-berakhot", "Talmud"},
                        {"sefaria-title-bereshit-rabbah", "Midrash"},
                        {"sefaria-title-genesis", "Tanakh"},
                        {"sefaria-title-onkelos-genesis", "Targum"},
                        {"sefaria-title-rashi-on-exodus", "Rashi"},
                        {"sefaria-title-rashi-on-genesis", "Rashi"},
                        {"sefaria-title-ruth", "Tanakh"},
                        {"sefaria-title-song-of-songs", "Tanakh"},
                    }));
  // The name has no exclamation mark, which shows that of the two works with this id the one met
  // first was kept.
  const Book& genesis = (*books)[2];
  EXPECT_EQ(genesis.name, "Genesis");
  EXPECT_EQ(genesis.source_id, "Genesis");
  EXPECT_EQ(genesis.language, "Choose an edition");
  EXPECT_EQ(genesis.licence, "Choose an edition to check its licence");
  EXPECT_EQ(genesis.url, "");
  EXPECT_EQ(genesis.source, "Sefaria");
}

TEST(SefariaTitles, Failures) {
  // A list that is not an array and one from which nothing is kept give the same sentence. The 200
  // nested brackets are well-formed JSON and fail for their depth alone.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "Sefaria changed its book list"},
      {"[]", "Sefaria changed its book list"},
      {R"([{"title": "Zohar"}])", "Sefaria changed its book list"},
      {std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
  };
  for (const auto& [index, sentence] : cases) {
    const auto books = sefaria_titles(index);
    ASSERT_FALSE(books) << index;
    EXPECT_EQ(books.error().text(), sentence);
  }
  // Text that ends too early fails with the JSON reader's wording, which is not fixed here.
  EXPECT_FALSE(sefaria_titles("[{"));
  // A key given twice keeps its last value.
  EXPECT_EQ(sefaria_titles(R"([{"title": "x", "title": "Ruth"}])").value().at(0).name,
            "Ruth");
}

// Name and source_id are the same, as in a heading made from the index. The id can be a constant
// because each edition gets a new one.
Book title(std::string name, std::string kind) {
  Book book;
  book.id = "sefaria-title-x";
  book.name = name;
  book.source_id = name;
  book.kind = kind;
  book.source = "Sefaria";
  book.size_note = "Size not supplied by source";
  return book;
}

TEST(SefariaVersions, BuildsFreeEditions) {
  // The second edition is not free and has no versionTitle; it must be passed over without the
  // "Missing edition title" failure, which leaves three books. The fourth gives its actualLanguage
  // as a number, so "he" is used instead.
  const std::string document = R"([
    {"license": "CC-BY", "versionTitle": "The Contemporary Torah", "language": "en",
     "actualLanguage": "he"},
    {"license": "Copyright", "language": "en"},
    {"license": "Public Domain", "versionTitle": "Tanach with Nikkud", "language": "he",
     "actualLanguage": "yi"},
    {"license": "CC0", "versionTitle": "Tanach with Nikkud!", "language": "he",
     "actualLanguage": 5}
  ])";
  const auto books = sefaria_versions(title("Song of Songs", "Tanakh"), document,
                                      "https://sefaria.test");
  ASSERT_TRUE(books) << books.error().text();
  ASSERT_EQ(books->size(), 3u);
  const Book& first = (*books)[0];
  EXPECT_TRUE(first.id.starts_with("sefaria-song-of-songs-en-the-contemporary-torah-"));
  // The digest is checked by its length of 12, not its value.
  EXPECT_EQ(first.id.size(),
            std::string("sefaria-song-of-songs-en-the-contemporary-torah-").size() + 12);
  EXPECT_EQ(first.name, "Song of Songs \u2014 The Contemporary Torah");
  EXPECT_EQ(first.language, "he");
  // Still left to right although the language shown is "he": the direction comes from "language",
  // which is "en".
  EXPECT_EQ(first.direction, "ltr");
  EXPECT_EQ(first.licence, "CC-BY");
  EXPECT_EQ(first.version, "The Contemporary Torah");
  EXPECT_EQ(first.kind, "Tanakh");
  EXPECT_EQ(first.url,
            "https://sefaria.test/download/version/"
            "Song%20of%20Songs%20-%20en%20-%20The%20Contemporary%20Torah.json");
  // Song of Songs is a Bible book, so it gets no links address.
  EXPECT_FALSE(first.links_url);
  EXPECT_EQ((*books)[1].language, "yi");
  EXPECT_EQ((*books)[1].direction, "rtl");
  EXPECT_EQ((*books)[2].language, "he");
  // Slug texts that differ only in punctuation differ in the digest.
  const std::string& a = (*books)[1].id;
  const std::string& b = (*books)[2].id;
  // Cutting the last 12 characters removes the digest; what remains is equal because the slug
  // drops the exclamation mark.
  EXPECT_EQ(a.substr(0, a.size() - 12), b.substr(0, b.size() - 12));
  EXPECT_NE(a, b);

  // None of these titles is itself a Bible book, so each edition must carry a links address,
  // whatever its kind.
  for (const auto& [name, kind] :
       std::vector<std::pair<std::string, std::string>>{{"Rashi on Genesis", "Rashi"},
                                                        {"Berakhot", "Talmud"},
                                                        {"Bereshit Rabbah", "Midrash"}}) {
    const auto linked = sefaria_versions(
        title(name, kind), R"([{"license":"CC0","versionTitle":"V","language":"en"}])",
        "https://sefaria.test");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->at(0).links_url, "https://sefaria.test/api/links/" +
                                           path_segment(name) +
                                           "?with_text=0&category=Tanakh");
  }
  // A long title is cut to 100 bytes of slug before the digest: "sefaria-",
  // 100 bytes, "-" and 12 digits.
  const auto long_one = sefaria_versions(
      title(std::string(300, 'a'), "Midrash"),
      R"([{"license":"CC0","versionTitle":"V","language":"en"}])", "https://s");
  // The 300 letters fill the slug, so language and version are cut from it and survive in the
  // digest alone.
  EXPECT_EQ(long_one->at(0).id.size(), 121u);
}

TEST(SefariaVersions, Failures) {
  // A language given as the number 1 counts as missing. Each of these editions is free, which it
  // must be to reach the checks on its title and language.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "Sefaria changed its edition list"},
      {R"([{"license":"CC0","language":"en"}])", "Missing edition title"},
      {R"([{"license":"CC0","versionTitle":"V","language":1}])",
       "Missing edition language"},
  };
  for (const auto& [document, sentence] : cases) {
    const auto books =
        sefaria_versions(title("Genesis", "Tanakh"), document, "https://s");
    ASSERT_FALSE(books) << document;
    EXPECT_EQ(books.error().text(), sentence);
  }
  // An empty edition list is a success without books, unlike an empty index, which is refused.
  EXPECT_TRUE(
      sefaria_versions(title("Genesis", "Tanakh"), "[]", "https://s").value().empty());
}

}  // namespace
