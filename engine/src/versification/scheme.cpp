/*
 * Reads verse-numbering texts into schemes and translates verses between them. A builder takes a
 * text line by line and sorts it into chapter limits, exclusions and mappings to a base numbering;
 * finishing it adds a reverse index from base verses to the scheme's own. A translation goes
 * forward through the source's mappings to the base, then back through the destination's index.
 * Finished schemes are shared as const: built-in ones are made once each, custom ones sit in a
 * small cache behind a lock.
 */
#include "versification/scheme.h"

#include <algorithm>
#include <array>
#include <list>
#include <mutex>
#include <unordered_set>

#include "text/ascii.h"
#include "text/number.h"
#include "text/unicode.h"

// The six published numbering files, linked into the program unchanged.
#define DECLARE_EMBEDDED(name)                                 \
  extern "C" const unsigned char versification_##name##_vrs[]; \
  extern "C" const unsigned long long versification_##name##_vrs_size;
DECLARE_EMBEDDED(org)
DECLARE_EMBEDDED(eng)
DECLARE_EMBEDDED(lxx)
DECLARE_EMBEDDED(vul)
DECLARE_EMBEDDED(rsc)
DECLARE_EMBEDDED(rso)
#undef DECLARE_EMBEDDED

namespace versification {
namespace {

constexpr std::size_t max_numbering_bytes = 1'000'000;
// Counts the pairs of all mapping lines in a text together, not those of one line.
constexpr std::uint64_t max_correspondences = 100'000;
constexpr std::size_t max_exclusions_or_chapters = 100'000;
// Compared with end minus start, so a range of 2001 verses still passes.
constexpr std::uint32_t max_range_span = 2000;
constexpr std::size_t custom_cache_entries = 16;

constexpr std::string_view too_many_correspondences =
    "Verse numbering has too many correspondences";
constexpr std::string_view too_many_entries =
    "Verse numbering has too many exclusions or chapters";
constexpr std::string_view invalid_book = "Invalid book code in verse numbering";

// Letters of either case pass, and the callers store the code as written.
bool valid_book_code(std::string_view code) {
  if (code.empty() || code.size() > 8) return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// The first character of a non-empty UTF-8 text.
char32_t first_char(std::string_view s) {
  std::size_t length = 0;
  return text::decode_one(s, length);
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A range read from its text but not yet expanded into verses, so that its
// size can be checked against the limits before anything is built.
struct RangeSpec {
  std::string book;
  std::uint32_t chapter = 0;
  std::uint32_t start = 0;
  std::string start_part;
  std::uint32_t end = 0;
  std::string end_part;

  // A range of lettered parts of one verse ("1a-1c").
  bool by_letters() const {
    // The parts must differ: "1a-1a" is no range of letters and takes the numeric path, which
    // gives the single verse 1a.
    return start == end && !start_part.empty() && !end_part.empty() &&
           start_part != end_part;
  }

  // Must equal the number of verses expand() builds, since mapping() pairs two lists by index on
  // the strength of it. "3-5" gives 3, "1a-1c" gives 3 and the reversed "1c-1a" gives 0. The
  // numeric case needs end at or above start, which read_range ensures.
  std::uint64_t count() const {
    if (!by_letters()) return std::uint64_t{end} - start + 1;
    const char32_t first = first_char(start_part);
    const char32_t last = first_char(end_part);
    if (last < first) return 0;
    std::uint64_t n = std::uint64_t{last} - first + 1;
    // Characters never include the surrogate code points.
    const char32_t overlap_lo = std::max<char32_t>(first, 0xD800);
    const char32_t overlap_hi = std::min<char32_t>(last, 0xDFFF);
    // From U+D7FF to U+E000 there are 2050 code points; taking off the 2048 surrogates leaves 2.
    if (overlap_lo <= overlap_hi) n -= overlap_hi - overlap_lo + 1;
    return n;
  }

  std::vector<VerseRef> expand() const {
    std::vector<VerseRef> out;
    if (by_letters()) {
      const char32_t first = first_char(start_part);
      const char32_t last = first_char(end_part);
      for (char32_t c = first; c <= last && c >= first; ++c) {
        if (is_surrogate(c)) continue;
        std::string letter;
        text::append_utf8(letter, c);
        out.push_back(VerseRef{book, chapter, start, std::move(letter)});
        if (c == 0x10FFFF) break;
      }
      return out;
    }
    out.reserve(end - start + 1);
    // The counter is 64 bits wide so that it can pass an `end` of 4294967295; a 32-bit one would
    // wrap to 0 and never stop.
    for (std::uint64_t v = start; v <= end; ++v) {
      std::string part;
      // Only the outer verses carry parts: "1b-3a" gives 1b, 2 and 3a.
      if (v == start) {
        part = start_part;
      } else if (v == end) {
        part = end_part;
      }
      out.push_back(
          VerseRef{book, chapter, static_cast<std::uint32_t>(v), std::move(part)});
    }
    return out;
  }
};

// Cuts "GEN 1:2-4" at the first space, the colon and the dash into book GEN, chapter 1, start 2
// and end 4. The pieces are checked from left to right, so the first bad one decides the message.
Result<RangeSpec> read_range(std::string_view text) {
  text = text::trim(text);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return fail("Missing book in mapping");
  RangeSpec spec;
  const std::string_view book = text.substr(0, space);
  if (!valid_book_code(book)) return fail(std::string(invalid_book));
  spec.book = std::string(book);

  const std::string_view rest = text::trim(text.substr(space + 1));
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return fail("Missing chapter in mapping");
  spec.chapter = TRY(text::parse_u32(rest.substr(0, colon)));

  const std::string_view verses = rest.substr(colon + 1);
  const std::size_t dash = verses.find('-');
  const std::string_view start = verses.substr(0, dash);
  // Without a dash the verse is its own end, part included, so "4a" becomes a range of one.
  const std::string_view end =
      dash == std::string_view::npos ? verses : verses.substr(dash + 1);
  std::tie(spec.start, spec.start_part) = TRY(range_number(start));
  std::tie(spec.end, spec.end_part) = TRY(range_number(end));
  // The order is tested first because the subtraction is unsigned: a reversed range would wrap to
  // a huge span and get the wrong message.
  if (spec.end > spec.start && spec.end - spec.start > max_range_span) {
    return fail("Verse numbering range is too large");
  }
  if (spec.end < spec.start) return fail("Reversed mapping");
  return spec;
}

}  // namespace

// Splits "12b" into 12 and "b"; whatever follows the digits becomes the part. A text without a
// leading digit gets the sentence for an empty number, even if it is not empty itself.
Result<std::pair<std::uint32_t, std::string>> range_number(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return fail(std::string(text::number_empty));
  const std::uint32_t verse = TRY(text::parse_u32(text.substr(0, digits)));
  return std::pair{verse, std::string(text.substr(digits))};
}

Result<std::vector<VerseRef>> range(std::string_view text) {
  const RangeSpec spec = TRY(read_range(text));
  return spec.expand();
}

// Reads a numbering text line by line into a scheme under construction.
class Scheme::Builder {
 public:
  explicit Builder(std::string name) : scheme_(new Scheme(std::move(name))) {}

  Result<void> line(std::string_view raw) {
    while (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
    // Without a "#" the search gives npos, and the whole line is kept.
    raw = raw.substr(0, raw.find('#'));
    const std::string_view line = text::trim(raw);
    if (line.empty()) return {};
    // An "=" decides before the first character does, so a line with one is read as a mapping
    // whatever it starts with.
    if (line.find('=') != std::string_view::npos) {
      TRY(mapping(line));
    } else if (line.starts_with('&')) {
      // A line of the file format that carries no numbering.
    } else if (line.starts_with('-')) {
      TRY(exclusion(line.substr(1)));
    } else {
      TRY(chapter_limits(line));
    }
    // Checked after each line. An exclusion line is itself limited in size, so the set can go over
    // by no more than one range before the text is refused.
    if (scheme_->excluded_.size() > max_exclusions_or_chapters ||
        scheme_->chapters_.size() > max_exclusions_or_chapters) {
      return fail(std::string(too_many_entries));
    }
    return {};
  }

  // Call this once, after the last line: it moves the scheme out and leaves the builder without
  // one. The index is built here because later lines can still add to a verse's list.
  Result<std::shared_ptr<const Scheme>> finish() {
    if (scheme_->chapters_.empty() && scheme_->mappings_.empty()) {
      return fail("Verse numbering file contains no numbering information");
    }
    scheme_->index_mappings();
    return std::shared_ptr<const Scheme>(std::move(scheme_));
  }

 private:
  // Ranges of equal size are paired in order: GEN 1:1-3 = GEN 2:4-6 maps 1 to 4, 2 to 5 and 3 to
  // 6. With unequal sizes each left verse gets every right verse, so 2 against 3 counts as 6
  // correspondences.
  Result<void> mapping(std::string_view line) {
    const std::size_t equals = line.find('=');
    const std::string context(line);
    const RangeSpec left = TRY_CONTEXT(read_range(line.substr(0, equals)), context);
    const RangeSpec right = TRY_CONTEXT(read_range(line.substr(equals + 1)), context);
    const std::uint64_t left_count = left.count();
    const std::uint64_t right_count = right.count();
    const bool paired = left_count == right_count;
    const std::uint64_t added = left_count * (paired ? 1 : right_count);
    // Both sizes are known from the range ends alone, so a line that goes over the limit is
    // refused before its verses take up memory.
    if (correspondences_ + added > max_correspondences) {
      return fail(std::string(too_many_correspondences));
    }
    correspondences_ += added;
    // A line that pairs nothing stores nothing; its ranges are not built.
    if (added == 0) return {};

    const std::vector<VerseRef> from = left.expand();
    const std::vector<VerseRef> to = right.expand();
    for (std::size_t i = 0; i < from.size(); ++i) {
      // Both sides hold at least one verse here, so no key is left with an empty list.
      std::vector<VerseRef>& list = scheme_->mappings_[from[i]];
      if (paired) {
        add_listed(from[i], list, to[i]);
      } else {
        for (const VerseRef& base : to) add_listed(from[i], list, base);
      }
    }
    return {};
  }

  // Appends `base` to the list of `key` unless the list holds it already.
  void add_listed(const VerseRef& key, std::vector<VerseRef>& list,
                  const VerseRef& base) {
    // Lists are short in the published files; a hash of pairs keeps hostile
    // texts (one verse listing thousands) linear.
    if (list.size() < 8) {
      if (std::find(list.begin(), list.end(), base) != list.end()) return;
    } else {
      if (!listed_.insert(pair_key(key, base)).second) return;
      // The first eight bases were compared one by one and are not in the set yet. They are added
      // now, and this base is searched for once more, since the set could not have known it. With
      // nine or more, the set alone decides.
      if (list.size() == 8) {
        for (const VerseRef& old : list) listed_.insert(pair_key(key, old));
        if (std::find(list.begin(), list.end(), base) != list.end()) return;
      }
    }
    list.push_back(base);
  }

  // Joins both verses into one string. The zero byte after each book and part marks where it ends,
  // so a part cannot run into the book that follows; the numbers take a fixed width and need no
  // mark.
  static std::string pair_key(const VerseRef& a, const VerseRef& b) {
    std::string k;
    for (const VerseRef* r : {&a, &b}) {
      k += r->book;
      k += '\0';
      k.append(reinterpret_cast<const char*>(&r->chapter), sizeof r->chapter);
      k.append(reinterpret_cast<const char*>(&r->verse), sizeof r->verse);
      k += r->part;
      k += '\0';
    }
    return k;
  }

  Result<void> exclusion(std::string_view text) {
    const RangeSpec spec = TRY(read_range(text));
    // Every verse of one range is distinct, so a range this long can never
    // fit: refuse it before building it.
    if (spec.count() > max_exclusions_or_chapters) {
      return fail(std::string(too_many_entries));
    }
    for (VerseRef& ref : spec.expand()) scheme_->excluded_.insert(std::move(ref));
    return {};
  }

  // Reads "GEN 1:31 2:25" as the book GEN with 31 verses in chapter 1 and 25 in chapter 2. A later
  // limit for the same chapter replaces the earlier one, and a book alone stores nothing.
  Result<void> chapter_limits(std::string_view line) {
    std::size_t at = 0;
    bool first = true;
    std::string book;
    while (true) {
      const std::string_view word = next_word(line, at);
      if (word.empty()) break;
      if (first) {
        if (!valid_book_code(word)) return fail(std::string(invalid_book));
        book = std::string(word);
        first = false;
        continue;
      }
      const std::size_t colon = word.find(':');
      if (colon == std::string_view::npos) return fail("Invalid chapter limit");
      const std::uint32_t chapter = TRY(text::parse_u32(word.substr(0, colon)));
      const std::uint32_t last = TRY(text::parse_u32(word.substr(colon + 1)));
      scheme_->chapters_[{book, chapter}] = last;
      // Checked at each word, because a single line can hold any number of limits up to the size
      // of the text.
      if (scheme_->chapters_.size() > max_exclusions_or_chapters) {
        return fail(std::string(too_many_entries));
      }
    }
    return {};
  }

  // The next word of `line` from byte `at`, words being separated by
  // White_Space; empty at the end.
  static std::string_view next_word(std::string_view line, std::size_t& at) {
    // Sets `length` as well as answering, so both loops below can step over whole characters.
    auto white_at = [&](std::size_t i, std::size_t& length) {
      return text::is_white_space(text::decode_one(line.substr(i), length));
    };
    std::size_t length = 0;
    while (at < line.size() && white_at(at, length)) at += length;
    const std::size_t start = at;
    while (at < line.size() && !white_at(at, length)) at += length;
    return line.substr(start, at - start);
  }

  std::unique_ptr<Scheme> scheme_;
  std::uint64_t correspondences_ = 0;
  std::unordered_set<std::string> listed_;  // (key, base) pairs of long lists
};

// The part is not in the key, so all parts of a base verse share one entry and are told apart
// later. The shift keeps chapter and verse bits apart for verses below 1048576, and the
// multiplication spreads them over the word.
std::size_t Scheme::VerseKeyHash::operator()(const VerseKey& k) const {
  std::size_t h = std::hash<std::string>()(k.book);
  h ^= (std::size_t{k.chapter} << 20) ^ k.verse;
  return h * 0x9E3779B97F4A7C15ull;
}

// Turns the mappings round: if 7:26 maps to base 8:1, the entry for 8:1 lists 7:26, along with the
// part of the base verse. Needs the complete mappings and must run only once, or each key would be
// listed twice.
void Scheme::index_mappings() {
  for (const auto& [key, list] : mappings_) {
    for (const VerseRef& base : list) {
      listed_by_base_[VerseKey{base.book, base.chapter, base.verse}].push_back(
          Listed{base.part, key});
    }
  }
}

Result<std::shared_ptr<const Scheme>> Scheme::from_data(std::string_view name,
                                                        std::string_view numbering) {
  if (numbering.size() > max_numbering_bytes) {
    return fail("Verse numbering file is too large");
  }
  Builder builder{std::string(name)};
  std::size_t start = 0;
  // The last line needs no line feed: `end` is then the size, and `start` moves past it. The first
  // line that fails ends the reading, and no scheme is returned.
  while (start < numbering.size()) {
    std::size_t end = numbering.find('\n', start);
    if (end == std::string_view::npos) end = numbering.size();
    std::string_view line = numbering.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    TRY(builder.line(line));
    start = end + 1;
  }
  return builder.finish();
}

namespace {

struct BuiltIn {
  std::string_view name;
  const unsigned char* data;
  const unsigned long long* size;
};

// The position in this table also picks the once flag and the result slot in standard(), whose
// arrays have the same length of six.
const std::array<BuiltIn, 6> built_in{{
    {"org", versification_org_vrs, &versification_org_vrs_size},
    {"eng", versification_eng_vrs, &versification_eng_vrs_size},
    {"lxx", versification_lxx_vrs, &versification_lxx_vrs_size},
    {"vul", versification_vul_vrs, &versification_vul_vrs_size},
    {"rsc", versification_rsc_vrs, &versification_rsc_vrs_size},
    {"rso", versification_rso_vrs, &versification_rso_vrs_size},
}};

// The published Vulgate file reverses one range ("52-23" for "52-53");
// read as published it would fail, so the line is corrected when the scheme
// is built.
std::string corrected(std::string_view published) {
  constexpr std::string_view wrong = "DAG 3:52-23 = S3Y 1:30-31";
  constexpr std::string_view right = "DAG 3:52-53 = S3Y 1:30-31";
  std::string out(published);
  for (std::size_t at = out.find(wrong); at != std::string::npos;
       at = out.find(wrong, at + right.size())) {
    out.replace(at, wrong.size(), right);
  }
  return out;
}

// Custom "vrs:" schemes by name, most recently used first. Modules carry
// texts of up to a megabyte and callers map verse after verse, so each text
// is parsed once while it is in use. Failures are kept too: the same text
// always gives the same answer.
class CustomCache {
 public:
  // The lock is taken twice, for the search and for the insertion. Two threads that miss the same
  // name together both parse it and both store an entry; later lookups find the one nearer the
  // front.
  Result<std::shared_ptr<const Scheme>> get(std::string_view name) {
    {
      std::scoped_lock lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == name) {
          // Moves the entry to the front by relinking it, without copying the name or the result.
          entries_.splice(entries_.begin(), entries_, it);
          return entries_.front().second;
        }
      }
    }
    // Parsed outside the lock: a large text must not hold up other lookups.
    auto built = Scheme::from_data(name, name.substr(4));
    std::scoped_lock lock(mutex_);
    entries_.emplace_front(std::string(name), built);
    // The last entry is the one unused for longest. Callers that still hold its scheme keep it
    // alive through their shared pointer.
    if (entries_.size() > custom_cache_entries) entries_.pop_back();
    return built;
  }

 private:
  std::mutex mutex_;
  std::list<std::pair<std::string, Result<std::shared_ptr<const Scheme>>>> entries_;
};

}  // namespace

Result<std::shared_ptr<const Scheme>> Scheme::standard(std::string_view name) {
  if (name.size() > 3 && name.starts_with("vrs:")) {
    // Never freed, so it can still be used while other static objects are destroyed at exit.
    static CustomCache* cache = new CustomCache();
    return cache->get(name);
  }
  for (std::size_t i = 0; i < built_in.size(); ++i) {
    if (built_in[i].name != name) continue;
    // Each built-in scheme is built once, on its first request; other
    // threads asking meanwhile wait for it. Never freed.
    static std::array<std::once_flag, 6> once;
    static std::array<const Result<std::shared_ptr<const Scheme>>*, 6> schemes{};
    // Waiting threads see the pointer once this returns, so it is read below without a lock. A
    // failed result is kept too and given to every later request.
    std::call_once(once[i], [i] {
      const std::string_view published(reinterpret_cast<const char*>(built_in[i].data),
                                       *built_in[i].size);
      schemes[i] = new Result<std::shared_ptr<const Scheme>>(
          from_data(built_in[i].name, corrected(published)));
    });
    return *schemes[i];
  }
  return fail("Unknown versification scheme: " + std::string(name));
}

std::optional<std::uint32_t> Scheme::chapter_limit(std::string_view book,
                                                   std::uint32_t chapter) const {
  const auto it = chapters_.find({std::string(book), chapter});
  if (it == chapters_.end()) return std::nullopt;
  return it->second;
}

// Looks at the verse number and not at the part, so 5b is within the limits whenever 5 is. Verse 0
// never is, and neither is a chapter without a limit.
bool Scheme::within_limits(const VerseRef& ref) const {
  const auto limit = chapter_limit(ref.book, ref.chapter);
  return limit && ref.verse >= 1 && ref.verse <= *limit;
}

// The order gives exclusions the last word over mappings, and mappings over limits: a mapped verse
// 0 is contained, unless it is also excluded.
bool Scheme::contains(const VerseRef& ref) const {
  if (excluded_.contains(ref)) return false;
  if (mappings_.contains(ref)) return true;
  return within_limits(ref);
}

// Gives the destination's verses for `ref`, sorted and without duplicates. The list is empty when
// this scheme does not contain `ref` or the destination has no verse for it. Schemes of the same
// name count as the same and return `ref` as it is.
std::vector<VerseRef> Scheme::map_to(const VerseRef& ref,
                                     const Scheme& destination) const {
  if (!contains(ref)) return {};
  if (name_ == destination.name_) return {ref};

  // The verses of the base numbering that `ref` stands for.
  std::vector<VerseRef> base;
  // The base is sought in three steps, each tried only if the one before found nothing: the exact
  // verse and part, the whole verse, then all mapped parts of the verse.
  if (const auto it = mappings_.find(ref); it != mappings_.end()) {
    base = it->second;
  }
  if (base.empty() && !ref.part.empty()) {
    // A part without its own mapping follows its verse: 3b uses the list of 3.
    const auto it = mappings_.find(VerseRef{ref.book, ref.chapter, ref.verse, {}});
    if (it != mappings_.end()) base = it->second;
  }
  if (base.empty()) {
    // A verse mapped only by its parts stands for all of them: 3 takes the bases of 3a and 3b. The
    // walk relies on the map's order keeping the parts of a verse together, with the empty part
    // first.
    for (auto it = mappings_.lower_bound(VerseRef{ref.book, ref.chapter, ref.verse, {}});
         it != mappings_.end() && it->first.book == ref.book &&
         it->first.chapter == ref.chapter && it->first.verse == ref.verse;
         ++it) {
      base.insert(base.end(), it->second.begin(), it->second.end());
    }
  }
  // A verse that no mapping mentions has the same number in the base.
  if (base.empty()) base.push_back(ref);

  std::set<VerseRef> answer;
  for (const VerseRef& verse : base) {
    bool matched = false;
    const auto listed = destination.listed_by_base_.find(
        VerseKey{verse.book, verse.chapter, verse.verse});
    if (listed != destination.listed_by_base_.end()) {
      for (const Listed& entry : listed->second) {
        // A base verse without a part accepts every entry; one with a part needs the same part.
        if (!verse.part.empty() && entry.part != verse.part) continue;
        // Set even if the key is excluded, so that the verse does not fall back to its base number
        // below.
        matched = true;
        if (!destination.excluded_.contains(entry.key)) answer.insert(entry.key);
      }
    }
    // Without an entry the verse keeps its base number, but only if the destination has that verse
    // and does not map it: a mapped number there stands for a different base verse.
    if (!matched && !destination.excluded_.contains(verse) &&
        !destination.mappings_.contains(verse) && destination.within_limits(verse)) {
      answer.insert(verse);
    }
  }
  return {answer.begin(), answer.end()};
}

// The answers are views of string literals, so they outlive the local `name`.
std::optional<std::string_view> source_scheme(std::string_view outside_name) {
  const std::string_view trimmed = text::trim(outside_name);
  if (trimmed.empty()) return std::nullopt;
  std::string name = text::ascii_lower(trimmed);
  // Removes the prefix once: "Bible.KJV" becomes "kjv" and gives "eng".
  if (name.size() >= 6 && name.starts_with("bible.")) name.erase(0, 6);
  if (name == "leningrad") return "org";
  if (name == "vulg") return "vul";
  if (name == "kjv") return "eng";
  if (name == "lxx") return "lxx";
  return std::nullopt;
}

namespace {

// The extension of the last component of a file path, as path libraries
// define it: the text after the last dot of the file name, none for a name
// without a dot or whose only dot leads it, or for "." and "..".
std::optional<std::string_view> extension(std::string_view path) {
  while (true) {
    // Repeats until neither ending is left: "a/b.bblx/./" loses "/", then "/.", and ends as
    // "a/b.bblx".
    if (path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path.ends_with("/.")) {
      path.remove_suffix(2);
    } else {
      break;
    }
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view file =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (file.empty() || file == "." || file == "..") return std::nullopt;
  const std::size_t dot = file.rfind('.');
  // ".bblx" has no extension, while "name." has an empty one.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file.substr(dot + 1);
}

}  // namespace

// Replaces a "source:" placeholder with "eng" when the kind is "bible" and the source is a file
// name with one of three extensions followed by the fixed suffix. In all other cases
// `versification` stays as it was.
void resolve_legacy(std::string& versification, std::string_view kind,
                    std::string_view source) {
  constexpr std::string_view placeholder = "source:";
  constexpr std::string_view e_sword = " (e-Sword)";
  if (versification.size() < 7 || !versification.starts_with(placeholder)) return;
  if (kind != "bible") return;
  // The suffix is ten bytes long; what comes before it is taken as the path, so "a.BBLX" in front
  // of it gives the extension "bblx" once lower-cased.
  if (source.size() < 10 || !source.ends_with(e_sword)) return;
  const auto ext = extension(source.substr(0, source.size() - e_sword.size()));
  if (!ext || !text::is_valid_utf8(*ext)) return;
  const std::string lowered = text::ascii_lower(*ext);
  if (lowered == "bblx" || lowered == "bbli" || lowered == "bbl") versification = "eng";
}

}  // namespace versification
