/*
 * Exercises the reader through real files: bytes are assembled in memory, written as a small
 * module library in a temporary folder, loaded, and compared with the exact records or the exact
 * error sentence expected. The little-endian and zlib helpers make the raw pieces, the builder
 * functions lay them out as one driver family's index and data files, and ModuleFiles puts them on
 * disk beside a configuration. Data files must be in place before load runs, while the
 * configuration is usually written in the call to load itself. The error sentences are compared
 * whole, so rewording one in the reader means changing it here too. Tests share no files:
 * libraries are built inside the test, or the table row, that loads them.
 */
#include "reader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvane_sword {
namespace {

using testing::TempDir;
using testing::write_file;

// Low byte first, the order u16le reads back: 0x1234 becomes 34 12. The braces build the string
// from a list of two characters, so a zero byte is kept as data and does not end the string.
std::string le16(std::uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
// Low byte first, as u32le reads it: shifts of 0, 8, 16 and 24 turn 0x12345678 into 78 56 34 12.
// Appending char by char keeps zero bytes, which small offsets and sizes are mostly made of.
std::string le32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// Makes one complete zlib stream, the form inflate expects. The buffer starts at the worst-case
// size for the input because compress writes straight into it and does not grow it.
std::string zlib_compress(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size,
           reinterpret_cast<const Bytef*>(bytes.data()),
           static_cast<uLong>(bytes.size()));
  // `size` went in as the room available and came back as the bytes written. Without this cut the
  // padding would follow the stream into the data files, and the compressed sizes written to the
  // indexes would count it.
  out.resize(size);
  return out;
}

// Parses a configuration without writing one to disk, for the functions that need nothing but its
// settings. The section is named M, and `lines` may be empty to test the defaults.
conf::Config config_with(std::string_view lines) {
  auto config = conf::Config::parse(fmt::format("[M]\n{}", lines), "/library");
  EXPECT_TRUE(config) << config.error().text();
  return *config;
}

// Gives a fixed text for a success, so a call that should have failed shows up as an ordinary
// mismatch in EXPECT_EQ instead of reading an error that is not there. It takes a Result of
// whatever type.
std::string error_of(const auto& result) {
  return result ? std::string("(succeeded)") : result.error().text();
}

TEST(Decode, FollowsTheModuleEncoding) {
  struct Row {
    std::string_view encoding_line;
    std::string bytes;
    std::string text;  // or the error text
  };
  // Strings with inner NULs carry an explicit length, as a plain literal would end at the first
  // one. "ab\0\0" becomes "ab\0": one trailing NUL goes, not two. Literals are split after a
  // byte-order mark where the next letter is a hex digit, which would otherwise join the escape.
  // FF FE marks little-endian UTF-16, so a 00 b 00 c decodes to "ab" and the odd last byte becomes
  // U+FFFD. A declared UTF-8 keeps its mark as U+FEFF, whereas the mark-detecting path drops it.
  const std::vector<Row> rows{
      {"Encoding=UTF-8", "a\xFF",
       "Invalid Unicode text: invalid utf-8 sequence of 1 bytes from index 1"},
      {"Encoding=utf8", "ab\xE2\x82",
       "Invalid Unicode text: incomplete utf-8 byte sequence from index 2"},
      {"Encoding=UTF-8", "\xE2\x28\xA1",
       "Invalid Unicode text: invalid utf-8 sequence of 1 bytes from index 0"},
      {"Encoding=UTF-8", "\xF0\x9F\x98\x28",
       "Invalid Unicode text: invalid utf-8 sequence of 3 bytes from index 0"},
      {"Encoding=UTF-8", "\xEF\xBB\xBFmark", "\uFEFFmark"},
      {"Encoding=UTF-8", std::string("ab\0", 3), "ab"},
      {"Encoding=UTF-8", std::string("ab\0\0", 4), std::string("ab\0", 3)},
      {"", "\xFF", "\u00FF"},
      {"", "\x93quoted\x94", "\u201Cquoted\u201D"},
      // Without an Encoding line, valid UTF-8 is read as UTF-8.
      {"", "caf\xC3\xA9 \xD7\x90\xD7\x91", "caf\u00E9 \u05D0\u05D1"},
      {"Encoding=", "caf\xC3\xA9", "caf\u00E9"},
      // A declared Latin-1 stays Latin-1.
      {"Encoding=Latin-1", "caf\xC3\xA9", "caf\u00C3\u00A9"},
      {"Encoding=Windows-1252", "\x80", "\u20AC"},
      {"Encoding=Latin-1",
       std::string("\xFF\xFE"
                   "a\0b\0c",
                   7),
       "ab\uFFFD"},
      {"Encoding=Latin-1", std::string("\xFE\xFF\0a", 4), "a"},
      {"",
       "\xEF\xBB\xBF"
       "caf\xE9",
       "caf\uFFFD"},
      {"Encoding=SCSU", "x", "Unsupported encoding: scsu"},
  };
  for (const Row& row : rows) {
    // The {:?} form escapes the bytes, so a failing row can be read even where it holds control or
    // invalid characters.
    SCOPED_TRACE(fmt::format("{} {:?}", row.encoding_line, row.bytes));
    // The decoded text and the error sentence go through the same comparison, so a row expecting
    // text that fails instead prints the reason.
    const auto text = decode(config_with(row.encoding_line), row.bytes);
    EXPECT_EQ(text ? *text : text.error().text(), row.text);
  }
}

// The first key ends in a backslash and then a space, so the space has to be trimmed before the
// backslash counts as trailing. In the other order the key would keep its backslash.
TEST(DictionaryKey, NormalisesKeys) {
  const conf::Config plain = config_with("");
  EXPECT_EQ(dictionary_key(plain, " aaron\\ "), "AARON");
  EXPECT_EQ(dictionary_key(plain, "a\\\\"), "A");
  // The sharp s has no single capital in the full mapping and becomes SS, so a key can grow. A
  // letter-by-letter conversion would miss this and links to such keys would not match.
  EXPECT_EQ(dictionary_key(plain, "stra\u00DFe"), "STRASSE");
  EXPECT_EQ(dictionary_key(plain, "\u03B1\u03B3\u03AC\u03C0\u03B7"),
            "\u0391\u0393\u0386\u03A0\u0397");
  // Case sensitivity turns off the upper-casing alone; trimming and backslash removal still apply.
  EXPECT_EQ(dictionary_key(config_with("CaseSensitiveKeys=True"), " aaron\\ "), "aaron");
}

TEST(Bytes, SliceAndIntegersCheckTheirRange) {
  EXPECT_EQ(*slice("abcdef", 2, 3), "cde");
  // An empty range exactly at the end is valid: 3 + 0 does not pass the 3 bytes available.
  EXPECT_EQ(*slice("abc", 3, 0), "");
  EXPECT_EQ(error_of(slice("abc", 2, 2)),
            "Index outside data: offset 2, length 2, available 3");
  // In 64 bits the largest offset plus 2 wraps round to 1, which would look like a range inside
  // the three bytes. The sum therefore has to be checked for overflow before it is compared with
  // the size.
  EXPECT_EQ(error_of(slice("abc", std::numeric_limits<std::uint64_t>::max(), 2)),
            "Index overflow");
  EXPECT_EQ(*u16le("\x34\x12", 0), 0x1234);
  // Offset 1 shows that an integer may start at an odd position; index fields are read with no
  // alignment.
  EXPECT_EQ(*u32le("x\x78\x56\x34\x12", 1), 0x12345678u);
  EXPECT_EQ(error_of(u32le("abc", 0)),
            "Index outside data: offset 0, length 4, available 3");
  EXPECT_EQ(error_of(u16le("abc", 2)),
            "Index outside data: offset 2, length 2, available 3");
  EXPECT_EQ(suffix("/a/b/dict", ".idx"), "/a/b/dict.idx");
  // A path ending in a slash has an empty last component, so the suffix becomes the whole file
  // name.
  EXPECT_EQ(suffix("/a/b/", ".idx"), "/a/b/.idx");
}

TEST(Inflate, DecompressesOneStreamWithinItsLimit) {
  EXPECT_EQ(*inflate(zlib_compress("hello, world")), "hello, world");
  EXPECT_EQ(error_of(inflate("not zlib at all")),
            "Invalid compressed block: incorrect header check");
  // Half of a valid stream still has its correct header, so this reaches the check for a missing
  // end, which the garbage above cannot.
  const std::string stream = zlib_compress(std::string(100000, 'x'));
  EXPECT_EQ(error_of(inflate(std::string_view(stream).substr(0, stream.size() / 2))),
            "Invalid compressed block: unexpected end of compressed data");
  // 67,108,864 is 64 * 1024 * 1024, the largest output allowed; the next case adds one byte and
  // must be refused. The pair fixes the limit as inclusive.
  EXPECT_EQ(inflate(zlib_compress(std::string(67'108'864, '\0')))->size(), 67'108'864u);
  EXPECT_EQ(error_of(inflate(zlib_compress(std::string(67'108'865, '\0')))),
            "Decompressed block exceeds limit");
}

TEST(CompressedCheck, AcceptsOnlyZip) {
  EXPECT_TRUE(compressed_check(config_with("CompressType=Zip")));
  EXPECT_TRUE(compressed_check(config_with("CompressType=ZIP")));
  // With no CompressType line the refusal names LZSS, the value a missing line stands for.
  EXPECT_EQ(error_of(compressed_check(config_with(""))), "Unsupported compression: LZSS");
  EXPECT_EQ(error_of(compressed_check(config_with("CompressType=BZIP2"))),
            "Unsupported compression: BZIP2");
}

// A module library made byte by byte in a temporary folder.
class ModuleFiles {
 public:
  // Writes the configuration "[M]" with `lines`.
  std::filesystem::path conf(std::string_view lines) {
    // The folder sits beside "modules", so a DataPath of "./modules/..." is taken from the library
    // root, where file() writes. The name is fixed: a second call replaces the configuration while
    // the data files stay, which several tests use to load the same data under other settings.
    const auto path = dir_.path() / "mods.d" / "m.conf";
    write_file(path, fmt::format("[M]\n{}\n", lines));
    return path;
  }
  // Writing a name again replaces that file, so a test can damage one file of a library that was
  // good until then.
  void file(std::string_view relative, std::string_view bytes) {
    write_file(dir_.path() / relative, bytes);
  }
  // For set-up that file() cannot do, such as links, sparse files and empty folders.
  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// A plain verse index (width 6 or 8) and its data file, with a record of
// `texts[slot]` for the given slots and `count` records in all.
void plain_testament(ModuleFiles& files, std::string_view testament, std::size_t count,
                     const std::map<std::size_t, std::string>& texts, bool wide = false) {
  std::string index, data;
  for (std::size_t i = 0; i < count; ++i) {
    const auto found = texts.find(i);
    const std::string text = found == texts.end() ? "" : found->second;
    // The offset is taken before the text is appended, so it is where this record's text will
    // start. A slot without text still gets a record, with size 0: the position in the index is
    // what ties a record to its verse, and leaving one out would shift the slots after it.
    index += le32(static_cast<std::uint32_t>(data.size()));
    // The size field is the one difference between the two layouts: 4 + 2 bytes for drivers such
    // as RawText, 4 + 4 for those whose name ends in 4.
    index += wide ? le32(static_cast<std::uint32_t>(text.size()))
                  : le16(static_cast<std::uint16_t>(text.size()));
    data += text;
  }
  files.file(fmt::format("modules/m/{}.vss", testament), index);
  files.file(fmt::format("modules/m/{}", testament), data);
}

// Index records per testament, headings included: one slot for the module, one for the testament,
// one for each book and chapter, then the verses. For the Old Testament that is 1 + 1 + 39 + 929 +
// 23145 = 24115, for the New 1 + 1 + 27 + 260 + 7957 = 8246. Slot 4 is thus the first verse of the
// first book.
constexpr std::size_t kjv_ot_slots = 24115;
constexpr std::size_t kjv_nt_slots = 8246;

// The parts of an Entry that can be written out by hand in an expected table; the markup is left
// out and checked separately. The kind comes before the text here, unlike in Entry, so expected
// rows must follow this order.
struct Summary {
  std::string reference;
  std::string kind;
  std::string raw_markup;
  std::string source_location;
  // Needed to compare two vectors of rows in one EXPECT_EQ, which checks count, order and content
  // together.
  bool operator==(const Summary&) const = default;
};

std::vector<Summary> summary(const Module& module) {
  std::vector<Summary> out;
  for (const Entry& e : module.entries) {
    out.push_back({e.reference, e.kind, e.raw_markup, e.source_location});
  }
  return out;
}

TEST(LoadVerses, ReadsPlainIndexesInKeyOrder) {
  ModuleFiles files;
  // Slots 0 to 4 cover the four heading levels and the first verse, and the last slot proves that
  // the numbering stays in step to the end of the testament.
  plain_testament(files, "ot", kjv_ot_slots,
                  {{0, "module"},
                   {1, "testament"},
                   {2, "book"},
                   {3, "chapter"},
                   {4, "verse"},
                   {kjv_ot_slots - 1, std::string("last\0", 5)}});
  plain_testament(files, "nt", kjv_nt_slots, {{4, "Matthew"}});
  const auto module =
      load(files.conf("DataPath=./modules/m/\nModDrv=RawText\nBlockType=Verse"));
  ASSERT_TRUE(module) << module.error().text();
  // Offsets follow from the text sizes: 6 + 9 + 4 + 7 + 5 puts the last record at 31. Its size
  // stays 5 although its text is "last", because the location describes the stored bytes and the
  // trailing NUL is dropped in decoding. The New Testament has its own data file, so its offsets
  // start again at 0.
  EXPECT_EQ(summary(*module), (std::vector<Summary>{
                                  {"__heading__:ot:0", "heading", "module", "ot:0:6"},
                                  {"__heading__:ot:1", "heading", "testament", "ot:6:9"},
                                  {"Genesis 0:0", "heading", "book", "ot:15:4"},
                                  {"Genesis 1:0", "heading", "chapter", "ot:19:7"},
                                  {"Genesis 1:1", "verse", "verse", "ot:26:5"},
                                  {"Malachi 4:6", "verse", "last", "ot:31:5"},
                                  {"Matthew 1:1", "verse", "Matthew", "nt:0:7"},
                              }));
  EXPECT_EQ(module->metadata.name, "M");
  EXPECT_EQ(module->entries[4].markup.plain_text, "verse");
}

TEST(LoadVerses, CommentaryDriversWithWideSizes) {
  ModuleFiles files;
  // No Old Testament files are written: a testament that is absent is passed over as long as the
  // other one gives records.
  plain_testament(files, "nt", kjv_nt_slots, {{3, "intro"}, {4, "note"}}, true);
  const auto module = load(files.conf("DataPath=./modules/m/\nModDrv=RawCom4"));
  ASSERT_TRUE(module) << module.error().text();
  // A key ending in ":0" is a heading even under a commentary driver; the driver decides the kind
  // of the remaining keys.
  EXPECT_EQ(summary(*module), (std::vector<Summary>{
                                  {"Matthew 1:0", "heading", "intro", "nt:0:5"},
                                  {"Matthew 1:1", "commentary", "note", "nt:5:4"},
                              }));
}

TEST(LoadVerses, RefusesBadIndexes) {
  struct Row {
    std::string_view label;
    std::string_view conf;
    std::size_t ot_count;
    std::map<std::size_t, std::string> ot;
    std::string message;
  };
  const std::string data_path = "DataPath=./modules/m/\n";
  // An index may not be longer than the numbering, and may be shorter only if its records are
  // empty. The rows with 10 empty records would otherwise end as a module with no entries, so
  // their messages show that the driver, block type and numbering are refused first. The encoding
  // row has a full index and one text, so that there is a record to decode.
  const std::vector<Row> rows{
      {"one record too many",
       "ModDrv=RawText",
       kjv_ot_slots + 1,
       {{5, "x"}},
       "Verse index has 24116 records, numbering has 24115"},
      {"short index with text",
       "ModDrv=RawText",
       100,
       {{5, "x"}},
       "Short nonempty verse index: 100 records, expected 24115"},
      {"short empty index and no other",
       "ModDrv=RawText",
       100,
       {},
       "Module contains no readable entries (missing or empty indexes)"},
      {"unknown block type",
       "ModDrv=RawText\nBlockType=Page",
       10,
       {},
       "Unknown block type"},
      {"other driver", "ModDrv=HREFCom", 10, {}, "Unsupported module driver: hrefcom"},
      {"no driver", "About=x", 10, {}, "Unsupported module driver: "},
      {"other numbering",
       "ModDrv=RawText\nVersification=NRSVA",
       10,
       {},
       "unsupported versification: nrsva"},
      {"other encoding",
       "ModDrv=RawText\nEncoding=UTF-16",
       kjv_ot_slots,
       {{2, "x"}},
       "Unsupported encoding: utf-16"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ModuleFiles files;
    plain_testament(files, "ot", row.ot_count, row.ot);
    EXPECT_EQ(error_of(load(files.conf(data_path + std::string(row.conf)))), row.message);
  }
  // Seven bytes are not a whole number of 6-byte records.
  ModuleFiles truncated;
  truncated.file("modules/m/ot.vss", "1234567");
  truncated.file("modules/m/ot", "");
  EXPECT_EQ(error_of(load(truncated.conf(data_path + "ModDrv=RawText"))),
            "Truncated verse index");
  // The module's folder exists but holds no files, which must give the same sentence as indexes
  // with nothing in them.
  ModuleFiles empty;
  std::filesystem::create_directories(empty.root() / "modules" / "m");
  EXPECT_EQ(error_of(load(empty.conf(data_path + "ModDrv=RawText"))),
            "Module contains no readable entries (missing or empty indexes)");
}

TEST(LoadVerses, AnAllEmptyShortIndexAddsNothing) {
  ModuleFiles files;
  // A short index with no text is passed over, not refused; the load succeeds on the strength of
  // the other testament.
  plain_testament(files, "ot", 100, {});
  plain_testament(files, "nt", kjv_nt_slots, {{4, "x"}});
  const auto module = load(files.conf("DataPath=./modules/m/\nModDrv=RawText"));
  ASSERT_TRUE(module) << module.error().text();
  ASSERT_EQ(module->entries.size(), 1u);
  EXPECT_EQ(module->entries[0].reference, "Matthew 1:1");
}

// A compressed New Testament of the kjv numbering whose records all lie in
// block 0.
void compressed_testament(
    ModuleFiles& files, std::string_view block_text,
    const std::vector<std::tuple<std::size_t, std::uint32_t, std::uint32_t>>& records,
    std::uint32_t declared_length, bool wide = false) {
  // An index record is block number, offset and size, 10 bytes or 12 when wide. The offset counts
  // within the inflated block, not within the file.
  std::string index;
  for (std::size_t i = 0; i < kjv_nt_slots; ++i) {
    std::uint32_t offset = 0, size = 0;
    for (const auto& [slot, o, s] : records) {
      // Slots not listed keep size 0 and so give no entry.
      if (slot == i) offset = o, size = s;
    }
    index += le32(0) + le32(offset);
    index += wide ? le32(size) : le16(static_cast<std::uint16_t>(size));
  }
  const std::string block = zlib_compress(block_text);
  files.file("modules/m/nt.bzv", index);
  // One block entry of 12 bytes: where the stream starts, its compressed size and its inflated
  // length. The length comes from the caller, not from `block_text`, so a test can make the index
  // disagree with the block.
  files.file(
      "modules/m/nt.bzs",
      le32(0) + le32(static_cast<std::uint32_t>(block.size())) + le32(declared_length));
  files.file("modules/m/nt.bzz", block);
}

TEST(LoadVerses, ReadsCompressedBlocks) {
  ModuleFiles files;
  // Both records share one block: "intro" is bytes 0 to 4 and "verse" bytes 5 to 9, and the
  // declared 10 matches the whole.
  compressed_testament(files, "introverse", {{3, 0, 5}, {4, 5, 5}}, 10, true);
  const auto module = load(files.conf(
      "DataPath=./modules/m/\nModDrv=zCom4\nCompressType=zip\nBlockType=BOOK"));
  ASSERT_TRUE(module) << module.error().text();
  EXPECT_EQ(summary(*module), (std::vector<Summary>{
                                  {"Matthew 1:0", "heading", "intro", "nt:0:0:5"},
                                  {"Matthew 1:1", "commentary", "verse", "nt:0:5:5"},
                              }));
}

// A New Testament whose verses from slot 4 on each lie in a block of their
// own, "verse {n}" for block n, with `faults` made to the block numbered
// there: its stream, its declared length, the record's range in it, or the
// record's block number.
enum class Fault { Stream, Length, Range, Number };
void many_blocks(ModuleFiles& files, std::size_t blocks,
                 const std::map<std::size_t, Fault>& faults) {
  std::string index, block_index, data;
  for (std::size_t i = 0; i < kjv_nt_slots; ++i) {
    // For the four heading slots this wraps to a huge unsigned number. The test for i < 4 on the
    // next line keeps it from being used as a block number.
    const std::size_t n = i - 4;
    if (i < 4 || n >= blocks) {
      index += le32(0) + le32(0) + le16(0);
      continue;
    }
    const auto fault = faults.find(n);
    const auto is = [&](Fault f) { return fault != faults.end() && fault->second == f; };
    const std::string text = fmt::format("verse {}", n);
    // The false stream is still listed with its own true size, so the slice of the data file
    // succeeds and the fault appears at inflation.
    const std::string stream = is(Fault::Stream) ? "not zlib" : zlib_compress(text);
    // A block number of 1,000,000 points far past the block index; a range fault asks for one byte
    // more than the block's text holds.
    index += le32(static_cast<std::uint32_t>(is(Fault::Number) ? 1'000'000 : n)) +
             le32(0) +
             le16(static_cast<std::uint16_t>(text.size() + (is(Fault::Range) ? 1 : 0)));
    block_index +=
        le32(static_cast<std::uint32_t>(data.size())) +
        le32(static_cast<std::uint32_t>(stream.size())) +
        le32(static_cast<std::uint32_t>(text.size() + (is(Fault::Length) ? 1 : 0)));
    data += stream;
  }
  files.file("modules/m/nt.bzv", index);
  files.file("modules/m/nt.bzs", block_index);
  files.file("modules/m/nt.bzz", data);
}

// Blocks are inflated ahead on other threads, yet every record comes in its
// order and the first fault met in that order is the one reported, however
// far ahead later blocks were inflated.
TEST(LoadVerses, ManyBlocksReadInOrderWithTheFirstFault) {
  const std::string conf =
      "DataPath=./modules/m/\nModDrv=zText\nBlockType=BOOK\nCompressType=ZIP";
  {
    ModuleFiles files;
    // 300 blocks give the inflating threads plenty to do ahead of the record being read. With no
    // faults, entry n must hold block n's text, so a block handed over out of turn is noticed.
    many_blocks(files, 300, {});
    const auto module = load(files.conf(conf));
    ASSERT_TRUE(module) << module.error().text();
    ASSERT_EQ(module->entries.size(), 300u);
    for (std::size_t n = 0; n < 300; ++n) {
      EXPECT_EQ(module->entries[n].raw_markup, fmt::format("verse {}", n));
      EXPECT_EQ(module->entries[n].source_location,
                fmt::format("nt:{}:0:{}", n, fmt::format("verse {}", n).size()));
    }
  }
  struct Row {
    std::string name;
    std::map<std::size_t, Fault> faults;
    std::string error;
  };
  // The figures come from the layout. Block entries take 12 bytes, so block 1,000,000 would start
  // at 12,000,000 while the 300 entries fill 3,600. "verse 200" has 9 bytes, and the faulty range
  // asks for 10. The last two rows put a second fault in the very next block, which may well be
  // inflated before the earlier record is read; the earlier one must still be reported.
  const std::vector<Row> rows{
      {"stream",
       {{200, Fault::Stream}},
       "Invalid compressed block: incorrect header check"},
      {"length",
       {{200, Fault::Length}},
       "Decompressed block length disagrees with index"},
      {"range",
       {{200, Fault::Range}},
       "Index outside data: offset 0, length 10, available 9"},
      {"number",
       {{200, Fault::Number}},
       "Index outside data: offset 12000000, length 12, available 3600"},
      {"earlier range before later stream",
       {{150, Fault::Range}, {151, Fault::Stream}},
       "Index outside data: offset 0, length 10, available 9"},
      {"earlier stream before later length",
       {{100, Fault::Stream}, {101, Fault::Length}},
       "Invalid compressed block: incorrect header check"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ModuleFiles files;
    many_blocks(files, 300, row.faults);
    EXPECT_EQ(error_of(load(files.conf(conf))), row.error);
  }
}

TEST(LoadVerses, RefusesBadCompressedData) {
  const std::string conf = "DataPath=./modules/m/\nModDrv=zText\nBlockType=BOOK\n";
  {
    ModuleFiles files;
    // The record would run from byte 3 to byte 7 of a block of 5. The block itself is sound, so
    // the failure belongs to the record's range.
    compressed_testament(files, "short", {{4, 3, 4}}, 5);
    EXPECT_EQ(error_of(load(files.conf(conf + "CompressType=ZIP"))),
              "Index outside data: offset 3, length 4, available 5");
  }
  {
    ModuleFiles files;
    // The record fits, but the index promises 6 bytes and the block inflates to 5. The lengths
    // must agree exactly, even when the wanted record could be read.
    compressed_testament(files, "short", {{4, 0, 4}}, 6);
    EXPECT_EQ(error_of(load(files.conf(conf + "CompressType=ZIP"))),
              "Decompressed block length disagrees with index");
  }
  {
    ModuleFiles files;
    compressed_testament(files, "short", {{4, 0, 4}}, 5);
    EXPECT_EQ(error_of(load(files.conf(conf))), "Unsupported compression: LZSS");
    // One byte short of a 12-byte block entry.
    files.file("modules/m/nt.bzs", "12345678901");
    EXPECT_EQ(error_of(load(files.conf(conf + "CompressType=ZIP"))),
              "Truncated compressed-block index");
    // An empty index is a whole number of entries, namely none, so it passes the truncation check
    // and fails when entry 0 is looked up.
    files.file("modules/m/nt.bzs", "");
    EXPECT_EQ(error_of(load(files.conf(conf + "CompressType=ZIP"))),
              "Index outside data: offset 0, length 12, available 0");
  }
}

TEST(Read, StaysInTheLibraryAndUnderTheSizeLimit) {
  ModuleFiles files;
  TempDir outside;
  write_file(outside.path() / "secret", "secret");
  // The index describes the 6 bytes of the outside file exactly. If the link were followed, the
  // load would succeed, so the error can come from nothing but the confinement.
  plain_testament(files, "ot", kjv_ot_slots, {{4, "secret"}});
  // The real data file has to go first, because a link cannot be created over an existing name.
  std::filesystem::remove(files.root() / "modules/m/ot");
  std::filesystem::create_symlink(outside.path() / "secret",
                                  files.root() / "modules/m/ot");
  EXPECT_EQ(error_of(load(files.conf("DataPath=./modules/m/\nModDrv=RawText"))),
            "Data file escapes module library");

  // A sparse file reports its whole size without taking the disk space.
  const auto big = files.root() / "modules" / "big";
  write_file(big, "");
  // 600 MiB is past the 512 MiB a module file may hold.
  ASSERT_EQ(::truncate(big.c_str(), 600LL * 1024 * 1024), 0);
  EXPECT_EQ(error_of(read(big, files.root())), "Module file exceeds size limit");

  // A path that cannot be resolved is reported as it was given, with the system's description and
  // error number; 2 is the number for a missing file.
  const auto absent = files.root() / "modules" / "absent";
  EXPECT_EQ(error_of(read(absent, files.root())),
            absent.native() + ": No such file or directory (os error 2)");
}

// A plain dictionary of (key, text) records in index order.
void dictionary(ModuleFiles& files,
                const std::vector<std::pair<std::string, std::string>>& records,
                bool wide = false) {
  std::string index, data;
  for (const auto& [key, text] : records) {
    // Key and text are parted by a line break within the data file. A pair of empty strings
    // becomes a record of size 0 with no separator, which the reader passes over as it does an
    // empty verse.
    const std::string record = key.empty() && text.empty() ? "" : key + "\r\n" + text;
    index += le32(static_cast<std::uint32_t>(data.size()));
    // In the narrow form the record, key included, must stay below 65,536 bytes for its size to
    // fit; larger texts need `wide`.
    index += wide ? le32(static_cast<std::uint32_t>(record.size()))
                  : le16(static_cast<std::uint16_t>(record.size()));
    data += record;
  }
  files.file("modules/d/dict.idx", index);
  files.file("modules/d/dict.dat", data);
}

TEST(LoadDictionary, NormalisesKeysAndFollowsLinks) {
  ModuleFiles files;
  dictionary(files,
             {{"a", "first A"},
              {" aaron\\ ", "Aaron"},
              {"b", "@LINK a"},
              {"", ""},
              {"c", "@LINK b\n"},
              {"A", "second A"}},
             true);
  const auto module = load(files.conf("DataPath=./modules/d/dict\nModDrv=RawLD4"));
  ASSERT_TRUE(module) << module.error().text();
  // The records are 10, 15, 10, 0, 11 and 11 bytes long, which puts the second A at 46. Both A
  // records stay as entries, but a link to the key leads to the later one. C goes through B to
  // that same record, and linked entries take its location as well as its text. The empty record
  // leaves no entry.
  EXPECT_EQ(summary(*module), (std::vector<Summary>{
                                  {"A", "entry", "first A", "0:10"},
                                  {"AARON", "entry", "Aaron", "10:15"},
                                  {"B", "entry", "second A", "46:11"},
                                  {"C", "entry", "second A", "46:11"},
                                  {"A", "entry", "second A", "46:11"},
                              }));
  // The analysis has to be that of the text linked to, not of the "@LINK" line.
  EXPECT_EQ(module->entries[2].markup.plain_text, "second A");

  ModuleFiles sensitive;
  dictionary(sensitive, {{"aaron ", "Aaron"}});
  const auto kept = load(
      sensitive.conf("DataPath=./modules/d/dict\nModDrv=RawLD\nCaseSensitiveKeys=true"));
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(kept->entries[0].reference, "aaron");
}

TEST(LoadDictionary, RefusesBrokenDictionaries) {
  struct Row {
    std::string_view label;
    std::vector<std::pair<std::string, std::string>> records;
    std::string message;
  };
  // A cycle has no end to take text from, a broken link names a key the index lacks; either one
  // fails the whole load, not just its entry.
  const std::vector<Row> rows{
      {"cycle", {{"a", "@LINK b"}, {"b", "@LINK a"}}, "Cyclic dictionary link"},
      {"self link", {{"a", "@LINK a"}}, "Cyclic dictionary link"},
      {"broken", {{"a", "@LINK missing"}}, "Broken dictionary link"},
      {"empty",
       {{"", ""}},
       "Module contains no readable entries (missing or empty indexes)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ModuleFiles files;
    dictionary(files, row.records);
    EXPECT_EQ(error_of(load(files.conf("DataPath=./modules/d/dict\nModDrv=RawLD"))),
              row.message);
  }
  ModuleFiles no_separator;
  // The range is valid, but the three bytes hold no line break to end the key.
  no_separator.file("modules/d/dict.idx", le32(0) + le16(3));
  no_separator.file("modules/d/dict.dat", "abc");
  EXPECT_EQ(error_of(load(no_separator.conf("DataPath=./modules/d/dict\nModDrv=RawLD"))),
            "Dictionary record has no key separator");
  // Five bytes cannot be a whole 6-byte record.
  no_separator.file("modules/d/dict.idx", "12345");
  EXPECT_EQ(error_of(load(no_separator.conf("DataPath=./modules/d/dict\nModDrv=RawLD"))),
            "Truncated dictionary index");
}

TEST(LoadDictionary, ReadsCompressedBlocks) {
  // One block of two texts; a third record points past the block's count.
  const std::string texts = "alphabeta";
  // An inflated block opens with its number of texts, then an offset and size for each, counted
  // from the start of the block. The header takes 4 + 2 * 8 = 20 bytes, so "alpha" lies at 20 and
  // "beta" at 25.
  std::string block = le32(2) + le32(20) + le32(5) + le32(25) + le32(4);
  block += texts;
  const std::string compressed = zlib_compress(block);
  auto build = [&](ModuleFiles& files, std::uint32_t third_entry) {
    // A compressed dictionary's record holds its key, a line break and two numbers, the block and
    // the entry within it, in place of the text.
    const std::string r0 = "ALPHA\r\n" + le32(0) + le32(0);
    const std::string r1 = "BETA\r\n" + le32(0) + le32(1);
    const std::string r2 = "GAMMA\r\n" + le32(0) + le32(third_entry);
    const std::string dat = r0 + r1 + r2;
    const std::uint32_t s0 = static_cast<std::uint32_t>(r0.size());
    const std::uint32_t s1 = static_cast<std::uint32_t>(r1.size());
    // Offset and size pairs for the three records, both fields 4 bytes. The records differ in
    // length with their keys: 15, 14 and 15 bytes give offsets 0, 15 and 29.
    files.file("modules/z/dict.idx", le32(0) + le32(s0) + le32(s0) + le32(s1) +
                                         le32(s0 + s1) +
                                         le32(static_cast<std::uint32_t>(r2.size())));
    files.file("modules/z/dict.dat", dat);
    // Block entries are 8 bytes here, offset and compressed size. Unlike the verse drivers'
    // entries they declare no inflated length.
    files.file("modules/z/dict.zdx",
               le32(0) + le32(static_cast<std::uint32_t>(compressed.size())));
    files.file("modules/z/dict.zdt", compressed);
  };
  const std::string conf = "DataPath=./modules/z/dict\nModDrv=zLD\nCompressType=ZIP";
  ModuleFiles good;
  // The third key names entry 1 as well, so two keys share one text and one location.
  build(good, 1);
  const auto module = load(good.conf(conf));
  ASSERT_TRUE(module) << module.error().text();
  EXPECT_EQ(summary(*module), (std::vector<Summary>{
                                  {"ALPHA", "entry", "alpha", "0:0"},
                                  {"BETA", "entry", "beta", "0:1"},
                                  {"GAMMA", "entry", "beta", "0:1"},
                              }));
  ModuleFiles bad;
  // Entries count from 0, so 2 is the first number outside a block of two.
  build(bad, 2);
  EXPECT_EQ(error_of(load(bad.conf(conf))), "Dictionary entry exceeds block count");
  bad.file("modules/z/dict.zdx", "1234567");
  EXPECT_EQ(error_of(load(bad.conf(conf))), "Truncated dictionary block index");
  // The block index is still the truncated one from above, so this also shows that the compression
  // type is refused before that file's length is judged.
  EXPECT_EQ(error_of(load(bad.conf("DataPath=./modules/z/dict\nModDrv=zLD"))),
            "Unsupported compression: LZSS");
}

// A crafted index whose every record points at one large stretch of data
// would multiply that stretch in memory: the module's record text is capped.
TEST(LoadLimits, RecordTextIsCappedPerModule) {
  ModuleFiles files;
  const std::uint32_t stretch = 4 * 1024 * 1024;
  files.file("modules/m/ot", std::string(stretch, 'a'));
  std::string index;
  // With 4 MiB a record, 64 records reach the 256 MiB limit exactly and the next one passes it,
  // long before the 24,115 slots are through. The wide size field is needed because 4 MiB does not
  // fit in 16 bits.
  for (std::size_t i = 0; i < kjv_ot_slots; ++i) index += le32(0) + le32(stretch);
  files.file("modules/m/ot.vss", index);
  // (Without the analysis the test stays quick; the cap is the same.)
  EXPECT_EQ(error_of(load(files.conf("DataPath=./modules/m/\nModDrv=RawText4"),
                          Analysis::Variants)),
            "Module text exceeds size limit");

  // Links count too: each takes a copy of the text it leads to.
  ModuleFiles links;
  std::vector<std::pair<std::string, std::string>> records{
      {"big", std::string(stretch, 'b')}};
  // The text and its 80 copies would come to 324 MiB, though the data file holds it once.
  for (int i = 0; i < 80; ++i) records.emplace_back(fmt::format("k{}", i), "@LINK big");
  dictionary(links, records, true);
  EXPECT_EQ(error_of(load(links.conf("DataPath=./modules/d/dict\nModDrv=RawLD4"),
                          Analysis::Variants)),
            "Module text exceeds size limit");
}

// A block index whose every record names a block of its own, each the same
// small stream that inflates to 60 MiB: the record slices are tiny, but
// every inflated block counts against the module's text limit, so the load
// stops after a few blocks instead of inflating one for every verse.
TEST(LoadLimits, EveryInflatedBlockCounts) {
  ModuleFiles files;
  // Below the 64 MiB that a single block may inflate to, so that limit does not step in first.
  // Four blocks make 240 MiB and the fifth would make 300, past the module's 256.
  constexpr std::uint32_t block_bytes = 60u << 20;
  const std::string stream = zlib_compress(std::string(block_bytes, 'z'));
  std::string index, blocks;
  for (std::size_t i = 0; i < kjv_nt_slots; ++i) {
    const bool verse = i >= 4;  // past the heading slots of Matthew 1
    index += le32(static_cast<std::uint32_t>(i)) + le32(0) + le16(verse ? 1 : 0);
    // The entries all point at the one stream stored at offset 0, yet they carry different block
    // numbers, so having inflated one does not serve the next.
    blocks +=
        le32(0) + le32(static_cast<std::uint32_t>(stream.size())) + le32(block_bytes);
  }
  files.file("modules/m/nt.vzv", index);
  files.file("modules/m/nt.vzs", blocks);
  files.file("modules/m/nt.vzz", stream);
  EXPECT_EQ(error_of(load(files.conf("DataPath=./modules/m/\nModDrv=zText\n"
                                     "CompressType=ZIP\nBlockType=VERSE"),
                          Analysis::Variants)),
            "Module text exceeds size limit");
}

// One chain of links through every entry of a dictionary: each entry's end
// is found once, so the load stays linear in the chain, and every entry
// takes the text at its end.
TEST(LoadDictionary, ALongLinkChainIsFollowedOnce) {
  ModuleFiles files;
  constexpr int length = 30000;
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 0; i < length; ++i) {
    // Each key links to the one after it, which is the costly order: the first entry needs the
    // whole chain before it has a text.
    records.emplace_back(fmt::format("k{}", i), fmt::format("@LINK k{}", i + 1));
  }
  records.emplace_back(fmt::format("k{}", length), "the end");
  dictionary(files, records, true);
  const auto module =
      load(files.conf("DataPath=./modules/d/dict\nModDrv=RawLD4"), Analysis::Variants);
  ASSERT_TRUE(module) << module.error().text();
  ASSERT_EQ(module->entries.size(), static_cast<std::size_t>(length + 1));
  // ASSERT, not EXPECT, so that a fault stops at the first wrong entry instead of printing up to
  // 30,001 failures.
  for (const Entry& entry : module->entries) ASSERT_EQ(entry.raw_markup, "the end");
  EXPECT_EQ(module->entries.front().source_location,
            module->entries.back().source_location);

  // The same chain closed into a ring, and one that ends at a missing key.
  records.back().second = "@LINK k0";
  ModuleFiles ring;
  dictionary(ring, records, true);
  EXPECT_EQ(error_of(load(ring.conf("DataPath=./modules/d/dict\nModDrv=RawLD4"))),
            "Cyclic dictionary link");
  records.back().second = "@LINK nowhere";
  ModuleFiles broken;
  dictionary(broken, records, true);
  EXPECT_EQ(error_of(load(broken.conf("DataPath=./modules/d/dict\nModDrv=RawLD4"))),
            "Broken dictionary link");
}

// For a conversion only the variants are analysed, and only where a seg tag
// can hold one.
TEST(LoadLimits, VariantsOnlyAnalysis) {
  const std::string with_variant =
      "a<SEG type=\"x-variant\" subType=\"x-2\">b</SEG> <w lemma=\"strong:G1\">c</w>";
  Loading loading(Analysis::Variants);
  // The text has words and a Strong's number, so an analysis that had run would fill both fields.
  // Finding them empty proves that the scan was skipped.
  const sword_markup::Markup lean = loading.analyse("plain <w lemma=\"strong:G1\">c</w>");
  EXPECT_TRUE(lean.plain_text.empty());
  EXPECT_TRUE(lean.strongs.empty());
  const sword_markup::Markup found = loading.analyse(with_variant);
  ASSERT_EQ(found.variants.size(), 1u);
  EXPECT_EQ(found.variants[0].raw_markup, "b");
  // Once a seg tag is present the record gets the same scan as parse_inner makes, so the other
  // fields are filled too and callers must not take them to be empty.
  EXPECT_EQ(found.plain_text, sword_markup::parse_inner(with_variant, true).plain_text);
}

// The seg tag is found wherever it stands in a long text, also across the
// stretches the text is searched in; letters that only look alike once
// folded are no seg.
TEST(LoadLimits, VariantsFoundAnywhereInALongText) {
  const std::string variant = "<sEg type=\"x-variant\" subType=\"x-2\">b</SeG>";
  Loading loading(Analysis::Variants);
  // The s of the tag stands one byte after the "<". With 509, 510 and 511 letters before it, the
  // three letters lie on both sides of byte 512 or start there; 1017 to 1019 do the same around
  // byte 1020. The values 0 and 3000 put the tag at the very start and far into the text.
  for (const std::size_t before : {0, 505, 508, 509, 510, 511, 1017, 1018, 1019, 3000}) {
    SCOPED_TRACE(before);
    const sword_markup::Markup found =
        loading.analyse(std::string(before, 'a') + variant);
    ASSERT_EQ(found.variants.size(), 1u);
    EXPECT_EQ(found.variants[0].raw_markup, "b");
  }
  // Near misses: "se" cut off by the end of a long text, a control byte in place of the e or the
  // g, and a text shorter than the word sought. 05 and 07 share their low five bits with E and G,
  // so a comparison that masks off too much would accept them. The run of 1,000 s letters gives a
  // great many false starts before the last one.
  for (const std::string& text :
       {std::string(3000, 'a') + "se", std::string(509, 'a') + "s\x05g",
        std::string(1000, 's') + "\x53\x45\x07", std::string("se")}) {
    // An empty plain text means the scan did not run, since the letters in these texts would
    // otherwise have come through.
    EXPECT_TRUE(loading.analyse(text).plain_text.empty());
  }
}

}  // namespace
}  // namespace orvane_sword
