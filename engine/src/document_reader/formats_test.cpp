/*
 * Checks decoding, page cutting and bounded reading, each through the public function alone. The
 * first two run tables of inputs and expected results in memory; the third makes real files on
 * both sides of the size limit and compares the error texts.
 */
#include "document_reader/formats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "file/testing_internal.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(Decode, TellsTheCharacterSetByTheFirstBytes) {
  struct Row {
    std::string what;
    std::string bytes;
    std::string text;
  };
  // Byte strings holding zeros carry the s suffix, because a plain literal would be cut at the
  // first zero. Some literals are split because a hex escape would swallow a following letter such
  // as "a" as another digit. The lone high surrogate is followed by a letter to show that the next
  // unit is not lost with it.
  for (const Row& row : {
           Row{"UTF-8 mark", "\xEF\xBB\xBFGrâce", "Grâce"},
           Row{"UTF-8 mark, bad byte",
               "\xEF\xBB\xBF"
               "a\xFF",
               "a\uFFFD"},
           Row{"UTF-16 LE",
               "\xFF\xFE"
               "G\0r\0\xE2\0"s,
               "Grâ"},
           Row{"UTF-16 BE", "\xFE\xFF\0G\0r\0\xE2"s, "Grâ"},
           Row{"UTF-16 pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\U0001F600"},
           Row{"UTF-16 lone high",
               "\xFF\xFE\x3D\xD8"
               "a\0"s,
               "\uFFFDa"},
           Row{"UTF-16 lone low", "\xFF\xFE\x00\xDE"s, "\uFFFD"},
           Row{"UTF-16 odd last byte",
               "\xFF\xFE"
               "a\0b"s,
               "a\uFFFD"},
           // Without its mark the same text is no UTF-8, so Windows-1252.
           Row{"UTF-16 LE without mark", "\xE9\0"s, "é\0"s},
           Row{"UTF-8", "In the beginning — Grâce", "In the beginning — Grâce"},
           Row{"one 0xE9", "\xE9", "é"},
           Row{"Windows-1252", "\x80 \x93quoted\x94 \x81", "€ “quoted” \u0081"},
           Row{"empty", "", ""},
       }) {
    // The row's name is printed on failure, as the bytes themselves are hard to read.
    EXPECT_EQ(document_reader::decode(row.bytes), row.text) << row.what;
  }
}

TEST(Cut, MakesOnePagePerFormFeed) {
  struct Row {
    std::string text;
    std::vector<std::string> pages;
  };
  // The number of pages is the number of feeds plus one, so a closing feed adds an empty page and
  // two feeds alone give three. Spaces and line feeds stay.
  for (const Row& row : {
           Row{"", {""}},
           Row{"one page", {"one page"}},
           Row{"one\ftwo\f", {"one", "two", ""}},
           Row{"\f\f", {"", "", ""}},
           Row{"  spaced \n", {"  spaced \n"}},
       }) {
    const auto pages = document_reader::cut(row.text);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].number, i + 1);
      EXPECT_FALSE(pages[i].machine_read);
      texts.push_back(pages[i].text);
    }
    EXPECT_EQ(texts, row.pages);
  }
}

TEST(Read, BoundsTheFileItReads) {
  const fs::path folder =
      file::testing::fresh_folder("orvane-formats", file::testing::test_name());
  // Writes one byte and stretches the file to `size` with zeros, so a file at the limit needs no
  // 32 MiB written out.
  const auto sized = [&](const char* name, std::uintmax_t size) {
    const fs::path path = folder / name;
    std::ofstream(path).put('x');
    fs::resize_file(path, size);
    return path;
  };
  // Exactly the limit must pass, which also exercises the extra one-byte growth of the buffer
  // before the end is seen.
  const auto exact =
      document_reader::read(sized("exact.txt", document_reader::max_text_file));
  ASSERT_TRUE(exact) << exact.error().text();
  EXPECT_EQ(exact->size(), document_reader::max_text_file);
  EXPECT_EQ(exact->front(), 'x');

  // One byte more is refused from the reported size alone; growth during reading is not covered
  // here.
  const auto over =
      document_reader::read(sized("over.txt", document_reader::max_text_file + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "Document exceeds the text reading limit");

  EXPECT_EQ(document_reader::read(folder / "missing.txt").error().text(),
            "No such file or directory (os error 2)");
  // A directory passes the size check and opens read-only; the error comes from the first read.
  EXPECT_EQ(document_reader::read(folder).error().text(), "Is a directory (os error 21)");
  fs::remove_all(folder);
}

}  // namespace
