/*
 * Writes small general books byte by byte into a temporary library, loads them through
 * orvane_sword::load and checks the entries or the exact error text. A list of Node values goes
 * through Book, which lays out index, records and bodies; its other constructor takes the bytes of
 * the three files as they are, for damage that a node list can't express. Both also write a
 * configuration, whose path the tests load, so the module-level checks run along with the book's
 * own. A Book owns the directory its files lie in and so has to live until the load is done.
 */
#include "genbook.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvane_sword::genbook {
namespace {

using testing::TempDir;
using testing::write_file;

// Low byte first, as the loader's u16le reads it. The braces make a string from a list of
// characters, so zero bytes count: le16(8) is 08 00, two bytes long.
std::string le16(std::uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string le32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// The same value as the loader's no_parent, which ends a walk before the check for a multiple of
// four; 0xFFFFFFFF would fail that check, with a remainder of 3.
constexpr std::uint32_t root = 0xFFFFFFFF;

struct Node {
  std::uint32_t parent;  // the parent's index offset (4 × its number), or root
  std::string title;
  std::optional<std::string> body;
  // Anything under 8 bytes gives a node without a body: "short" has 5.
  std::string short_descriptor = {};  // used when there is no body
};

// Writes the three files of a general book at modules/b/book in a new
// library and gives the path of its configuration.
struct Book {
  TempDir dir;
  std::filesystem::path conf;

  explicit Book(const std::vector<Node>& nodes) {
    std::string idx, dat, bdt;
    for (const Node& node : nodes) {
      // Taken before the record is appended, so it is where this record begins. A first node with
      // an empty title and no descriptor takes 12 + 1 + 2 = 15 bytes, so the second index value is
      // 15.
      idx += le32(static_cast<std::uint32_t>(dat.size()));
      // Next sibling and first child can stay zero because the loader goes by the parent alone.
      // Adding '\0' as a character keeps it in the string as the title's end.
      dat += le32(node.parent) + le32(0) + le32(0) + node.title + '\0';
      std::string descriptor = node.short_descriptor;
      // A body replaces any short descriptor, and its offset must be taken before the body is
      // appended. After a first body of 19 bytes, "First chapter." gets offset 19 and size 14.
      if (node.body) {
        descriptor = le32(static_cast<std::uint32_t>(bdt.size())) +
                     le32(static_cast<std::uint32_t>(node.body->size()));
        bdt += *node.body;
      }
      dat += le16(static_cast<std::uint16_t>(descriptor.size())) + descriptor;
    }
    files(idx, dat, bdt);
  }
  Book(std::string_view idx, std::string_view dat, std::string_view bdt) {
    files(idx, dat, bdt);
  }
  void files(std::string_view idx, std::string_view dat, std::string_view bdt) {
    write_file(dir.path() / "modules/b/book.idx", idx);
    write_file(dir.path() / "modules/b/book.dat", dat);
    write_file(dir.path() / "modules/b/book.bdt", bdt);
    conf = dir.path() / "mods.d/b.conf";
    write_file(conf,
               "[B]\nDataPath=./modules/b/book\nModDrv=RawGenBook\nEncoding=UTF-8\n");
  }
};

// A load that succeeds gives "(loaded)", which matches no expected message, so the comparison
// fails readably instead of asking a loaded module for its error.
std::string load_error(const Book& book) {
  const auto module = orvane_sword::load(book.conf);
  return module ? std::string("(loaded)") : module.error().text();
}

// Parent 8 is node 2, as index values are 4 bytes each. The root's empty title adds neither text
// nor separator, and "Part 1" gives no entry of its own but still heads its child's key. Source
// locations count nodes, not entries, hence tree:1 and tree:3.
TEST(GeneralBook, KeysNodesWithBodiesByTitlePath) {
  const Book book({{root, "", std::nullopt},
                   {0, "Preface", "<p>The preface.</p>"},
                   {0, "Part 1", std::nullopt, "short"},
                   {8, "Chapter 1", "First chapter."}});
  const auto module = orvane_sword::load(book.conf);
  ASSERT_TRUE(module) << module.error().text();
  ASSERT_EQ(module->entries.size(), 2u);
  EXPECT_EQ(module->entries[0].reference, "Preface");
  EXPECT_EQ(module->entries[0].source_location, "tree:1");
  EXPECT_EQ(module->entries[0].kind, "entry");
  EXPECT_EQ(module->entries[0].markup.plain_text, "The preface.");
  EXPECT_EQ(module->entries[1].reference, "Part 1 / Chapter 1");
  EXPECT_EQ(module->entries[1].source_location, "tree:3");
  EXPECT_EQ(module->entries[1].raw_markup, "First chapter.");
}

// A tree nested 10,000 deep, each node with a body: its title paths grow
// with the square of the depth (a module of gigabytes of keys), and the
// module's text limit stops the load. A tree of a few hundred levels still
// loads, each key the whole path from the root.
TEST(GeneralBook, TitlePathsCountAgainstTheTextLimit) {
  // Each node's parent is the node before it, which makes one chain. Titles are padded to 20 bytes
  // so that key lengths can be computed.
  const auto nested = [](int depth) {
    std::vector<Node> nodes{{root, "", std::nullopt}};
    for (int i = 1; i <= depth; ++i) {
      nodes.push_back({static_cast<std::uint32_t>(4 * (i - 1)),
                       fmt::format("Section number {:05}", i), "b"});
    }
    return nodes;
  };
  // Level i has a path of 23i - 3 bytes, about 1.15 GB over 10,000 levels, and the loader counts
  // each path once when kept and once more as a key. At 300 levels the same sum is about 1 MB.
  EXPECT_EQ(load_error(Book(nested(10000))), "Module text exceeds size limit");

  const Book book(nested(300));
  const auto module = orvane_sword::load(book.conf);
  ASSERT_TRUE(module) << module.error().text();
  ASSERT_EQ(module->entries.size(), 300u);
  EXPECT_EQ(module->entries[0].reference, "Section number 00001");
  EXPECT_EQ(module->entries[1].reference, "Section number 00001 / Section number 00002");
  const std::string& deepest = module->entries.back().reference;
  EXPECT_TRUE(deepest.ends_with("Section number 00299 / Section number 00300"));
  // 300 titles of 20 bytes and 299 separators of 3 make 6897.
  EXPECT_EQ(deepest.size(), 300 * 20 + 299 * 3);
}

TEST(GeneralBook, RefusesBrokenTrees) {
  struct Row {
    std::string_view label;
    std::vector<Node> nodes;
    std::string_view message;
  };
  // Walks start only at nodes with a body, so each broken link lies on the way up from "A". Parent
  // 6 leaves a remainder of 2; in the cycle, node 1 leads to node 2 and back; parent 8 means node
  // 2 where only 0 and 1 exist. The last tree is sound but yields no entries, which is refused at
  // module level.
  const std::vector<Row> rows{
      {"parent not a node offset",
       {{root, "", std::nullopt}, {6, "A", "a"}},
       "Invalid book parent offset"},
      {"cycle",
       {{root, "", std::nullopt}, {8, "A", "a"}, {4, "B", std::nullopt}},
       "Cycle in book index"},
      {"self parent", {{4, "", std::nullopt}, {4, "A", "a"}}, "Cycle in book index"},
      {"parent past the last node",
       {{root, "", std::nullopt}, {8, "A", "a"}},
       "Book parent outside index"},
      {"only nodes without bodies",
       {{root, "", std::nullopt}},
       "Module contains no readable entries (missing or empty indexes)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(load_error(Book(row.nodes)), row.message);
  }
}

TEST(GeneralBook, RefusesBrokenFiles) {
  // A complete node of 16 bytes: 12 of links, the title with its NUL, and a descriptor length of
  // zero. The explicit length 2 keeps the NUL, where a plain literal would stop before it.
  const std::string node =
      le32(root) + le32(0) + le32(0) + std::string("T\0", 2) + le16(0);
  struct Row {
    std::string_view label;
    std::string idx, dat, bdt;
    std::string_view message;
  };
  // The rows cut or overshoot the 16-byte node one field at a time. Offset 10 still has four bytes
  // for the parent, but its title would start at 22. Cuts at 12, 13 and 14 bytes end before the
  // title, before its NUL and before the descriptor length.
  const std::vector<Row> rows{
      {"index of 10 bytes", std::string(10, '\0'), node, "", "Incomplete book index"},
      {"empty index", "", "", "",
       "Module contains no readable entries (missing or empty indexes)"},
      {"node past the data", le32(100), node, "",
       "Index outside data: offset 100, length 4, available 16"},
      {"node without room for its header", le32(10), node, "", "Book node outside index"},
      {"title without its end", le32(0), node.substr(0, 13), "",
       "Unterminated book title"},
      {"no title at all", le32(0), node.substr(0, 12), "", "Unterminated book title"},
      {"descriptor past the data", le32(0), node.substr(0, 14), "",
       "Index outside data: offset 14, length 2, available 14"},
      {"body past the bodies", le32(0),
       le32(root) + le32(0) + le32(0) + std::string("T\0", 2) + le16(8) + le32(0) +
           le32(9),
       "short", "Index outside data: offset 0, length 9, available 5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(load_error(Book(row.idx, row.dat, row.bdt)), row.message);
  }
}

}  // namespace
}  // namespace orvane_sword::genbook
