// SWORD record markup into the program's stored markup, and the reference
// targets and book codes that SWORD markup uses.
//
// SWORD records mix OSIS, ThML, TEI and GBF with plain HTML tags, often
// carelessly. `convert` handles every tag by its name alone, in one scan with
// a stack of open elements: it repairs the nesting of what it keeps, drops
// what it does not understand (keeping the text inside), takes notes and
// headings out of the running text, and attaches GBF and ThML word
// annotations to the word before them. It never fails, and what it writes is
// always well-formed stored markup.
//
// All functions are pure and safe to call from any thread. Every text they
// take must be valid UTF-8 (decoded record texts are).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markup/note.h"
#include "reference/verse_ref.h"

namespace orvane_sword::rich {

// One record's markup after conversion.
struct Converted {
  // The record's own text, without the enclosing root element. Each note
  // stands in it as an empty anchor <note marker="n" kind="…"/>.
  std::string markup;
  // The note bodies in the order their notes closed; the n-th (from 1) has
  // the marker "n". Kinds are "footnote" and "cross-reference".
  std::vector<markup::Note> notes;
  // Every heading's markup, in the order the headings closed.
  std::vector<std::string> headings;
  // A paragraph start was met outside every note and heading.
  bool paragraph = false;
  // markup::plain(markup), made in the same pass as `markup`.
  std::string plain;

  bool operator==(const Converted&) const = default;
};

// Converts one record's markup. Never fails: unknown tags are dropped with
// their text kept, stray closing tags ignored, open elements, notes and
// headings closed at the end; an unterminated tag, comment or CDATA section
// ends the record there. Time and memory are linear in the text's length.
Converted convert(std::string_view text);

// An OSIS dotted reference: "Gen.1" or "Gen.1.1".
struct Dotted {
  std::string_view book;  // one of the 92 book codes
  std::uint32_t chapter = 0;
  std::optional<std::uint32_t> verse;

  bool operator==(const Dotted&) const = default;
};

// The target of a ref element ("GEN 1:1-3", "GEN 1:1", "GEN 1") for one
// reference text: an OSIS dotted reference or range within one chapter
// ("Gen.1.1-Gen.1.3"), else a typed reference ("Gen 1:1-3", "Jud 5:1" read
// as Judges). Nothing for text it cannot read, for a range that runs
// backwards or crosses a chapter, and for chapter 0 (no passage has it).
std::optional<std::string> target(std::string_view text);

// Reads "Book.chapter" or "Book.chapter.verse"; the book through book_code,
// the numbers as unsigned 32-bit decimals with an optional leading "+".
std::optional<Dotted> dotted(std::string_view text);

// The book code of an OSIS book abbreviation (any ASCII case) or a SWORD
// book name ("I Samuel", "Revelation of John", "Prayer of Azariah"), else of
// any name the reference reader knows. The view is static.
std::optional<std::string_view> book_code(std::string_view name);

// Rewrites the bare <scripRef>…</scripRef> elements of a verse-keyed
// record: each piece of their text between "," and ";" that reads as a
// reference, once completed from the verse being read ("5" in GEN 1 is
// GEN 1:5, "2:4" is GEN 2:4, and each reference read sets the book and
// chapter for the pieces after it), becomes a scripRef element with that
// passage. Only book and chapter of `verse` are used. Nothing when the
// markup holds no complete bare scripRef element (it stays as it is).
std::optional<std::string> contextual_references(std::string_view markup,
                                                 const ::reference::VerseRef& verse);

}  // namespace orvane_sword::rich
