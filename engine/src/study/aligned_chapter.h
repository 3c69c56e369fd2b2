// The aligned comparison of one chapter of two to six Bibles: one row per
// verse, even where the Bibles number their verses differently.
//
// Thread safety: runs on the caller's thread with the module library's lock
// held for the whole call (the Library and its readers are used without
// further locking); starts no thread and takes no other lock.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/json.h"
#include "library/library.h"
#include "reference/verse_ref.h"

namespace study {

// The sentences of the comparison.
inline constexpr std::string_view choose_bibles = "Choose two to six Bibles";
inline constexpr std::string_view requires_bibles = "Comparison requires Bibles";

// The chapter of `reference` (its book and chapter; the whole reference only
// when the base Bible has no verse in that chapter) compared across the
// Bibles `keys`, in column order (an entry may repeat; `base` need not be
// one of them), anchored in the numbering of the Bible `base`.
//
// Every verse of every compared Bible is carried into the base numbering;
// a verse that has no place there gets a row of its own, anchored at its
// own reference with its Bible's key as origin. Rows are sorted by anchor,
// then origin; a row is left out when no column has a verse for it. Answers
// the array of rows
//   {"columns": [{"key", "message", "title", "verses": [Verse…]}…],
//    "origin": key, "reference": VerseRef}
// where "message" is "This passage does not exist in this Bible." for a
// cell without verses, else null.
// Fails, dropping all work, with choose_bibles (fewer than two or more than
// six keys, tested before anything is looked up), "This module is no longer
// installed", requires_bibles (an entry of keys whose kind is not "bible",
// found in its turn) or a module reader's error.
// Requires: the caller holds the module library's lock.
[[nodiscard]] Result<Json> aligned_chapter(library::Library& library,
                                           std::string_view base,
                                           const reference::VerseRef& reference,
                                           std::span<const std::string> keys);

}  // namespace study
