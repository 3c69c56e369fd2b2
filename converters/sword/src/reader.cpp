/*
 * Turns a module's data files into entries. `load` picks a reader by the ModDrv value; the verse
 * and dictionary readers here walk fixed-width index records, cut out each record's bytes and pass
 * them to `entry`, which decodes and analyses them. One Loading goes through a whole read and adds
 * up the bytes taken, so the size limit covers the module and not one record. Offsets found in the
 * files are followed through `slice`, so a wrong one ends in a failure Result. Compressed verse
 * blocks are inflated ahead on worker threads, while entries are built on the calling thread in
 * index order.
 */
#include "reader.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <unordered_map>

#include "encoding.h"
#include "files.h"
#include "genbook.h"
#include "ordered.h"
#include "text/ascii.h"
#include "text/unicode.h"
#include "verse_keys.h"

namespace orvane_sword {

namespace {

constexpr std::uint64_t max_block_bytes = 67'108'864;  // one decompressed block

// inflate with at most `limit` bytes of output ("Decompressed block exceeds
// limit" beyond).
Result<std::string> inflate_at_most(std::string_view bytes, std::size_t limit);
// `read` compares an error's text with this message to tell an oversized file from other failures,
// so both uses must keep the same constant.
constexpr std::string_view file_too_large = "Module file exceeds size limit";
constexpr std::string_view no_entries_message =
    "Module contains no readable entries (missing or empty indexes)";

// The kind of a verse-keyed record, from its key and the driver.
std::string_view verse_kind(std::string_view key, bool commentary) {
  // The colon is part of the test: a key ending in "3:0" is a heading, while one ending in "3:10"
  // is not.
  if (key.ends_with(":0") || key.starts_with("__heading__")) return "heading";
  return commentary ? "commentary" : "verse";
}

// The letter of the compressed verse files for a BlockType value.
Result<char> block_letter(const conf::Config& config) {
  const std::string type = text::ascii_lower(config.value("BlockType", "CHAPTER"));
  if (type == "book") return 'b';
  if (type == "chapter") return 'c';
  if (type == "verse") return 'v';
  return fail("Unknown block type");
}

// The one decompressed block a compressed reader holds: records are read in
// index order, so consecutive records mostly share their block.
struct BlockCache {
  // Empty while `data` holds no usable block. The functions below clear it before they touch
  // `data` and set it last, so a failure midway cannot leave a number paired with the wrong bytes.
  std::optional<std::uint64_t> number;
  std::string data;
};

// Fetches verse block `number` from its 12-byte block index record and the
// block data, checking its length against the index.
// The block `number` of a compressed verse driver inflated ahead of its
// use, on another thread: only a block that inflates without fault to the
// length its index gives, up to `most_ahead` bytes. Anything else is left
// for verse_block to inflate, and to fail on, in its turn.
constexpr std::size_t most_ahead = 4 * 1024 * 1024;
// Runs on several threads at once, so it reads nothing but its arguments and does not touch
// Loading; verse_block charges the bytes later, on the calling thread.
std::optional<std::string> inflate_ahead(std::uint64_t number,
                                         std::string_view block_index,
                                         std::string_view block_data) {
  const auto record = slice(block_index, number * 12, 12);
  if (!record) return std::nullopt;
  const auto offset = u32le(*record, 0);
  const auto size = u32le(*record, 4);
  const auto uncompressed = u32le(*record, 8);
  // Together with the window of 8 in read_testament, this cap keeps the blocks waiting for their
  // turn to about 8 x 4 MiB = 32 MiB.
  if (!offset || !size || !uncompressed || *uncompressed > most_ahead)
    return std::nullopt;
  const auto bytes = slice(block_data, *offset, *size);
  if (!bytes) return std::nullopt;
  // The length from the index serves as the output limit, so a block that inflates to more is
  // given up early; the size comparison below catches one that inflates to less.
  auto block = inflate_at_most(*bytes, *uncompressed);
  if (!block || block->size() != *uncompressed) return std::nullopt;
  return std::move(*block);
}

// The block `number` for the record being read; `ahead`, when it holds the
// block inflate_ahead made, is used instead of inflating it here.
Result<std::string_view> verse_block(BlockCache& cache, std::uint64_t number,
                                     std::string_view block_index,
                                     std::string_view block_data, Loading& loading,
                                     std::optional<std::string>* ahead = nullptr) {
  // The view returned points into the cache and holds until a call for another block replaces the
  // data.
  if (cache.number == number) return std::string_view(cache.data);
  cache.number.reset();
  cache.data.clear();
  // Asks for the old block's memory back before the next one is made, so that two large blocks
  // need not be held together.
  cache.data.shrink_to_fit();
  // The caller must pass the block made for this very `number`, as nothing here can check it. Its
  // length was already compared with the index, but its bytes are charged now, so the limit is
  // reached at the same record whether or not the block came ahead.
  if (ahead && *ahead) {
    std::string block = std::move(**ahead);
    ahead->reset();
    TRY(loading.take(block.size()));
    cache.data = std::move(block);
    cache.number = number;
    return std::string_view(cache.data);
  }
  // A record is three little-endian u32 values: offset, compressed size and inflated size. Block 2
  // has its record at bytes 24 to 35.
  const std::string_view record = TRY(slice(block_index, number * 12, 12));
  const std::uint32_t offset = TRY(u32le(record, 0));
  const std::uint32_t size = TRY(u32le(record, 4));
  const std::uint32_t uncompressed = TRY(u32le(record, 8));
  std::string block = TRY(inflate(TRY(slice(block_data, offset, size))));
  // Every block inflated counts, not only the records taken from it: a
  // crafted index could otherwise make each record inflate a block of its
  // own.
  TRY(loading.take(block.size()));
  if (block.size() != uncompressed) {
    return fail("Decompressed block length disagrees with index");
  }
  // Stored after the charge and the length check, so a block that fails either is not found in the
  // cache by a later call.
  cache.data = std::move(block);
  cache.number = number;
  return std::string_view(cache.data);
}

// Fetches dictionary block `number` (8-byte block index records, no length
// check).
Result<std::string_view> dictionary_block(BlockCache& cache, std::uint64_t number,
                                          std::string_view block_index,
                                          std::string_view block_data, Loading& loading) {
  if (cache.number == number) return std::string_view(cache.data);
  cache.number.reset();
  cache.data.clear();
  cache.data.shrink_to_fit();
  const std::string_view record = TRY(slice(block_index, number * 8, 8));
  const std::uint32_t offset = TRY(u32le(record, 0));
  const std::uint32_t size = TRY(u32le(record, 4));
  // The data is in the cache before it is charged, but `number` is still empty; if the charge
  // fails, the next call does not take these bytes for a valid block.
  cache.data = TRY(inflate(TRY(slice(block_data, offset, size))));
  TRY(loading.take(cache.data.size()));
  cache.number = number;
  return std::string_view(cache.data);
}

// How one verse-keyed driver lays out its files.
struct VerseLayout {
  bool compressed;
  bool wide_sizes;  // sizes are u32 (drivers ending in "4"), else u16
  bool commentary;  // the driver's name contains "com"
  char letter;      // b, c or v: the compressed files' block letter
  // Four bytes of offset and two of size, plus four for a block number and two more for a wide
  // size. That gives 6 for rawtext, 8 for rawtext4, 10 for ztext and 12 for ztext4.
  std::size_t width() const { return 6 + (compressed ? 4 : 0) + (wide_sizes ? 2 : 0); }
};

// One record of a verse index.
struct VerseRecord {
  std::uint32_t block;  // compressed drivers only
  std::uint32_t offset;
  std::uint32_t size;
};

// Fields lie in the order block, offset, size. With a width of 10, record 3 starts at byte 30:
// block at 30 to 33, offset at 34 to 37, size at 38 and 39. For uncompressed layouts `block` stays
// 0 and means nothing.
Result<VerseRecord> verse_record(std::string_view index, std::size_t i,
                                 const VerseLayout& layout) {
  const std::string_view record = TRY(slice(index, i * layout.width(), layout.width()));
  VerseRecord out{0, 0, 0};
  std::size_t at = 0;
  if (layout.compressed) {
    out.block = TRY(u32le(record, 0));
    at = 4;
  }
  out.offset = TRY(u32le(record, at));
  out.size = layout.wide_sizes ? TRY(u32le(record, at + 4)) : TRY(u16le(record, at + 4));
  return out;
}

// Where the records of a verse-keyed module go as they are read: appended
// to `entries`, or handed to `take` when there is one.
struct EntryTarget {
  // Must be bound even when `take` is set, though `add` then leaves it alone. The target holds a
  // reference and a pointer, so both must outlive the read.
  std::vector<Entry>& entries;
  const TakeEntry* take = nullptr;
  Result<void> add(Entry entry) const {
    // A failure from `take` passes through read_record and ends the whole read.
    if (take) return (*take)(std::move(entry));
    entries.push_back(std::move(entry));
    return {};
  }
};

// Reads one testament of a verse-keyed module and adds its entries.
Result<void> read_testament(const conf::Config& config, const std::filesystem::path& data,
                            std::string_view testament, const VerseLayout& layout,
                            const EntryTarget& target, Loading& loading) {
  const std::filesystem::path base = data / std::string(testament);
  const std::string ending =
      layout.compressed ? fmt::format(".{}zv", layout.letter) : ".vss";
  const std::filesystem::path index_path = suffix(base, ending);
  // A module may have one testament without the other, so a missing index adds nothing and is no
  // failure; `load` fails afterwards if neither testament gave an entry.
  if (!files::exists(index_path)) return {};

  const std::string index = TRY(read(index_path, config.library_root));
  if (index.size() % layout.width() != 0) return fail("Truncated verse index");
  const std::size_t count = index.size() / layout.width();
  const std::vector<std::string> keys =
      TRY(verse_keys::references(config.value("Versification", "KJV"), testament));
  // Record i belongs to keys[i] by position alone, so this check is also what keeps the indexing
  // of `keys` below within range.
  if (count > keys.size()) {
    return fail(
        fmt::format("Verse index has {} records, numbering has {}", count, keys.size()));
  }
  // Counted before any text is read, for two uses: to judge a short index just below, and to
  // reserve room for the entries.
  std::size_t nonempty = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (TRY(verse_record(index, i, layout)).size != 0) ++nonempty;
  }
  // An index shorter than the numbering passes when all its records are empty. With text in it,
  // the shortfall suggests that positions and keys do not belong together, so it is refused before
  // entries get wrong references.
  if (count < keys.size() && nonempty != 0) {
    return fail(fmt::format("Short nonempty verse index: {} records, expected {}", count,
                            keys.size()));
  }

  std::string block_index, block_data, text_data;
  if (layout.compressed) {
    block_index =
        TRY(read(suffix(base, fmt::format(".{}zs", layout.letter)), config.library_root));
    block_data =
        TRY(read(suffix(base, fmt::format(".{}zz", layout.letter)), config.library_root));
    if (block_index.size() % 12 != 0) return fail("Truncated compressed-block index");
  } else {
    // The uncompressed text lies in the file named after the testament itself, with no suffix.
    text_data = TRY(read(base, config.library_root));
  }

  if (!target.take) target.entries.reserve(target.entries.size() + nonempty);
  BlockCache cache;
  // Reads record `i`; `ahead` as verse_block takes it.
  const auto read_record = [&](std::size_t i,
                               std::optional<std::string>* ahead) -> Result<void> {
    const VerseRecord record = TRY(verse_record(index, i, layout));
    // Size zero marks a verse without text. It gives no entry and, in a compressed module, does
    // not make its block be fetched.
    if (record.size == 0) return {};
    std::string_view bytes;
    std::string location;
    if (layout.compressed) {
      const std::string_view block =
          TRY(verse_block(cache, record.block, block_index, block_data, loading, ahead));
      bytes = TRY(slice(block, record.offset, record.size));
      // For example "ot:3:120:45" is 45 bytes at offset 120 of block 3; the uncompressed form
      // below has no block part.
      location =
          fmt::format("{}:{}:{}:{}", testament, record.block, record.offset, record.size);
    } else {
      bytes = TRY(slice(text_data, record.offset, record.size));
      location = fmt::format("{}:{}:{}", testament, record.offset, record.size);
    }
    const std::string_view kind = verse_kind(keys[i], layout.commentary);
    return target.add(
        TRY(entry(config, keys[i], bytes, kind, std::move(location), loading)));
  };
  if (!layout.compressed) {
    for (std::size_t i = 0; i < count; ++i) TRY(read_record(i, nullptr));
    return {};
  }

  // Each record where another block than the one before is needed, and
  // that block: the blocks are inflated ahead on a few threads while the
  // records are read here in order, each failure where it fell before.
  struct Inflation {
    std::size_t first;  // the record that needs it
    std::uint32_t block;
  };
  // If records 0 to 5 need blocks 5, 5, none, 5, 6, 5, the list becomes {0, 5}, {4, 6}, {5, 5}. An
  // empty record does not split a stretch, and a block that comes back is listed again because the
  // cache holds one block at a time.
  std::vector<Inflation> inflations;
  for (std::size_t i = 0; i < count; ++i) {
    const auto record = verse_record(index, i, layout);
    if (!record) break;  // read_record fails there in its turn
    if (record->size == 0) continue;
    if (inflations.empty() || inflations.back().block != record->block) {
      inflations.push_back(Inflation{i, record->block});
    }
  }
  // The records before the first listed one have size zero, so read_record passes over them; the
  // stretches given to `map` start after them.
  const std::size_t before = inflations.empty() ? count : inflations.front().first;
  for (std::size_t i = 0; i < before; ++i) TRY(read_record(i, nullptr));
  // Each block is weighed as 32 items. One block gives 32, below worker_count's threshold of 64,
  // and is inflated on this thread; two give at most two workers, three or more at most three. The
  // lambdas refer to locals of this function, which is sound because `map` joins its workers
  // before it returns.
  return ordered::map(
      inflations.size(), ordered::worker_count(inflations.size() * 32, 3), 8,
      [&](std::size_t k) {
        return inflate_ahead(inflations[k].block, block_index, block_data);
      },
      [&](std::size_t k, std::optional<std::string> ahead) -> Result<void> {
        // Stretch k ends where the next begins, and the last one runs to the end of the index. In
        // the example above the stretches are records 0 to 3, 4 and 5.
        const std::size_t end =
            k + 1 < inflations.size() ? inflations[k + 1].first : count;
        for (std::size_t i = inflations[k].first; i < end; ++i) {
          // The first record of a stretch is nonempty and uses up `ahead`; the others find the
          // block in the cache. If `ahead` came empty, that first record inflates the block itself
          // and reports the failure, if there is one.
          TRY(read_record(i, &ahead));
        }
        return {};
      });
}

// Expects the name in lower case, as its callers make it. verse_layout reads the properties off
// the spelling, so a name added here must follow the same pattern.
bool verse_driver(std::string_view driver) {
  return driver == "rawtext" || driver == "rawcom" || driver == "rawtext4" ||
         driver == "rawcom4" || driver == "ztext" || driver == "zcom" ||
         driver == "ztext4" || driver == "zcom4";
}

// For "zcom4" this gives compressed, wide sizes and commentary, and so a record width of 12. It
// tells nothing about a driver that verse_driver has not accepted.
Result<VerseLayout> verse_layout(const conf::Config& config, std::string_view driver) {
  VerseLayout layout{};
  layout.compressed = driver.starts_with('z');
  layout.wide_sizes = driver.ends_with('4');
  layout.commentary = driver.find("com") != std::string_view::npos;
  if (layout.compressed) TRY(compressed_check(config));
  layout.letter = TRY(block_letter(config));
  return layout;
}

Result<void> read_verse_module(const conf::Config& config,
                               const std::filesystem::path& data, std::string_view driver,
                               const EntryTarget& target, Loading& loading) {
  // The layout is worked out once for both testaments. "ot" goes first, so entries arrive in that
  // order, and both draw on the same size limit.
  const VerseLayout layout = TRY(verse_layout(config, driver));
  TRY(read_testament(config, data, "ot", layout, target, loading));
  TRY(read_testament(config, data, "nt", layout, target, loading));
  return {};
}

// Gives every "@LINK {key}" entry the text and source of the entry its
// chain of links ends at. Each entry's end is found once and kept, so a
// long chain costs one walk, not one per entry on it.
Result<void> resolve_links(const conf::Config& config, std::vector<Entry>& entries,
                           Loading& loading) {
  constexpr std::string_view link = "@LINK ";
  // From normalised key to index in `entries`. Link targets go through the same dictionary_key
  // below, so a link matches whatever the case of its letters, unless the module's keys are case
  // sensitive.
  std::unordered_map<std::string, std::size_t> positions;
  positions.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The last of several equal keys wins.
    positions.insert_or_assign(dictionary_key(config, entries[i].reference), i);
  }
  constexpr std::size_t unknown = std::numeric_limits<std::size_t>::max();
  constexpr std::size_t walking = unknown - 1;  // on the chain being followed
  // Each element is `unknown`, `walking` or the index of the entry its links end at. The two
  // markers are the largest values of the type, which no index reaches.
  std::vector<std::size_t> ends(entries.size(), unknown);
  std::vector<std::size_t> chain;
  // Say entry 0 links to 1, 1 links to 2, and 2 has text. The walk from 0 puts 0 and 1 on the
  // chain and stops at 2, so both get end 2. The walk from 1 then stops at once on the kept
  // result, and the walk from 2 ends at itself.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    chain.clear();
    std::size_t current = i;
    std::size_t end = unknown;
    while (true) {
      // Marks of earlier walks have been replaced by their ends, so a `walking` mark belongs to
      // this walk: it has come back to an entry already on its chain. An entry that links to
      // itself is caught on its second step.
      if (ends[current] == walking) return fail("Cyclic dictionary link");
      if (ends[current] != unknown) {
        end = ends[current];
        break;
      }
      const std::string_view text = entries[current].raw_markup;
      if (!text.starts_with(link)) {
        end = current;
        break;
      }
      ends[current] = walking;
      chain.push_back(current);
      const auto found = positions.find(dictionary_key(config, text.substr(link.size())));
      if (found == positions.end()) return fail("Broken dictionary link");
      current = found->second;
    }
    for (const std::size_t on_chain : chain) ends[on_chain] = end;
    // An entry without a link never joins the chain, so its own end is recorded here.
    if (ends[i] == unknown) ends[i] = end;
  }
  // Copying waits until all ends are known. An end is an entry without a link, whose own end is
  // itself, so it is skipped here and its text is still the original when others copy it.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t end = ends[i];
    if (end == i) continue;
    // Copies count towards the limit before they are made, as many short links to one long entry
    // could multiply its text.
    TRY(loading.take(entries[end].raw_markup.size()));
    entries[i].raw_markup = entries[end].raw_markup;
    entries[i].source_location = entries[end].source_location;
    // The markup held so far came from the "@LINK" text and must be replaced along with it.
    entries[i].markup = loading.analyse(entries[i].raw_markup);
  }
  return {};
}

Result<std::vector<Entry>> read_dictionary(const conf::Config& config,
                                           const std::filesystem::path& data,
                                           std::string_view driver, Loading& loading) {
  const bool compressed = driver == "zld";
  if (compressed) TRY(compressed_check(config));
  // An index record is a u32 offset followed by a u16 size for rawld, or by a u32 size for rawld4
  // and zld.
  const std::size_t width = driver == "rawld" ? 6 : 8;
  const std::string index = TRY(read(suffix(data, ".idx"), config.library_root));
  const std::string records = TRY(read(suffix(data, ".dat"), config.library_root));
  if (index.size() % width != 0) return fail("Truncated dictionary index");
  std::string block_index, block_data;
  if (compressed) {
    block_index = TRY(read(suffix(data, ".zdx"), config.library_root));
    block_data = TRY(read(suffix(data, ".zdt"), config.library_root));
    if (block_index.size() % 8 != 0) return fail("Truncated dictionary block index");
  }

  std::vector<Entry> entries;
  BlockCache cache;
  for (std::size_t at = 0; at < index.size(); at += width) {
    const std::uint32_t offset = TRY(u32le(index, at));
    const std::uint32_t size =
        width == 6 ? TRY(u16le(index, at + 4)) : TRY(u32le(index, at + 4));
    if (size == 0) continue;
    const std::string_view record = TRY(slice(records, offset, size));
    // A record is its key, a newline, then either the text itself or, in a compressed module, a
    // reference to where the text lies.
    const std::size_t separator = record.find('\n');
    if (separator == std::string_view::npos) {
      return fail("Dictionary record has no key separator");
    }
    // Decoded first, so that trimming and upper-casing work on UTF-8 and not on bytes of the
    // module's own encoding.
    std::string key =
        dictionary_key(config, TRY(decode(config, record.substr(0, separator))));
    const std::string_view rest = record.substr(separator + 1);
    std::string_view text;
    std::string location;
    if (compressed) {
      // In a compressed module the rest of the record is two u32 values: the block, and the
      // entry's position within it.
      const std::uint32_t block_number = TRY(u32le(rest, 0));
      const std::uint32_t entry_number = TRY(u32le(rest, 4));
      const std::string_view block =
          TRY(dictionary_block(cache, block_number, block_index, block_data, loading));
      // A block opens with its entry count, followed by one 8-byte pointer per entry: offset and
      // size, both u32, counted from the start of the block. Entry 2 has its pointer at 4 + 8 x 2
      // = 20. The widening to 64 bits below keeps a large entry number from wrapping.
      const std::uint32_t block_count = TRY(u32le(block, 0));
      if (entry_number >= block_count)
        return fail("Dictionary entry exceeds block count");
      const std::string_view pointer =
          TRY(slice(block, 4 + 8 * static_cast<std::uint64_t>(entry_number), 8));
      text = TRY(slice(block, TRY(u32le(pointer, 0)), TRY(u32le(pointer, 4))));
      location = fmt::format("{}:{}", block_number, entry_number);
    } else {
      text = rest;
      location = fmt::format("{}:{}", offset, size);
    }
    entries.push_back(
        TRY(entry(config, std::move(key), text, "entry", std::move(location), loading)));
  }
  if (entries.empty()) return fail(std::string(no_entries_message));
  // Has to wait for the whole index, since a link may name an entry that comes later.
  TRY(resolve_links(config, entries, loading));
  return entries;
}

}  // namespace

// The driver name is lowered before the comparisons, which are exact. `config` refers to the
// metadata inside `module`, so that must stay in place while the readers run.
Result<Module> load(const std::filesystem::path& conf_path, Analysis analysis) {
  Module module;
  module.metadata = TRY(conf::Config::load(conf_path));
  const conf::Config& config = module.metadata;
  const std::filesystem::path data = TRY(config.data_path());
  const std::string driver = text::ascii_lower(config.get("ModDrv"));
  Loading loading(analysis);

  if (driver == "rawgenbook") {
    module.entries = TRY(genbook::load(config, data, loading));
  } else if (verse_driver(driver)) {
    TRY(read_verse_module(config, data, driver, EntryTarget{module.entries}, loading));
  } else if (driver == "rawld" || driver == "rawld4" || driver == "zld") {
    module.entries = TRY(read_dictionary(config, data, driver, loading));
  } else {
    return fail(fmt::format("Unsupported module driver: {}", driver));
  }
  // Catches verse modules whose indexes are both missing or hold nothing but empty records;
  // read_dictionary has already made this check for itself.
  if (module.entries.empty()) return fail(std::string(no_entries_message));
  return module;
}

// Opens the index files but no text or block file: a nonzero size is enough to list a key. Another
// kind of driver gives nullopt, whereas a verse module without text gives an empty list.
Result<std::optional<std::vector<std::string>>> verse_references(
    const conf::Config& config) {
  const std::string driver = text::ascii_lower(config.get("ModDrv"));
  if (!verse_driver(driver)) return std::nullopt;
  const VerseLayout layout = TRY(verse_layout(config, driver));
  const std::filesystem::path data = TRY(config.data_path());
  std::vector<std::string> references;
  for (const std::string_view testament : {"ot", "nt"}) {
    const std::filesystem::path index_path =
        suffix(data / std::string(testament),
               layout.compressed ? fmt::format(".{}zv", layout.letter) : ".vss");
    if (!files::exists(index_path)) continue;
    const std::string index = TRY(read(index_path, config.library_root));
    if (index.size() % layout.width() != 0) return fail("Truncated verse index");
    const std::size_t count = index.size() / layout.width();
    std::vector<std::string> keys =
        TRY(verse_keys::references(config.value("Versification", "KJV"), testament));
    if (count > keys.size()) return fail("Verse index has more records than keys");
    for (std::size_t i = 0; i < count; ++i) {
      if (TRY(verse_record(index, i, layout)).size != 0)
        references.push_back(std::move(keys[i]));
    }
  }
  return references;
}

Result<void> load_verses(const conf::Config& config, Analysis analysis,
                         const TakeEntry& take) {
  const std::string driver = text::ascii_lower(config.get("ModDrv"));
  if (!verse_driver(driver)) return fail("Not a verse-keyed module");
  const std::filesystem::path data = TRY(config.data_path());
  Loading loading(analysis);
  // Fills the reference in EntryTarget and stays empty, since each entry goes to `take`. A module
  // without entries is therefore no failure here, unlike in `load`.
  std::vector<Entry> unused;
  return read_verse_module(config, data, driver, EntryTarget{unused, &take}, loading);
}

Result<std::string> read(const std::filesystem::path& path,
                         const std::filesystem::path& library_root) {
  // Both paths are made canonical before they are compared, and the resolved path is the one
  // opened, so the check applies to the file that is actually read.
  auto resolved = files::canonical(path);
  if (!resolved)
    return fail(fmt::format("{}: {}", path.native(), resolved.error().text()));
  auto root = files::canonical(library_root);
  if (!root) {
    return fail(fmt::format("{}: {}", library_root.native(), root.error().text()));
  }
  if (!files::is_inside(*resolved, *root))
    return fail("Data file escapes module library");
  auto bytes = files::read_bounded(*resolved, files::max_file_bytes, file_too_large);
  // Other failures get the path put in front; the size message is passed on unchanged.
  if (!bytes && bytes.error().text() != file_too_large) {
    return fail(fmt::format("{}: {}", resolved->native(), bytes.error().text()));
  }
  return bytes;
}

Result<std::string> decode(const conf::Config& config, std::string_view bytes) {
  // Drops one closing NUL and no more; any further ones remain part of the text.
  if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  const std::string_view declared = config.get("Encoding");
  // Without a declared encoding the text takes the latin-1 branch, where `declared` is looked at
  // again to decide whether UTF-8 may be tried.
  const std::string encoding = declared.empty() ? "latin-1" : text::ascii_lower(declared);
  if (encoding == "utf8" || encoding == "utf-8") {
    if (const auto error = text::find_invalid_utf8(bytes)) {
      return fail(fmt::format("Invalid Unicode text: {}", encoding::describe(*error)));
    }
    return std::string(bytes);
  }
  if (encoding == "latin-1" || encoding == "windows-1252") {
    // The order decides the result. The bytes C3 A9 in a module that declares nothing are valid
    // UTF-8 and stay "é"; if latin-1 is declared and decode_by_mark finds nothing, they are read
    // as the two characters "Ã©". A declared latin-1 is decoded as windows-1252 too.
    if (auto marked = encoding::decode_by_mark(bytes)) return std::move(*marked);
    if (declared.empty() && text::is_valid_utf8(bytes)) {
      // Valid UTF-8 (pure ASCII reads the same either way).
      return std::string(bytes);
    }
    return encoding::windows_1252(bytes);
  }
  return fail(fmt::format("Unsupported encoding: {}", encoding));
}

Result<std::string> inflate(std::string_view bytes) {
  return inflate_at_most(bytes, max_block_bytes);
}

namespace {

Result<std::string> inflate_at_most(std::string_view bytes, std::size_t limit) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    return fail(fmt::format("Invalid compressed block: {}",
                            stream.msg ? stream.msg : "cannot start the decoder"));
  }
  // Ends the zlib stream on every way out below. It is set up after inflateInit has succeeded, as
  // there is nothing to end before that.
  struct End {
    z_stream* stream;
    ~End() { inflateEnd(stream); }
  } end{&stream};

  std::string out;
  // zlib counts in 32-bit units: feed and drain in pieces below 1 GiB.
  std::size_t fed = 0;
  std::size_t filled = 0;
  int status = Z_OK;
  while (true) {
    if (stream.avail_in == 0 && fed < bytes.size()) {
      const std::size_t piece = std::min<std::size_t>(bytes.size() - fed, 1u << 30);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + fed));
      stream.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    if (filled == out.size()) {
      // Ask for one byte more than the limit so an oversized block is seen.
      if (out.size() > limit) break;
      // The buffer starts at 16384 bytes and doubles up to limit + 1. With a limit of 20000 it
      // goes from 16384 to 20001; if that fills as well, the test above leaves the loop and the
      // size check at the end fails.
      const std::size_t grown =
          std::min<std::size_t>(std::max<std::size_t>(out.size() * 2, 16384), limit + 1);
      out.resize(grown);
    }
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + filled);
    stream.avail_out = static_cast<uInt>(out.size() - filled);
    const uInt before = stream.avail_out;
    status = ::inflate(&stream, Z_NO_FLUSH);
    filled += before - stream.avail_out;
    // Whatever follows the end of the compressed stream is ignored.
    if (status == Z_STREAM_END) break;
    // Z_BUF_ERROR means that zlib could make no progress. With all input already fed, the data was
    // cut short; empty input ends here too. In other cases the next pass supplies more input or
    // room, so it is not treated as a failure below.
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && fed == bytes.size()) {
      return fail("Invalid compressed block: unexpected end of compressed data");
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      return fail(fmt::format("Invalid compressed block: {}",
                              stream.msg ? stream.msg : zError(status)));
    }
  }
  // Needed after a normal end as well, since the stream may finish exactly on the one extra byte.
  if (filled > limit) return fail("Decompressed block exceeds limit");
  out.resize(filled);
  return out;
}

}  // namespace

Result<void> compressed_check(const conf::Config& config) {
  // A module that does not name its compression counts as LZSS and is refused; "zip" in any case
  // is the one value accepted.
  const std::string_view type = config.value("CompressType", "LZSS");
  if (!text::equal_ignoring_ascii_case(type, "zip")) {
    return fail(fmt::format("Unsupported compression: {}", type));
  }
  return {};
}

std::string dictionary_key(const conf::Config& config, std::string_view text) {
  // Trimmed on both sides of removing backslashes, since a space may stand before them: "word \"
  // becomes "word " and then "word", which is upper-cased to "WORD".
  std::string_view key = text::trim(text);
  while (key.ends_with('\\')) key.remove_suffix(1);
  key = text::trim(key);
  if (text::equal_ignoring_ascii_case(config.get("CaseSensitiveKeys"), "true")) {
    return std::string(key);
  }
  // Plain ASCII keys avoid the round trip through UTF-16 and get the same result as the ICU path.
  bool ascii = true;
  for (const char c : key) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string upper(key);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
  }
  // The root locale keeps keys the same on every machine; Turkish rules, for one, would turn "i"
  // into a dotted capital. The result may be longer than the key, as "ß" becomes "SS".
  std::string upper;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(key.data(), static_cast<int32_t>(key.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(upper);
  return upper;
}

Result<void> Loading::take(std::uint64_t bytes) {
  // Compares with what is left instead of adding first, so a huge `bytes` cannot wrap the sum. A
  // refused amount is not counted.
  if (bytes > max_module_text_bytes - used_)
    return fail("Module text exceeds size limit");
  used_ += bytes;
  return {};
}

sword_markup::Markup Loading::analyse(std::string_view text) const {
  if (analysis_ == Analysis::None) return {};
  if (analysis_ == Analysis::Variants) {
    // A variant is a seg element: without the three letters in any case
    // there is none. The text is looked through a stretch at a time, each
    // stretch folded (only "S", "E" and "G" fold onto the letters sought)
    // and searched whole; stretches overlap by two bytes.
    constexpr std::size_t stretch = 512;
    std::array<char, stretch> folded{};
    bool seg = false;
    // Starts advance by 510: bytes 0 to 511, then 510 to 1021. A "seg" at 510 to 512 is cut by the
    // first stretch and whole in the second. Fewer than three bytes left cannot hold a match that
    // was not already seen.
    for (std::size_t from = 0; from + 3 <= text.size() && !seg; from += stretch - 2) {
      const std::size_t length = std::min(stretch, text.size() - from);
      for (std::size_t i = 0; i < length; ++i)
        folded[i] = static_cast<char>(text[from + i] | 0x20);
      // Searches `length` bytes and not the whole array, whose tail still holds letters of the
      // stretch before when the last one is shorter.
      seg = std::string_view(folded.data(), length).find("seg") != std::string_view::npos;
    }
    if (!seg) return {};
  }
  return sword_markup::parse_inner(text, true);
}

Result<Entry> entry(const conf::Config& config, std::string reference,
                    std::string_view bytes, std::string_view kind,
                    std::string source_location, Loading& loading) {
  // Charges the bytes as stored, before decoding, so text over the limit is refused before it is
  // copied.
  TRY(loading.take(bytes.size()));
  std::string text = TRY(decode(config, bytes));
  // Must come before the return statement, which moves `text` away.
  sword_markup::Markup analysis = loading.analyse(text);
  return Entry{std::move(reference), std::move(text), std::move(analysis),
               std::string(kind), std::move(source_location)};
}

Result<std::string_view> slice(std::string_view data, std::uint64_t offset,
                               std::uint64_t length) {
  // Checked first because the sum in the next test could otherwise wrap to a small number and
  // pass. With 10 bytes of data, offset 10 and length 0 give an empty view, while offset 8 and
  // length 3 fail. The view returned lives no longer than `data`.
  if (offset > std::numeric_limits<std::uint64_t>::max() - length) {
    return fail("Index overflow");
  }
  if (offset + length > data.size()) {
    return fail(fmt::format("Index outside data: offset {}, length {}, available {}",
                            offset, length, data.size()));
  }
  return data.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

Result<std::uint16_t> u16le(std::string_view data, std::uint64_t offset) {
  const std::string_view bytes = TRY(slice(data, offset, 2));
  // The casts matter: where char is signed, a byte of 0x80 or more would become negative and spoil
  // the upper bits. The bytes 34 12 give 0x1234.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) |
                                    (static_cast<unsigned char>(bytes[1]) << 8));
}

Result<std::uint32_t> u32le(std::string_view data, std::uint64_t offset) {
  const std::string_view bytes = TRY(slice(data, offset, 4));
  std::uint32_t value = 0;
  // Goes from the last byte to the first, so that the last ends up highest: 78 56 34 12 gives
  // 0x12345678.
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return value;
}

std::filesystem::path suffix(const std::filesystem::path& path, std::string_view text) {
  // Joins plain text, so "ot" and ".czv" give "ot.czv". Dots already in the name are kept, which
  // replacing the extension would not do.
  std::string joined = path.native();
  joined += text;
  return joined;
}

}  // namespace orvane_sword
