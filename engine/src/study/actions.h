// The study actions: every question the interface's study features ask of
// the module library (entry lists and articles, the same verse in every
// Bible, aligned chapters, commentary and cross-references for a verse,
// related topics, resources, harmony passages, word study) as an action
// name, a module key, a verse and a text argument, answered by one JSON
// value.
//
// Thread safety: study() runs on the caller's thread while the caller holds
// the module library's lock for the whole call; it uses the open modules'
// connections without further locking, starts no thread and takes no other
// lock. The two word-study actions build and read word index files under
// that lock too; the study commands (study/commands.h) therefore run word
// study themselves, outside the lock.
#pragma once

#include <filesystem>
#include <string_view>

#include "error/error.h"
#include "json/json.h"
#include "library/library.h"
#include "reference/verse_ref.h"

namespace study {

// The outer sentence around the failures of an unknown action, of "align"
// once its keys are read, and of the word study itself.
inline constexpr std::string_view study_failed = "Study query failed";
inline constexpr std::string_view unknown_action = "Unknown study action";

// Answers the study action `action` (compared byte for byte) about the
// module `key` of the library's listed modules, the verse `reference` and
// the text `query`. `cache` is the study cache folder for Strong's word
// indexes, used only by "words" and "occurrences". Objects built here have
// their members in byte order of their names; records (VerseRef, Verse,
// Commentary, Resource) keep their own member order.
//
//   "keys"     (module with entries; query: text found in keys, any ASCII
//              case; "" finds all) → [entry key…] by sort key, then key
//   "entry"    (module with entries; query: entry key) → its markup
//   "align"    (base Bible; the reference's chapter; query: JSON array of
//              two to six Bible keys) → aligned rows (aligned_chapter.h)
//   "words"    (query: Strong's number) → word study of every Bible
//   "occurrences" (the Bible to study; query: Strong's number) → its study
//   "compare"  (numbering of the verse; the verse) →
//              [{key, message, title, verses}…], one per Bible
//   "resource" (module with resources; query: resource key) → Resource
//   "commentary" (commentary; the verse; query: key of the verse's
//              numbering, "" for the commentary's own) → [Commentary…]
//   "references" (Bible read; the verse) → [{reference, verses}…] from every
//              cross-reference source
//   "related-topics" (topical module; the verse; query: key of the verse's
//              numbering, "" for the module's own) → [topic key…] sorted
//   "harmony-passage" (Bible read; query: typed passage) → [Verse…]
//
// Fails with one sentence; "Study query failed" stands around "Unknown
// study action", around the failures of "align" after its keys are read,
// and around the word study's own failure. Every other failure is the
// inner sentence alone: "This module is no longer installed", SQLite's
// ("Query returned no rows" for a missing entry), the validator's, the
// JSON reader's (keys of "align"), the reference parser's, a module
// reader's, Library::map's or Library::strong's. No partial answer is
// given.
// Requires: the caller holds the module library's lock.
[[nodiscard]] Result<Json> study(library::Library& library, std::string_view action,
                                 std::string_view key,
                                 const reference::VerseRef& reference,
                                 std::string_view query,
                                 const std::filesystem::path& cache);

}  // namespace study
