/*
 * Runs both decoders over a table of bytes, each row giving one byte with the character expected
 * from either page; the rows sit mainly where the pages differ or windows-1255 has gaps.
 */
#include "markup/code_page.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, DecodesAsTheEncodingStandard) {
  struct Row {
    std::uint8_t byte;
    char32_t windows_1252;
    char32_t windows_1255;
  };
  for (const Row& row : std::initializer_list<Row>{
           {0x41, U'A', U'A'},
           {0x00, 0x00, 0x00},
           {0x80, 0x20AC, 0x20AC},
           {0x81, 0x0081, 0x0081},
           {0x8A, 0x0160, 0x008A},
           {0x97, 0x2014, 0x2014},
           {0x9F, 0x0178, 0x009F},
           {0xA4, 0x00A4, 0x20AA},
           {0xAA, 0x00AA, 0x00D7},
           {0xCA, 0x00CA, 0x05BA},
           {0xD8, 0x00D8, 0x05F4},
           {0xD9, 0x00D9, 0xFFFD},
           {0xDF, 0x00DF, 0xFFFD},
           {0xE0, 0x00E0, 0x05D0},
           {0xE9, 0x00E9, 0x05D9},
           {0xFA, 0x00FA, 0x05EA},
           {0xFB, 0x00FB, 0xFFFD},
           {0xFD, 0x00FD, 0x200E},
           {0xFF, 0x00FF, 0xFFFD},
       }) {
    // Adds the row's byte to a failure message, since every row fails at the same two source
    // lines.
    SCOPED_TRACE(row.byte);
    EXPECT_EQ(markup::windows_1252(row.byte), row.windows_1252);
    EXPECT_EQ(markup::windows_1255(row.byte), row.windows_1255);
  }
}

}  // namespace
