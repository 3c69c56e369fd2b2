// The SWORD data reader: turns one SWORD module on disk into the converter's
// in-memory Module, the parsed configuration plus one Entry per non-empty
// record of the module's data files, in file order (or, for verse-keyed
// modules, hands the records over one by one as they are read). It reads verse-keyed
// texts and commentaries (rawtext, rawtext4, ztext, ztext4 and their "com"
// twins), dictionaries (rawld, rawld4, zld) and general books (rawgenbook).
//
// Every file read is confined to the module library and capped in size,
// every byte range taken from an index is checked against the data it points
// into, and nothing is ever deciphered or written. The functions hold no
// state between calls; a compressed module's blocks are inflated ahead on a
// few threads, its records still read in order on the calling one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conf.h"
#include "error/error.h"
#include "sword_markup.h"

namespace orvane_sword {

// One non-empty record as read.
struct Entry {
  // What the record is keyed by: a verse key ("Genesis 1:1", "Genesis 1:0",
  // "__heading__:ot:0"), a normalised dictionary key, or a general book's
  // title path ("Part 1 / Chapter 1").
  std::string reference;
  std::string raw_markup;       // the record's bytes decoded to text
  sword_markup::Markup markup;  // the analysis of raw_markup
  // "verse", "heading" (verse keys ending in ":0" and the "__heading__"
  // slots), "commentary" (other verse keys of "com" drivers) or "entry"
  // (dictionaries and general books).
  std::string kind;
  // Where the bytes came from: "{ot|nt}:{offset}:{size}" (plain verse
  // drivers), "{ot|nt}:{block}:{offset}:{size}" (compressed ones),
  // "{offset}:{size}" (rawld, rawld4), "{block}:{entry}" (zld) or
  // "tree:{node}" (general books).
  std::string source_location;
};

// One module as read: its configuration and its records in reading order
// (never empty after a successful load).
struct Module {
  conf::Config metadata;
  std::vector<Entry> entries;
};

// The most text one module may make, all of it together (256 MiB): its
// records, the compressed blocks inflated to get them, the texts copied by
// dictionary links and the title paths of a general book. More than ten
// times the largest real module, it stops a crafted index from multiplying
// a stretch of data in memory or in work: records that all point at one
// large stretch, a block inflated for every record, a tree nested so deep
// that its title paths grow with the square of its depth.
inline constexpr std::uint64_t max_module_text_bytes = 268'435'456;

// What a load puts in each record's `markup`.
enum class Analysis {
  Full,      // the whole analysis of Markup (what the dump prints)
  Variants,  // only its variants, the one part a conversion uses: records
             // without a seg tag (which every variant needs) are not
             // scanned, and keep an empty analysis
  None,      // nothing: every record keeps an empty analysis (a conversion
             // finds the variants itself, on the threads that convert)
};

// The running state of one load: the analysis it makes, and the text made
// so far against max_module_text_bytes.
class Loading {
 public:
  explicit Loading(Analysis analysis = Analysis::Full) : analysis_(analysis) {}

  // Counts `bytes` more text; fails with "Module text exceeds size limit"
  // once the total passes the limit.
  [[nodiscard]] Result<void> take(std::uint64_t bytes);

  // The analysis of one record's text.
  sword_markup::Markup analyse(std::string_view text) const;

 private:
  Analysis analysis_;
  std::uint64_t used_ = 0;
};

// Reads the module whose configuration file is `conf_path`. Verse-keyed
// modules give their Old Testament records in index order, then their New
// Testament ones; dictionaries give their records in index order, each
// "@LINK" record taking the text of the record it leads to; general books
// give their nodes that have a body in node order. Every failure ends the
// load with one sentence; no partial module is returned. All the text made
// holds at most max_module_text_bytes ("Module text exceeds size limit").
// `analysis` says what each record's markup holds.
[[nodiscard]] Result<Module> load(const std::filesystem::path& conf_path,
                                  Analysis analysis = Analysis::Full);

// Where a streamed load hands each record as it is read; a failure stops
// the load with it.
using TakeEntry = std::function<Result<void>(Entry)>;

// The references of the records a load of the verse-keyed module `config`
// gives, in its order, read from its verse indexes alone (nothing for
// another driver). Where the indexes are faulty it fails, not always with
// the sentence load gives: a caller that meets a failure loads the module
// to report it.
[[nodiscard]] Result<std::optional<std::vector<std::string>>> verse_references(
    const conf::Config& config);

// The records of the verse-keyed module `config` as load reads them, each
// handed to `take` as soon as it is read instead of all being kept: memory
// holds the module's files and the blocks inflated ahead, not its text.
// Fails as load does, but checks nothing after the last record (an empty
// module gives no records and no failure).
[[nodiscard]] Result<void> load_verses(const conf::Config& config, Analysis analysis,
                                       const TakeEntry& take);

// The bytes of the file at `path`, which must resolve inside the resolved
// `library_root` ("Data file escapes module library"), be a regular file
// and hold at most 512 MiB ("Module file exceeds size limit"). Other
// failures name the file: "{path}: {system error}" (a path that cannot be
// resolved), "{resolved path}: Not a regular file" (a FIFO, a device),
// "{resolved path}: {system error}".
[[nodiscard]] Result<std::string> read(const std::filesystem::path& path,
                                       const std::filesystem::path& library_root);

// A record's bytes as text in the module's Encoding (default Latin-1): one
// trailing NUL dropped; "UTF-8" strictly ("Invalid Unicode text: {}");
// "Latin-1" and "Windows-1252" by byte-order mark, else Windows-1252. When
// the configuration has no Encoding at all and the bytes are valid UTF-8
// holding non-ASCII characters, they are read as UTF-8: modules made without
// the line are UTF-8 far more often than Latin-1 that happens to look so.
// Another encoding fails with "Unsupported encoding: {}".
[[nodiscard]] Result<std::string> decode(const conf::Config& config,
                                         std::string_view bytes);

// Decompresses one zlib stream; at most 64 MiB of output ("Decompressed
// block exceeds limit"); a corrupt stream gives "Invalid compressed block:
// {zlib's description}".
[[nodiscard]] Result<std::string> inflate(std::string_view bytes);

// Accepts only CompressType zip (any letter case); a missing value means
// LZSS. Refusal: "Unsupported compression: {value}".
[[nodiscard]] Result<void> compressed_check(const conf::Config& config);

// A dictionary key in the module's normal form: trimmed, trailing
// backslashes removed, and upper-cased (full Unicode mapping) unless
// CaseSensitiveKeys is true.
std::string dictionary_key(const conf::Config& config, std::string_view text);

// Counts `bytes` against `loading`, decodes them, analyses the text and
// assembles the Entry.
[[nodiscard]] Result<Entry> entry(const conf::Config& config, std::string reference,
                                  std::string_view bytes, std::string_view kind,
                                  std::string source_location, Loading& loading);

// The `length` bytes of `data` at `offset`. Fails with "Index outside data:
// offset {}, length {}, available {}" when they lie beyond the data, and with
// "Index overflow" when offset plus length cannot be represented. The view
// points into `data`.
[[nodiscard]] Result<std::string_view> slice(std::string_view data, std::uint64_t offset,
                                             std::uint64_t length);

// The little-endian integer at `offset` of `data`, with the errors of slice.
[[nodiscard]] Result<std::uint16_t> u16le(std::string_view data, std::uint64_t offset);
[[nodiscard]] Result<std::uint32_t> u32le(std::string_view data, std::uint64_t offset);

// `path` with `text` appended to its last component, no separator added.
std::filesystem::path suffix(const std::filesystem::path& path, std::string_view text);

}  // namespace orvane_sword
