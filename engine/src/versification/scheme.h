// Verse-numbering schemes. Bibles do not all number their verses alike: a
// Scheme says which chapters and verses a Bible has and how each of its
// verses corresponds to the base numbering "org". Schemes are read from
// numbering texts in the Paratext ".vrs" form; six published ones are built
// in ("org", "eng", "lxx", "vul", "rsc", "rso") and a module may carry its own
// as "vrs:" followed by the whole text.
//
// A Scheme is immutable once built and handed out as a shared pointer; every
// method is const and safe from any thread without locking.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error/error.h"
#include "reference/verse_ref.h"

namespace versification {

using reference::VerseRef;

class Scheme {
 public:
  // The shared scheme named `name`: one of the six built-in names (built on
  // first request, then shared for the life of the process), or "vrs:"
  // followed by a numbering text (parsed once and kept in a small cache by
  // its name). Any other name fails with
  // "Unknown versification scheme: {name}".
  [[nodiscard]] static Result<std::shared_ptr<const Scheme>> standard(
      std::string_view name);

  // Parses a numbering text into a new scheme named `name` (a copy). The
  // first problem ends the parse with its sentence; nothing partial is
  // returned.
  [[nodiscard]] static Result<std::shared_ptr<const Scheme>> from_data(
      std::string_view name, std::string_view numbering);

  Scheme(const Scheme&) = delete;
  Scheme& operator=(const Scheme&) = delete;

  const std::string& name() const { return name_; }

  // The last verse of (book, chapter) for every chapter the scheme knows.
  const std::map<std::pair<std::string, std::uint32_t>, std::uint32_t>& chapters() const {
    return chapters_;
  }
  // For a verse of this scheme, the verses of the base numbering it
  // corresponds to, each once, in the order met.
  const std::map<VerseRef, std::vector<VerseRef>>& mappings() const { return mappings_; }
  // Verses this scheme does not have.
  const std::set<VerseRef>& excluded() const { return excluded_; }

  // The last verse of the chapter, if the scheme has a limit for it.
  std::optional<std::uint32_t> chapter_limit(std::string_view book,
                                             std::uint32_t chapter) const;

  // Whether the scheme has the verse: not excluded, and either a mapping key
  // or within its chapter's limit (verse 1 to the limit; the part is not
  // looked at there).
  bool contains(const VerseRef& ref) const;

  // The verses of `destination` that `ref` (a verse of this scheme)
  // corresponds to, through the base numbering: in VerseRef order, each
  // once; empty when there is none or this scheme does not contain `ref`.
  std::vector<VerseRef> map_to(const VerseRef& ref, const Scheme& destination) const;

 private:
  class Builder;
  explicit Scheme(std::string name) : name_(std::move(name)) {}

  // A mapping key seen from the base verse it lists: the part of that list
  // entry, and the key.
  struct Listed {
    std::string part;
    VerseRef key;
  };
  struct VerseKey {
    std::string book;
    std::uint32_t chapter;
    std::uint32_t verse;
    bool operator==(const VerseKey&) const = default;
  };
  struct VerseKeyHash {
    std::size_t operator()(const VerseKey& k) const;
  };

  bool within_limits(const VerseRef& ref) const;
  void index_mappings();

  std::string name_;
  std::map<std::pair<std::string, std::uint32_t>, std::uint32_t> chapters_;
  std::map<VerseRef, std::vector<VerseRef>> mappings_;
  std::set<VerseRef> excluded_;
  // Built once with the scheme: for each base verse (book, chapter, verse),
  // the mapping keys whose lists hold it, so map_to needs no walk of every
  // mapping.
  std::unordered_map<VerseKey, std::vector<Listed>, VerseKeyHash> listed_by_base_;
};

// The verses one range text names: "BOOK chapter:verse[-verse]", a verse
// optionally followed by a part ("ESG 1:1a-1c"). Fails with the range
// sentences ("Missing book in mapping", "Reversed mapping", …).
[[nodiscard]] Result<std::vector<VerseRef>> range(std::string_view text);

// One end of a range: the leading ASCII digits are the verse, the rest
// (unchanged, untrimmed) is its part.
[[nodiscard]] Result<std::pair<std::uint32_t, std::string>> range_number(
    std::string_view text);

// The built-in scheme an outside program's numbering name stands for
// ("Bible.KJV" → "eng"), or nothing.
std::optional<std::string_view> source_scheme(std::string_view outside_name);

// Repairs one legacy metadata value: a Bible whose numbering is still the
// importers' placeholder ("source:…") and whose source records an e-Sword
// Bible file ("… .bblx (e-Sword)") gets "eng". Changes `versification` in
// place or leaves it as it is.
void resolve_legacy(std::string& versification, std::string_view kind,
                    std::string_view source);

}  // namespace versification
