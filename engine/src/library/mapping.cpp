// Carrying a verse between two open modules' numberings.
#include <memory>

#include "library/library.h"
#include "versification/scheme.h"

namespace library {
namespace {

using versification::Scheme;

// Whether `verses` holds text for `candidate`: a row whose range reaches
// the candidate's verse and, when the candidate is a lettered part, has that
// part.
bool has_text(const std::vector<module::Verse>& verses,
              const reference::VerseRef& candidate) {
  // Book and chapter are not compared, so the rows must come from the candidate's own passage. A
  // row spanning verses 4 to 6 answers for 5, since 4 <= 5 and 6 >= 5. A candidate without a part
  // accepts a row of any part.
  for (const module::Verse& verse : verses) {
    if (verse.reference.verse <= candidate.verse && verse.end_verse >= candidate.verse &&
        (candidate.part.empty() || verse.reference.part == candidate.part)) {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<Mapped> Library::map(std::string_view from, std::string_view to,
                            reference::VerseRef reference) {
  Open* source = find_open(from);
  if (!source) return fail(std::string(not_installed));
  Open* target = find_open(to);
  if (!target) return fail(std::string(not_installed));

  const std::string& source_numbering = source->reader.metadata().versification;
  const std::string& target_numbering = target->reader.metadata().versification;
  std::vector<reference::VerseRef> candidates;
  std::optional<std::string> message;
  // One Bible mapped to itself keeps its printed reference whether or not the numbering is
  // readable. Two different Bibles with equal numbering text qualify only when it is a known
  // scheme; otherwise they reach the last branch and get the message.
  if (from == to ||
      (source_numbering == target_numbering && Scheme::standard(source_numbering))) {
    candidates.push_back(std::move(reference));
  } else {
    const auto source_scheme = Scheme::standard(source_numbering);
    const auto target_scheme = Scheme::standard(target_numbering);
    if (source_scheme && target_scheme) {
      candidates = (*source_scheme)->map_to(reference, **target_scheme);
    } else {
      candidates.push_back(std::move(reference));
      message = std::string(unknown_correspondence);
    }
  }

  Mapped mapped;
  for (reference::VerseRef& candidate : candidates) {
    // A failed read ends the whole call, even if earlier candidates were found.
    const std::vector<module::Verse> verses = TRY(target->reader.passage(candidate));
    if (has_text(verses, candidate)) mapped.references.push_back(std::move(candidate));
  }
  // A missing passage replaces the unknown-numbering sentence, as there is then no verse to show.
  // An empty candidate list from map_to ends here too.
  if (mapped.references.empty()) {
    mapped.message = std::string(passage_missing);
  } else {
    mapped.message = std::move(message);
  }
  return mapped;
}

Result<std::vector<reference::VerseRef>> Library::study_references(
    std::string_view source_key, std::string_view target_key,
    const reference::VerseRef& reference) {
  Open* source = find_open(source_key);
  if (!source) return fail(std::string(not_installed));
  Open* target = find_open(target_key);
  if (!target) return fail(std::string(not_installed));

  const std::string& source_numbering = source->reader.metadata().versification;
  const std::string& target_numbering = target->reader.metadata().versification;
  // Equal numbering texts are enough here, known or not, unlike in map. Nothing below reads the
  // target's verses, so the result can name places it has no text for.
  if (source_numbering == target_numbering) return std::vector{reference};
  const auto source_scheme = Scheme::standard(source_numbering);
  const auto target_scheme = Scheme::standard(target_numbering);
  // A numbering the program cannot read is compared by printed reference.
  if (!source_scheme || !target_scheme) return std::vector{reference};
  return (*source_scheme)->map_to(reference, **target_scheme);
}

}  // namespace library
