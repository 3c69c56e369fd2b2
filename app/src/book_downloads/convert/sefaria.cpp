/*
 * Builds a module from a Sefaria edition's nested JSON text and, as a separate later step,
 * attaches verse links to it. `sefaria_module` checks the edition against the catalogue, settles
 * whether it becomes a bible, a commentary or topics, and lets `walk` go down the text, counting
 * positions as it goes. Each non-blank string ends as one verse, comment or keyed entry.
 * `apply_links` finds those entries again by their keys, so the form that `entry_key` gives them
 * must match the addresses in the links file. It touches `entries` only, not verses or commentary.
 */
#include "book_downloads/convert/sefaria.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <re2/re2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "book_downloads/catalog/books.h"
#include "book_downloads/catalog/sefaria.h"
#include "book_downloads/convert/archive.h"
#include "book_downloads/convert/roads.h"
#include "book_downloads/digest.h"
#include "file/descriptor.h"
#include "json/strict.h"
#include "markup/escape.h"
#include "markup/html.h"
#include "markup/plain.h"
#include "reference/books.h"
#include "reference/passage.h"
#include "text/unicode.h"

namespace book_downloads::convert {
namespace {

constexpr std::size_t max_links = 100'000;
// Counts pairs of an entry and a passage, since one link can cover many entries.
constexpr std::size_t max_associations = 100'000;
constexpr std::size_t max_link_span = 10'001;  // entries one link may cover

// The two classical Aramaic translations, titled by their translators.
constexpr std::string_view translation_prefixes[] = {"Onkelos ", "Targum Jonathan on "};

const RE2& links_pattern() {
  // Built once, on first use, and kept for the rest of the run.
  static const RE2 pattern(R"re(data-ref=["']([^"']+)["'])re");
  return pattern;
}

bool any_repeat(const Json::json_pointer&, std::string_view) { return true; }

// Goes on behind the inserted text, so a replacement is never searched again. `from` must not be
// empty, as an empty text is found everywhere and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// "II " read as "2 " and then "I " as "1 ", as Sefaria writes book numbers.
std::string arabic_numbers(std::string text) {
  // The longer numeral goes first: "II Samuel" becomes "2 Samuel", while the other order would
  // make it "I1 Samuel".
  replace_all(text, "II ", "2 ");
  replace_all(text, "I ", "1 ");
  return text;
}

std::optional<reference::Passage> passage_of(std::string_view text) {
  auto passage = reference::parse(arabic_numbers(std::string(text)));
  if (!passage) return std::nullopt;
  return std::move(*passage);
}

// A passage without a verse is labelled by the first verse of its chapter, so chapter 3 alone ends
// in "3:1". The end of a range is left out here.
std::string label_of(const reference::Passage& passage) {
  return fmt::format("{} {}:{}", passage.book, passage.chapter,
                     passage.verse.value_or(1));
}

std::string ref_element(std::string_view target, std::string_view content) {
  return fmt::format(" <ref target=\"{}\">{}</ref>", target, markup::escape(content));
}

// Gives null for a value that is no object, a missing member and one that is no string, so callers
// test once. The pointer goes into `object` and lasts only as long as it does.
const std::string* string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

std::string entry_key(const std::string& title, const std::vector<std::uint32_t>& path,
                      bool daf) {
  std::string key = title + " ";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) key += ':';
    if (i == 0 && daf) {
      // Counts two sides to a leaf, starting at 1a: position 3 gives (3 + 1) / 2 = 2 and is odd,
      // so "2a"; position 4 gives "2b". The path 3, 5 thus becomes "2a:5" after the title.
      key += fmt::format("{}{}", (path[0] + 1) / 2, path[0] % 2 == 1 ? "a" : "b");
    } else {
      key += std::to_string(path[i]);
    }
  }
  return key;
}

Result<void> add_string(const std::string& raw, const std::vector<std::uint32_t>& path,
                        module::Module& module, const std::optional<std::string>& code,
                        const std::optional<std::string>& base, const std::string& title,
                        bool daf) {
  // A blank string adds nothing, but its position was already counted, so the numbers after it
  // stay right.
  if (text::trim(raw).empty()) return {};
  std::string markup = markup::html(raw);
  re2::StringPiece input(raw);
  re2::StringPiece captured;
  // Links are read from the raw text, and each match moves `input` past itself. References that do
  // not parse are passed over; the rest are appended behind the markup in the order found.
  while (RE2::FindAndConsume(&input, links_pattern(), &captured)) {
    const std::string_view text(captured.data(), captured.size());
    if (const auto passage = passage_of(text)) {
      markup += ref_element(label_of(*passage), text);
    }
  }
  if (code) {
    // A verse needs exactly a chapter and a verse number; any other depth fails the whole book.
    if (path.size() != 2) return fail("Unsupported scripture numbering");
    module::Verse verse;
    verse.reference = reference::VerseRef::make(*code, path[0], path[1]);
    verse.end_verse = path[1];
    verse.markup = std::move(markup);
    module.verses.push_back(std::move(verse));
  } else if (base) {
    // Deeper levels are allowed and fall on the same verse: the path 3, 16, 2 is a comment on
    // chapter 3, verse 16.
    if (path.size() < 2) return fail("Unsupported commentary numbering");
    module::Commentary comment;
    comment.start = reference::VerseRef::make(*base, path[0], path[1]);
    comment.end = comment.start;
    comment.markup = std::move(markup);
    module.commentary.push_back(std::move(comment));
  } else {
    module::Entry entry;
    entry.key = entry_key(title, path, daf);
    // Padded to nine digits so that sorting as text keeps the order of the walk; unpadded, "10"
    // would come before "2".
    entry.sort_key = fmt::format("{:09}", module.entries.size());
    entry.markup = std::move(markup);
    module.entries.push_back(std::move(entry));
  }
  return {};
}

// The Bible book a commentary or translation title is about, or none.
std::optional<std::string> base_code(const std::string& title, const std::string& kind) {
  // A title with this prefix is settled here: if the rest names no Bible book the answer is none,
  // and the later rules are not tried.
  if (title.starts_with(catalog::commentator_prefix)) {
    return catalog::canonical_title(
        std::string_view(title).substr(catalog::commentator_prefix.size()));
  }
  for (const std::string_view prefix : translation_prefixes) {
    if (title.starts_with(prefix)) {
      if (auto code =
              catalog::canonical_title(std::string_view(title).substr(prefix.size())))
        return code;
    }
  }
  if (kind == "Targum") {
    // Tries what follows each space, longest part first: "A B C" is tried as "B C" and then as
    // "C".
    for (std::size_t space = title.find(' '); space != std::string::npos;
         space = title.find(' ', space + 1)) {
      if (auto code = catalog::canonical_title(std::string_view(title).substr(space + 1)))
        return code;
    }
  }
  return std::nullopt;
}

}  // namespace

// `path` holds the 1-based positions from the outermost array down to `value` and is the same
// again on return, after a failure too. The first failure ends the walk, and what was already
// added stays in `module`.
Result<void> walk(const Json& value, std::vector<std::uint32_t>& path,
                  module::Module& module, const std::optional<std::string>& code,
                  const std::optional<std::string>& base, const std::string& title,
                  bool daf) {
  if (value.is_array()) {
    std::uint32_t position = 0;
    for (const Json& element : value) {
      path.push_back(++position);
      auto walked = walk(element, path, module, code, base, title, daf);
      // Taken off before the result is looked at, because TRY may return from here.
      path.pop_back();
      TRY(std::move(walked));
    }
    return {};
  }
  if (value.is_object()) {
    std::vector<std::pair<std::string_view, const Json*>> members;
    for (const auto& [name, member] : value.items()) members.emplace_back(name, &member);
    // Sorted by name, so the order of the entries does not depend on how the members were ordered
    // in parsing.
    std::ranges::sort(members, {}, &std::pair<std::string_view, const Json*>::first);
    for (const auto& [name, member] : members) {
      // Named sections cannot be numbered as chapter and verse, so everything below becomes keyed
      // entries, even in a Bible book. The section's name joins the title ("Title, Name"), and
      // leaf numbering is switched off.
      TRY(walk(*member, path, module, std::nullopt, std::nullopt,
               fmt::format("{}, {}", title, name), false));
    }
    return {};
  }
  if (value.is_string()) {
    return add_string(value.get_ref<const std::string&>(), path, module, code, base,
                      title, daf);
  }
  // Reached for null, numbers and booleans, hence also for an edition without any text.
  return fail("Sefaria changed this book's text format");
}

// First and last index, both included, of the entries an address covers. An exact key stands for
// itself alone; otherwise the address is taken as a parent, so "T 2" covers "T 2:1", "T 2:2" and
// so on.
std::optional<std::pair<std::size_t, std::size_t>> bounds(const KeyMap& keys,
                                                          std::string_view anchor) {
  if (const auto found = keys.find(anchor); found != keys.end()) {
    return std::pair{found->second, found->second};
  }
  // The colon keeps "T 1" from also matching "T 10:1".
  const std::string prefix = std::string(anchor) + ":";
  std::optional<std::pair<std::size_t, std::size_t>> range;
  for (auto it = keys.lower_bound(prefix);
       it != keys.end() && it->first.starts_with(prefix); ++it) {
    if (!range) {
      range = std::pair{it->second, it->second};
    } else {
      // The keys come in text order, where "T 1:10" stands before "T 1:2", so the first and last
      // match need not hold the smallest and largest index.
      range->first = std::min(range->first, it->second);
      range->second = std::max(range->second, it->second);
    }
  }
  return range;
}

// Reads an address as a range and completes its shortened end from the beginning. "T 1:3-5" ends
// at "T 1:5", "T 1:3-2:4" at "T 2:4" and "T 2a-3b" at "T 3b". Gives none when either end covers no
// entry.
std::optional<std::pair<std::size_t, std::size_t>> range_bounds(const KeyMap& keys,
                                                                std::string_view anchor) {
  // The last dash is used, so dashes within a title do no harm.
  const std::size_t dash = anchor.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view head = anchor.substr(0, dash);
  const std::string_view tail = anchor.substr(dash + 1);
  // An end that does not start with a digit means that the dash belongs to a name.
  if (tail.empty() || tail[0] < '0' || tail[0] > '9') return std::nullopt;
  std::string end;
  const auto after_last_space = [&]() -> std::optional<std::string> {
    const std::size_t space = head.rfind(' ');
    if (space == std::string_view::npos) return std::nullopt;
    return fmt::format("{} {}", head.substr(0, space), tail);
  };
  // An end with its own colon replaces everything after the title's last space, not just the last
  // number.
  if (tail.find(':') != std::string_view::npos) {
    auto key = after_last_space();
    if (!key) return std::nullopt;
    end = std::move(*key);
  } else if (const std::size_t colon = head.rfind(':'); colon != std::string_view::npos) {
    end = fmt::format("{}:{}", head.substr(0, colon), tail);
  } else {
    auto key = after_last_space();
    if (!key) return std::nullopt;
    end = std::move(*key);
  }
  const auto first = bounds(keys, head);
  const auto last = bounds(keys, end);
  if (!first || !last) return std::nullopt;
  // Each end may cover several entries, so the range runs from the first one's start to the last
  // one's end. It can run backwards; the caller must test for that.
  return std::pair{first->first, last->second};
}

Result<module::Module> sefaria_module(const Job& job) {
  const Book& book = job.book;
  const Json edition =
      TRY(json::parse_strict(TRY(read_work_file(job.download)), any_repeat));
  const std::string* title = string_member(edition, "title");
  const std::string* version = string_member(edition, "versionTitle");
  const std::string* language = string_member(edition, "actualLanguage");
  // The plain language member is looked at only when the more exact one is missing or no string.
  if (!language) language = string_member(edition, "language");
  if (!title || *title != book.source_id || !version || *version != book.version ||
      !language || *language != book.language) {
    return fail("Sefaria returned a different edition");
  }
  const std::string* license = string_member(edition, "license");
  // The licence has to equal the listed one and also count as free, so a listing alone is not
  // enough.
  if (!license || *license != book.licence || !catalog::free_licence(*license)) {
    return fail("Sefaria changed this edition's licence. Reload its editions");
  }
  const std::optional<std::string> code = catalog::canonical_title(*title);
  // A title that is itself a Bible book is never tried as a commentary.
  const std::optional<std::string> base =
      code ? std::nullopt : base_code(*title, book.kind);
  const char* kind = code ? "bible" : base ? "commentary" : "topics";

  module::Module module;
  module.metadata = module::Metadata::make(book.id, kind, book.name);
  const std::string* source = string_member(edition, "versionSource");
  const std::string* notes_html = string_member(edition, "versionNotes");
  const std::string notes =
      TRY(markup::plain(markup::html(notes_html ? *notes_html : "")));
  module.metadata.licence =
      fmt::format("{}\nEdition: {}\nOriginal source: {}\n{}", book.licence, book.version,
                  source ? *source : "Not supplied", notes);
  module.metadata.versification = "org";
  // Only a bible module gets a book added, and it must be there before the walk adds its verses.
  if (code) module.add_book(*code, reference::name(*code));

  bool daf = false;
  if (const auto categories = edition.find("categories");
      categories != edition.end() && categories->is_array()) {
    // This category marks works numbered by leaf and side, which changes how `entry_key` writes
    // the first number.
    daf = std::ranges::any_of(*categories, [](const Json& category) {
      return category.is_string() && category.get_ref<const std::string&>() == "Bavli";
    });
  }
  const auto text = edition.find("text");
  std::vector<std::uint32_t> path;
  // A missing text is passed on as null, which `walk` refuses as a changed format.
  TRY(walk(text == edition.end() ? Json() : *text, path, module, code, base,
           book.source_id, daf));
  // A text made up of blank strings walks without error, so emptiness has to be tested separately.
  if (module.verses.empty() && module.entries.empty() && module.commentary.empty()) {
    return fail("Sefaria returned an empty book");
  }
  return module;
}

// Needs `book.links_url` to be set. The source and licence are appended to, so the book's own
// metadata must already be in place. A failure can come after some entries have got their links,
// so the module is not to be used then.
Result<void> apply_links(module::Module& module, const Book& book,
                         const std::filesystem::path& download) {
  std::filesystem::path path = download;
  // Only the last extension is exchanged: "x.json" becomes "x.links.json".
  path.replace_extension("links.json");
  const std::string bytes = TRY(read_work_file(path));
  auto parsed = json::parse_strict(bytes, any_repeat);
  if (!parsed) {
    return fail(std::move(parsed.error()).context("Sefaria changed its verse links"));
  }
  const Json& links = *parsed;
  if (!links.is_array()) return fail("Sefaria changed its verse links");
  if (links.size() > max_links) return fail("Sefaria returned too many verse links");

  KeyMap keys;
  for (std::size_t i = 0; i < module.entries.size(); ++i) {
    // When two entries share a key, the later one receives the links.
    keys.insert_or_assign(module.entries[i].key, i);
  }
  // Remembers which passage was already written to which entry, so that repeated or overlapping
  // links add it once.
  std::set<std::pair<std::size_t, std::string>, std::less<>> written;
  for (const Json& link : links) {
    const std::string* anchor = string_member(link, "anchorRef");
    if (!anchor) return fail("Sefaria changed its verse-link addresses");
    const std::string* target = string_member(link, "ref");
    if (!target) target = string_member(link, "sourceRef");
    if (!target) return fail("Sefaria changed its verse-link targets");
    const auto passage = passage_of(*target);
    // A target that is no Bible passage is skipped, whereas a link lacking its anchor or target
    // fails the whole file.
    if (!passage) continue;
    auto range = bounds(keys, *anchor);
    // The exact reading goes first, so a key that itself contains a dash is not split.
    if (!range) range = range_bounds(keys, *anchor);
    if (!range) continue;
    // A range running backwards names nothing, like a target that does not
    // parse.
    if (range->second < range->first) continue;
    // The difference is one less than the number of entries: 10,000 is the last that passes,
    // covering 10,001 entries.
    if (range->second - range->first >= max_link_span) {
      return fail("A Sefaria link covers too many entries");
    }
    std::string label = label_of(*passage);
    // The label carries the range's end, so the same start with a different end counts as another
    // passage.
    if (passage->end_verse) label += fmt::format("-{}", *passage->end_verse);
    for (std::size_t at = range->first; at <= range->second; ++at) {
      if (!written.emplace(at, label).second) continue;
      // Tested after the insertion, so exactly 100,000 pairs pass and the next one fails.
      if (written.size() > max_associations) {
        return fail("The book has too many verse-link associations");
      }
      module.entries[at].markup += ref_element(label, *target);
    }
  }
  Sha256 digest = TRY(Sha256::start());
  // Taken over the bytes as read, not over the parsed JSON, so it can be compared with the file
  // itself.
  digest.update(bytes);
  module.metadata.source += fmt::format("; verse links: {}; links sha256={}",
                                        *book.links_url, TRY(digest.finish()));
  module.metadata.licence +=
      "\nVerse links: Sefaria, Creative Commons Attribution (CC BY 4.0).";
  return {};
}

}  // namespace book_downloads::convert
