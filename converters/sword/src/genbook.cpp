#include "genbook.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The title paths of a book's nodes, root side first, each made once from
// its parent's and kept: a walk up from a node stops at the first node
// whose path is known, so a deep tree costs its paths' length, not a walk
// to the root for every node. Every path kept is counted by the loading,
// which bounds a tree whose paths grow with the square of its depth.
class TitlePaths {
 public:
  TitlePaths(const std::vector<Node>& nodes, Loading& loading)
      : nodes_(nodes),
        paths_(nodes.size()),
        walking_(nodes.size(), false),
        loading_(loading) {}

  // The path of node `start`, with the checks of a walk to the root in its
  // order: "Cycle in book index", "Book parent outside index", "Invalid book
  // parent offset". The view lives as long as this object.
  Result<std::string_view> of(std::size_t start) {
    std::vector<std::size_t> chain;  // from `start` up, paths still unknown
    std::string_view known;          // the path above the chain's top
    std::size_t m = start;
    while (true) {
      if (m < nodes_.size() && walking_[m]) return fail("Cycle in book index");
      if (m >= nodes_.size()) return fail("Book parent outside index");
      if (paths_[m]) {
        known = *paths_[m];
        break;
      }
      walking_[m] = true;
      chain.push_back(m);
      const std::uint32_t parent = nodes_[m].parent;
      if (parent == no_parent) break;
      if (parent % 4 != 0) return fail("Invalid book parent offset");
      m = parent / 4;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const std::string& title = nodes_[*it].title;
      std::string path(known);
      if (!title.empty()) {
        if (!path.empty()) path += " / ";
        path += title;
      }
      TRY(loading_.take(path.size()));
      walking_[*it] = false;
      paths_[*it] = std::move(path);
      known = *paths_[*it];
    }
    return known;
  }

 private:
  const std::vector<Node>& nodes_;
  std::vector<std::optional<std::string>> paths_;  // by node, once made
  std::vector<bool> walking_;                      // on the walk being made
  Loading& loading_;
};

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
  TitlePaths paths(nodes, loading);
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    if (nodes[n].body.empty()) continue;
    std::string key(TRY(paths.of(n)));
    TRY(loading.take(key.size()));
    entries.push_back(TRY(entry(config, std::move(key), nodes[n].body, "entry",
                                fmt::format("tree:{}", n), loading)));
  }
  return entries;
}

}  // namespace orvane_sword::genbook
