#include "markup/references.h"

#include <unordered_set>

#include "markup/xml_tree.h"
#include "reference/passage.h"

namespace markup {

namespace {

// One range gives at most this many verses after its first.
constexpr std::uint32_t max_range_extra_verses = 1000;

struct VerseKeyHash {
  std::size_t operator()(const reference::VerseRef& ref) const {
    std::size_t h = std::hash<std::string>{}(ref.book);
    h = h * 31 + ref.chapter;
    return h * 31 + ref.verse;
  }
};

}  // namespace

std::vector<reference::VerseRef> references(std::string_view markup) {
  std::vector<reference::VerseRef> found;
  const Result<XmlTree> tree = parse_wrapped(markup);
  if (!tree) return found;
  // Repeats are found through a set beside the list, so a text naming many
  // verses costs linear time, not a scan of the list for each verse.
  std::unordered_set<reference::VerseRef, VerseKeyHash> seen;
  for (const XmlTree::Node& node : tree->nodes()) {
    if (node.kind != XmlTree::Kind::Element || tree->name(node) != "ref") continue;
    const std::optional<std::string_view> target = tree->attribute(node, "target");
    if (!target) continue;
    const Result<reference::Passage> passage = reference::parse(*target);
    if (!passage) continue;
    const std::uint32_t first = passage->verse.value_or(1);
    std::uint32_t last = first;
    if (passage->end_verse) {
      const std::uint32_t limit = first > UINT32_MAX - max_range_extra_verses
                                      ? UINT32_MAX
                                      : first + max_range_extra_verses;
      last = std::min(*passage->end_verse, limit);
    }
    for (std::uint64_t verse = first; verse <= last; ++verse) {
      reference::VerseRef ref = reference::VerseRef::make(
          passage->book, passage->chapter, static_cast<std::uint32_t>(verse));
      if (seen.insert(ref).second) found.push_back(std::move(ref));
    }
  }
  return found;
}

}  // namespace markup
