// Turning an indexed document that holds a Bible text or a commentary into
// a module: the proposal of one entry per verse (Index::draft, read from
// the document's stored pages), the reviewed rows it comes back as
// (`Draft`), and the conversion of those rows into a module file
// (Index::convert).
//
// Both steps are bounded: at most 40,000 entries and 32 MiB of reference
// and HTML text, and a proposal takes at most 10 seconds, so that a huge
// document is refused with a sentence that asks the user to split it.
//
// Thread safety: the functions here share only constant data (the verse
// number rule), so proposals and conversions may run at once, each on its
// own index connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/json.h"

namespace documents {

inline constexpr std::size_t max_draft_entries = 40'000;
inline constexpr std::size_t max_draft_text = 33'554'432;  // 32 MiB
inline constexpr std::chrono::seconds max_draft_time{10};
// The longest start of a line that is tried as a written reference.
inline constexpr std::size_t max_reference_prefix = 128;

inline constexpr std::string_view too_many_entries =
    "This document has too many entries to convert in one go (limit 40,000). Split it "
    "into smaller documents.";
inline constexpr std::string_view too_much_text =
    "This document has too much text to convert in one go (limit 32 mebibytes). Split it "
    "into smaller documents.";
inline constexpr std::string_view too_long =
    "This document takes too long to convert in one go. Split it into smaller documents.";
// The conversion's refusals.
inline constexpr std::string_view choose_kind = "Choose Bible or commentary";
inline constexpr std::string_view choose_scheme = "Choose verse numbering";
inline constexpr std::string_view no_entries = "No entries to save";
inline constexpr std::string_view no_longer_indexed = "Document is no longer indexed";
inline constexpr std::string_view doubtful_entry =
    "Review and confirm every doubtful entry before saving";
inline constexpr std::string_view verse_missing = "Each entry needs a verse number";
inline constexpr std::string_view verse_not_positive = "Verse number must be positive";
// Followed by the row's reference text.
inline constexpr std::string_view not_in_numbering =
    "Reference does not exist in the chosen numbering: ";
inline constexpr std::string_view bible_range =
    "Bible entries must have one verse each; split ranges before saving";
inline constexpr std::string_view entry_text_missing = "Each entry needs text";

// One proposed or reviewed entry.
struct Draft {
  std::uint32_t page = 0;  // the page on which the entry begins
  // As proposed, "JHN 3:16" or "GEN 1:1-3", empty when none was found; a
  // reviewed row may hold any text reference::parse reads.
  std::string reference;
  std::string html;       // "<p>…</p>" paragraphs of escaped text
  bool doubtful = false;  // the user must look at it; convert refuses it

  bool operator==(const Draft&) const = default;
};

// {"page","reference","html","doubtful"}, in this order.
Json to_json(const Draft& draft);

// Reads a row: an object with all four keys (others ignored, a key given
// twice refused) or an array of the four values in that order; any other
// kind fails as "invalid type: …, expected struct Draft".
[[nodiscard]] Result<Draft> draft_from_json(const Json& value);

// Reads an array of rows; another kind fails with the reader's type error.
[[nodiscard]] Result<std::vector<Draft>> drafts_from_json(const Json& value);

// A proposal under construction: its entries and the running byte total of
// their reference and HTML texts, kept within the limits above.
class DraftBuilder {
 public:
  // "<p>", `text` escaped as markup::escape writes it, "</p>"; fails with
  // too_much_text when that would not fit into what is left of the 32 MiB.
  [[nodiscard]] Result<std::string> paragraph(std::string_view text) const;

  // Adds an entry: fails with too_many_entries when 40,000 are held
  // already, with too_much_text when its reference and HTML do not fit.
  [[nodiscard]] Result<void> add(Draft entry);

  // Appends a paragraph to the last entry (which must exist) and marks it
  // doubtful; fails with too_much_text when it does not fit.
  [[nodiscard]] Result<void> append(std::string_view paragraph);

  const std::vector<Draft>& entries() const { return entries_; }
  std::vector<Draft> take() && { return std::move(entries_); }

 private:
  std::vector<Draft> entries_;
  std::size_t total_ = 0;
};

// One page as the proposal reads it.
struct DraftPage {
  std::uint32_t number = 0;
  std::string_view text;
  bool machine_read = false;
};

// The proposal over `pages` in order (Index::draft reads them from the
// index): book and chapter headings, verse-numbered lines under the current
// book and chapter, lines that begin with a written reference, and other
// lines joined to the entry before them. The time limit counts from
// `started`. Fails with the limits' sentences; a failure answers no partial
// list.
[[nodiscard]] Result<std::vector<Draft>> propose(
    const std::vector<DraftPage>& pages,
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now());

}  // namespace documents
