#include "genbook.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <unordered_set>

namespace orvane_sword::genbook {

namespace {

constexpr std::uint32_t no_parent = 0xFFFFFFFF;

struct Node {
  std::uint32_t parent;   // the ".idx" byte offset of the parent, or no_parent
  std::string title;      // decoded, may be empty
  std::string_view body;  // into the ".bdt" bytes, may be empty
};

Result<Node> read_node(const conf::Config& config, std::string_view index,
                       std::string_view records, std::string_view bodies, std::size_t k) {
  const std::uint32_t offset = TRY(u32le(index, 4 * static_cast<std::uint64_t>(k)));
  Node node;
  node.parent = TRY(u32le(records, offset));
  // Parent, next sibling and first child come first; the title follows.
  const std::uint64_t title_start = static_cast<std::uint64_t>(offset) + 12;
  if (title_start > records.size()) return fail("Book node outside index");
  const std::string_view after = records.substr(static_cast<std::size_t>(title_start));
  const std::size_t nul = after.find('\0');
  if (after.empty() || nul == std::string_view::npos)
    return fail("Unterminated book title");
  node.title = TRY(decode(config, after.substr(0, nul)));
  const std::uint64_t descriptor_at = title_start + nul + 1;
  const std::uint16_t length = TRY(u16le(records, descriptor_at));
  const std::string_view descriptor = TRY(slice(records, descriptor_at + 2, length));
  if (descriptor.size() >= 8) {
    node.body = TRY(slice(bodies, TRY(u32le(descriptor, 0)), TRY(u32le(descriptor, 4))));
  }
  return node;
}

// The node's title path, root side first.
Result<std::string> title_path(const std::vector<Node>& nodes, std::size_t start) {
  std::unordered_set<std::size_t> visited;
  std::vector<std::string_view> titles;
  std::size_t m = start;
  while (true) {
    if (!visited.insert(m).second) return fail("Cycle in book index");
    if (m >= nodes.size()) return fail("Book parent outside index");
    if (!nodes[m].title.empty()) titles.push_back(nodes[m].title);
    const std::uint32_t parent = nodes[m].parent;
    if (parent == no_parent) break;
    if (parent % 4 != 0) return fail("Invalid book parent offset");
    m = parent / 4;
  }
  std::string key;
  for (auto it = titles.rbegin(); it != titles.rend(); ++it) {
    if (!key.empty()) key += " / ";
    key += *it;
  }
  return key;
}

}  // namespace

Result<std::vector<Entry>> load(const conf::Config& config,
                                const std::filesystem::path& data_path,
                                Loading& loading) {
  const std::string index = TRY(read(suffix(data_path, ".idx"), config.library_root));
  const std::string records = TRY(read(suffix(data_path, ".dat"), config.library_root));
  const std::string bodies = TRY(read(suffix(data_path, ".bdt"), config.library_root));
  if (index.size() % 4 != 0) return fail("Incomplete book index");

  std::vector<Node> nodes;
  nodes.reserve(index.size() / 4);
  for (std::size_t k = 0; k < index.size() / 4; ++k) {
    nodes.push_back(TRY(read_node(config, index, records, bodies, k)));
  }
  std::vector<Entry> entries;
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    if (nodes[n].body.empty()) continue;
    std::string key = TRY(title_path(nodes, n));
    entries.push_back(TRY(entry(config, std::move(key), nodes[n].body, "entry",
                                fmt::format("tree:{}", n), loading)));
  }
  return entries;
}

}  // namespace orvane_sword::genbook
