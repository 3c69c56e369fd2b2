// The mapping of a SWORD module as read onto the program's own module: its
// kind, metadata, provenance and licence lines, and every record placed as a
// verse, a commentary range, a keyed entry (dictionary, lexicon, devotional,
// general book, introduction or textual variant) or a map picture, with its
// markup converted to stored markup. Problems that do not stop the mapping
// become the module's warnings.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "module/module.h"
#include "module/writer.h"
#include "reader.h"
#include "reference/verse_ref.h"
#include "rich.h"

namespace orvane_sword::adapter {

// Builds the engine module for `module`, with `id` as its id (else the
// section name in ASCII lower case). Reads manifest.json from the folder
// above the module library for the download's provenance, and the map
// pictures of a map module. Fails with the first problem's sentence, among
// them "Locked, not opened", "Missing source manifest directory", "Source
// manifest.json is required alongside the module directory: {}", "Module is
// absent from source manifest", "Missing source checksum", "Invalid source
// checksum", "Missing source archive filename", the verse-key sentences of
// `reference`, "Map picture must be a local module file", "Missing map
// folder" and "No supported map pictures in this module" (after
// check_verses). The verses' markup is not checked here: module::write checks
// every text it stores, and only when it fails need check_verses say which
// verse was at fault.
[[nodiscard]] Result<::module::Module> build(const Module& module,
                                             const std::optional<std::string>& id);

// build(module, id), with the plain line of each verse that the conversion
// made with its markup, for module::write_produced: every text rich::convert
// writes is stored markup.
struct Built {
  ::module::Module module;
  ::module::ProducedVerses produced;
};
[[nodiscard]] Result<Built> build_produced(const Module& module,
                                           const std::optional<std::string>& id);

// build_produced a few verses at a time, for a writer that stores them while
// the rest are made (module::write_streamed). stream_head gives the module
// as the writer needs it before the first verse (metadata and every book
// the verses will list, in order), failing as build_produced does before it
// places a record; nothing when the module is not a Bible of verse-keyed
// records only (build_produced then). build_streamed then places the
// records into `tail` (the intro and variant entries end there), handing
// the verses made so far, with their plain lines, to `emit` whenever they
// number `run_length` or more (it looks after each few records) and at the
// end; it fails as build_produced would (so that a caller can
// build the module again for the very sentence when a streamed write
// fails), or when what it placed does not match `head`.
[[nodiscard]] Result<std::optional<::module::Module>> stream_head(
    const Module& module, const std::optional<std::string>& id);
[[nodiscard]] Result<void> build_streamed(
    const Module& module, const ::module::Module& head, ::module::Module& tail,
    std::size_t run_length, const std::function<Result<void>(::module::VerseRun&)>& emit);

// The records placing takes at a time.
inline constexpr std::size_t records_per_run = 16;

// Records for build_streamed that may still be arriving: `count` of them,
// `run(r)` giving records r * records_per_run onwards (a whole run but for
// the last; called from several threads, it may wait for them, and gives
// fewer when they ended early, which fails the build). `done(r)`, when
// set, says run r is placed and needed no more; `stop`, when set, is called
// on the placing thread when placing stops early, before it waits for the
// threads that read runs, so that none of them waits for ever.
struct RecordSource {
  std::size_t count = 0;
  std::function<std::span<const Entry>(std::size_t)> run;
  std::function<void(std::size_t)> done;
  std::function<void()> stop;
};

// stream_head for the Bible of configuration `config` whose records will
// have the keys `references`, in order (verse_references).
[[nodiscard]] Result<std::optional<::module::Module>> stream_head(
    const conf::Config& config, const std::vector<std::string_view>& references,
    const std::optional<std::string>& id);

// build_streamed for the records of `records`, the module's configuration
// being `config`.
[[nodiscard]] Result<void> build_streamed(
    const conf::Config& config, const RecordSource& records, const ::module::Module& head,
    ::module::Module& tail, std::size_t run_length,
    const std::function<Result<void>(::module::VerseRun&)>& emit);

// Fails with "{VerseRef debug form}: {validator's sentence}" for the first
// verse of `module` whose markup the validator refuses.
[[nodiscard]] Result<void> check_verses(const ::module::Module& module);

// One markup text for a converted record: its headings as h elements, then
// its text with each note anchor replaced by the note with its body.
std::string inlined(const rich::Converted& converted);

// The verse a SWORD verse key names ("I Samuel 3:10"): the book name is
// everything before the last space. Fails with "Invalid source reference:
// {key}" (no space), "Missing verse" (no ":" after the last space), "Unknown
// source book: {name}", "Invalid chapter" or "Invalid verse" (not an
// unsigned 32-bit decimal with an optional "+").
[[nodiscard]] Result<::reference::VerseRef> reference(std::string_view key);

// The debug form of a verse reference used in messages:
// VerseRef { book: "GEN", chapter: 1, verse: 1, part: "" }
std::string debug_text(const ::reference::VerseRef& verse);

// `text` in double quotes, with a backslash before a double quote or a
// backslash and escapes for control characters (\n, \r, \t, \0, \u{…}).
std::string string_literal(std::string_view text);

}  // namespace orvane_sword::adapter
