/*
 * Builds the program's own module from the records of a SWORD module. The head comes first, made
 * from the configuration and a source manifest; then worker threads convert runs of records, and
 * one Placer takes the results in record order and files each as a verse, commentary, keyed entry
 * or map picture. The Placer reads the module's kind from the head's metadata, so the metadata
 * must be set before it is made. A module is either built whole with build_produced, or streamed:
 * stream_head predicts the books from the keys alone, and build_streamed hands out verses in
 * batches and fails at the end if the books differ from that prediction.
 */
#include "adapter.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <span>
#include <unordered_map>

#include "files.h"
#include "json/json.h"
#include "json/strict.h"
#include "markup/plain.h"
#include "markup/validate.h"
#include "module/metadata.h"
#include "module/resource.h"
#include "ordered.h"
#include "reference/books.h"
#include "special/picture.h"
#include "sword_markup.h"
#include "text/ascii.h"
#include "text/unicode.h"
#include "versification/scheme.h"

namespace orvane_sword::adapter {

namespace {

// The largest manifest.json read.
constexpr std::uint64_t max_manifest_bytes = 16 * 1024 * 1024;

// An error that keeps only the outermost sentence of `error`.
Error outermost(const Error& error) { return Error(error.outermost()); }

// Both key and value are compared exactly, case included. A key may hold several values and one
// match is enough; a missing key counts as no match.
bool has_value(const conf::Config& config, std::string_view key, std::string_view value) {
  const auto found = config.fields.find(key);
  if (found == config.fields.end()) return false;
  return std::ranges::find(found->second, value) != found->second.end();
}

// The letter put in front of a lexicon key to find its Strong's number.
std::string_view strong_prefix(const conf::Config& config) {
  // A module that declares both features gets the Hebrew prefix, since that test comes first.
  if (has_value(config, "Feature", "HebrewDef")) return "H";
  if (has_value(config, "Feature", "GreekDef")) return "G";
  return "";
}

// The tests go from special to general, and their order decides. The devotion feature outranks the
// driver, so a devotional stored with a dictionary driver is not taken for a dictionary. `driver`
// must already be lower case, as head makes it. A driver that matches no test falls through to
// "bible".
std::string_view kind_of(const conf::Config& config, std::string_view driver,
                         std::string_view prefix) {
  if (has_value(config, "Feature", "DailyDevotion")) return "devotional";
  if (driver == "rawgenbook") {
    return text::equal_ignoring_ascii_case(config.get("Category"), "maps") ? "map"
                                                                           : "book";
  }
  if (driver.find("com") != std::string_view::npos) return "commentary";
  if (driver.ends_with("ld") || driver.ends_with("ld4")) {
    // The two kinds share their drivers; only the prefix from strong_prefix tells a lexicon from a
    // plain dictionary.
    return prefix.empty() ? "dictionary" : "lexicon";
  }
  return "bible";
}

// "CrossWire archive {file}; sha256={digest}; {TextSource}" from this
// module's object in manifest.json beside the module library.
Result<std::string> source_text(const conf::Config& config) {
  const std::filesystem::path& root = config.library_root;
  // A root with nothing after its root directory, such as "/" or an empty path, has no separate
  // parent folder to look in.
  if (!root.has_relative_path()) return fail("Missing source manifest directory");
  const std::filesystem::path manifest_path = root.parent_path() / "manifest.json";
  auto bytes = files::read_bounded(manifest_path, max_manifest_bytes);
  if (!bytes) {
    return fail(
        fmt::format("Source manifest.json is required alongside the module directory: {}",
                    bytes.error().text()));
  }
  // A member written twice keeps its last value, as JSON readers commonly do.
  const Json manifest =
      TRY(json::parse_strict(*bytes, [](const auto&, std::string_view) { return true; }));
  // Points into `manifest`, as do `digest` and `address` below, so `manifest` must stay alive and
  // unchanged until the text is formatted.
  const Json* found = nullptr;
  // A manifest that is not an array leaves `found` null and is reported as lacking the module.
  // Items that are not objects are passed over, and the first item with the exact, case-sensitive
  // name wins.
  if (manifest.is_array()) {
    for (const Json& item : manifest) {
      if (!item.is_object()) continue;
      const auto name = item.find("module");
      if (name != item.end() && name->is_string() &&
          name->get_ref<const std::string&>() == config.name) {
        found = &item;
        break;
      }
    }
  }
  if (found == nullptr) return fail("Module is absent from source manifest");
  const auto sha = found->find("sha256");
  if (sha == found->end() || !sha->is_string()) return fail("Missing source checksum");
  const std::string& digest = sha->get_ref<const std::string&>();
  // Only the form is checked here: 64 hexadecimal digits in either case, kept as written. No
  // archive is read to compare the digest.
  const bool hexadecimal =
      digest.size() == 64 && std::ranges::all_of(digest, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      });
  if (!hexadecimal) return fail("Invalid source checksum");
  const auto url = found->find("url");
  if (url == found->end() || !url->is_string())
    return fail("Missing source archive filename");
  const std::string& address = url->get_ref<const std::string&>();
  // Keeps what follows the last slash: "packages/raw/KJV.zip" gives "KJV.zip", and an address
  // without a slash is used whole. One that ends in a slash leaves an empty name, which is refused
  // below.
  const std::size_t slash = address.rfind('/');
  const std::string file =
      slash == std::string::npos ? address : address.substr(slash + 1);
  if (file.empty()) return fail("Missing source archive filename");
  return fmt::format("CrossWire archive {}; sha256={}; {}", file, digest,
                     config.get("TextSource"));
}

// One line "{key}: {value}" per value of every copyright, licence and About
// key, keys in byte order.
std::string licence_text(const conf::Config& config) {
  std::string out;
  for (const auto& [key, values] : config.fields) {
    if (!key.starts_with("Copyright") && key.find("License") == std::string::npos &&
        key != "About") {
      continue;
    }
    for (const std::string& value : values) {
      if (!out.empty()) out += '\n';
      out += key;
      out += ": ";
      out += value;
    }
  }
  // The default licence stands in only when no matching key held a value.
  return out.empty() ? std::string(::module::default_licence) : out;
}

// Whether `text` is all ASCII digits (the empty text is).
bool all_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// An unsigned 32-bit decimal: one optional leading "+", then digits only.
std::optional<std::uint32_t> u32_decimal(std::string_view text) {
  // One sign at most is dropped: "+7" reads as 7, while "++7" fails the digit test and "+" alone
  // is then empty. The empty test is needed because all_digits accepts an empty text.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !all_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so `value` is at most 4294967295 before the next step and ten times
    // that plus 9 fits in 64 bits. A digit string of any length is therefore refused without
    // wrapping: 4294967295 passes, 4294967296 does not.
    if (value > 0xFFFF'FFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// What placing a record needs that depends on the record alone: its verse
// key read, its markup converted (with the bare references of a verse-keyed
// record completed first) and its variants. The variants are found here
// from the record's text, whatever analysis the load made.
struct Prepared {
  // A failed reading is kept here and not reported at once, because headings, keyed entries and
  // map records have keys that need not be verse references. Only Placer::verse_record turns it
  // into an error.
  Result<::reference::VerseRef> verse;
  rich::Converted converted;
  std::vector<sword_markup::Variant> variants;
};

// Runs on the worker threads of place_all, so it must depend on `entry` alone and touch nothing of
// the Placer.
Prepared prepare(const Entry& entry) {
  Result<::reference::VerseRef> verse = reference(entry.reference);
  // Declared outside the condition so that the view passed to convert below refers to a living
  // string. It stays empty when the key is no verse, and the raw markup is then converted as it
  // is.
  std::optional<std::string> rewritten;
  if (verse) rewritten = rich::contextual_references(entry.raw_markup, *verse);
  rich::Converted converted =
      rich::convert(rewritten ? std::string_view(*rewritten) : entry.raw_markup);
  // The analysis reads the raw markup, not the rewritten one, so the variants carry the source's
  // own references.
  std::vector<sword_markup::Variant> variants =
      Loading(Analysis::Variants).analyse(entry.raw_markup).variants;
  return Prepared{std::move(verse), std::move(converted), std::move(variants)};
}

// Places the records of one module, in order.
class Placer {
 public:
  // `out` must already carry its metadata, since the kind is copied from it here. The
  // configuration, module and plain lines are held by reference and must outlive the Placer.
  Placer(const conf::Config& config, ::module::Module& out,
         std::vector<std::string>& plain, std::string_view prefix)
      : config_(config),
        out_(out),
        plain_(plain),
        prefix_(prefix),
        kind_(out.metadata.kind) {}

  // Places `entry`, whose conversion `prepared` is (prepare(entry)).
  Result<void> place(const Entry& entry, Prepared prepared) {
    const std::string_view key = entry.reference;
    rich::Converted& converted = prepared.converted;
    Result<::reference::VerseRef>& verse = prepared.verse;
    // The order matters: in a map module every record goes to the picture search, whatever its
    // kind or key. Keyed entries come next because their keys are free text that could look like a
    // heading's.
    if (kind_ == "map") return map_pictures(entry, converted);
    if (entry.kind == "entry") return keyed_entry(key, converted);
    // The space in the suffix matters: "Genesis 0:0" is an introduction, while "Genesis 10:0" is
    // the introduction to chapter 10 and goes on to verse_record.
    if (key.starts_with("__heading__") || key.ends_with(" 0:0")) {
      out_.entries.push_back(::module::Entry{fmt::format("__intro__:{}", key),
                                             std::string(key), "", inlined(converted)});
      return {};
    }
    return verse_record(entry, std::move(converted), std::move(verse), prepared.variants);
  }

 private:
  // Places a verse-keyed record; `parsed` is reference(entry.reference),
  // `variants` its textual variants.
  Result<void> verse_record(const Entry& entry, rich::Converted converted,
                            Result<::reference::VerseRef> parsed,
                            const std::vector<sword_markup::Variant>& variants) {
    const std::string_view key = entry.reference;
    const ::reference::VerseRef verse = TRY(std::move(parsed));
    // The book is listed before an empty record can be dropped below. stream_head lists books from
    // keys alone, so moving this after the test would make the two lists differ for a book with
    // nothing but empty records.
    out_.add_book(verse.book, ::reference::name(verse.book));
    // An empty record for verse 0 is dropped, its variants included. From verse 1 on, an empty
    // record still makes a verse, so the numbering keeps its place.
    if (verse.verse == 0 && converted.notes.empty() && converted.headings.empty() &&
        converted.markup.find("<w") == std::string::npos && converted.plain.empty()) {
      return {};
    }
    // `i` counts the skipped variants too, so the number in the key is the place in the record:
    // for the subtypes "x-1" and "x-2", the only entry made is number 1 with subtype "x-2".
    for (std::size_t i = 0; i < variants.size(); ++i) {
      const sword_markup::Variant& variant = variants[i];
      if (variant.subtype == "x-1") continue;
      out_.entries.push_back(::module::Entry{
          fmt::format("__variant__:{}:{}:{}", key, i, variant.subtype), std::string(key),
          "", inlined(rich::convert(variant.raw_markup))});
    }
    if (kind_ == "commentary") {
      std::string text = inlined(converted);
      // Neighbouring verses that point at the same source text become one range. If verses 3, 4
      // and 5 share a location and their text, the first makes 3 to 3 and the others extend its
      // end to 5. A gap, a new chapter, another location or a different text starts a new item.
      if (!out_.commentary.empty() && previous_location_ == entry.source_location) {
        ::module::Commentary& last = out_.commentary.back();
        if (last.end.book == verse.book && last.end.chapter == verse.chapter &&
            last.end.verse != 0xFFFF'FFFFu && last.end.verse + 1 == verse.verse &&
            last.markup == text) {
          last.end = verse;
          previous_location_ = entry.source_location;
          return {};
        }
      }
      out_.commentary.push_back(::module::Commentary{verse, verse, std::move(text)});
      previous_location_ = entry.source_location;
      return {};
    }
    out_.verses.push_back(::module::Verse{verse, verse.verse, std::move(converted.markup),
                                          converted.paragraph, std::move(converted.notes),
                                          std::move(converted.headings)});
    // Pushed together with the verse so that both lists have the same length and index;
    // build_streamed hands them out as a pair.
    plain_.push_back(std::move(converted.plain));
    return {};
  }

  Result<void> keyed_entry(std::string_view key, const rich::Converted& converted) {
    // Counts by the key as the source writes it, before any replacement. The first record has
    // count 1 and keeps its key; a second "abc" is stored as "abc [source record 2]", so nothing
    // is overwritten.
    const std::uint32_t count = ++counts_[std::string(key)];
    std::string stored;
    if (count == 1) {
      stored = std::string(key);
      // A devotional key "01.31" is stored as "01-31"; the source key beside it in the entry keeps
      // its dots.
      if (kind_ == "devotional") std::ranges::replace(stored, '.', '-');
    } else {
      out_.warnings.push_back(
          fmt::format("Duplicate source key {}, record {} retained with a suffix",
                      string_literal(key), count));
      stored = fmt::format("{} [source record {}]", key, count);
    }
    std::string strong;
    if (!prefix_.empty()) {
      // An empty result serves as the mark for no number: the entry is kept all the same and only
      // a warning is added.
      strong = sword_markup::strong(fmt::format("{}{}", prefix_, key)).value_or("");
      if (strong.empty()) {
        out_.warnings.push_back(
            fmt::format("Lexicon front matter {} retained without a Strong's number",
                        string_literal(key)));
      } else if (!all_digits(key)) {
        out_.warnings.push_back(
            fmt::format("Lexicon subdivision {} retains its full key and uses base "
                        "Strong's number {}",
                        string_literal(key), strong));
      }
    }
    out_.entries.push_back(::module::Entry{std::move(stored), std::string(key),
                                           std::move(strong), inlined(converted)});
    return {};
  }

  // Scans the raw markup for figure and img tags and makes one resource and one entry for each
  // that has a src. A record without such a tag adds nothing and is no error; build_produced
  // refuses the module only if no record gave a picture.
  Result<void> map_pictures(const Entry& entry, const rich::Converted& converted) {
    const std::string_view raw = entry.raw_markup;
    std::string text;
    bool made_text = false;
    std::size_t from = raw.find('<');
    while (from != std::string_view::npos) {
      const std::size_t next = raw.find('<', from + 1);
      const std::string_view piece =
          raw.substr(from + 1, next == std::string_view::npos ? next : next - from - 1);
      // Must advance before the first `continue`, or a skipped piece would be looked at again
      // without end.
      from = next;
      const std::size_t gt = piece.find('>');
      // A piece runs to the next "<", so without a ">" it is an unclosed tag and is passed over.
      if (gt == std::string_view::npos) continue;
      const std::string_view tag = piece.substr(0, gt);
      const std::size_t skip = text::skip_white_space(tag, 0);
      const std::size_t name_end = text::find_white_space(tag, skip);
      const std::string name = text::ascii_lower(tag.substr(skip, name_end - skip));
      // A closing tag is skipped here too, since its name starts with the slash.
      if (name != "figure" && name != "img") continue;
      const sword_markup::Attributes attributes =
          sword_markup::attributes(tag.substr(name_end));
      const auto src = std::ranges::find_if(
          attributes, [](const auto& attribute) { return attribute.first == "src"; });
      if (src == attributes.end()) continue;
      const std::string& source = src->second;
      // A colon marks a web address or a drive letter. Either form, or an absolute path, fails the
      // whole module instead of skipping one picture.
      if (std::filesystem::path(source).is_absolute() ||
          source.find(':') != std::string::npos) {
        return fail("Map picture must be a local module file");
      }
      const std::filesystem::path data = TRY(config_.data_path());
      if (!data.has_parent_path()) return fail("Missing map folder");
      const std::string bytes = TRY(
          read(data.parent_path() / std::filesystem::path(source), config_.library_root));
      auto picture = special::picture(bytes);
      if (!picture) return fail(outermost(picture.error()));
      // Inlining is put off until the first picture is found and done once, so records without
      // pictures cost nothing and all pictures of a record carry the same text.
      if (!made_text) {
        text = inlined(converted);
        made_text = true;
      }
      ::module::Resource resource{
          fmt::format("{} · {}", out_.resources.size() + 1, entry.reference),
          entry.reference,
          text,
          std::move(*picture),
          {}};
      if (auto valid = resource.validate(); !valid) return fail(outermost(valid.error()));
      // The entry shares the resource's key, which must be copied before the resource is moved
      // away below. The number is padded to nine digits so that byte order is placing order:
      // "000000009" sorts before "000000010".
      out_.entries.push_back(::module::Entry{
          resource.key, fmt::format("{:09}", out_.entries.size()), "", text});
      out_.resources.push_back(std::move(resource));
    }
    return {};
  }

  const conf::Config& config_;
  ::module::Module& out_;
  std::vector<std::string>& plain_;  // each verse's plain line, as out_.verses
  std::string_view prefix_;
  std::string kind_;
  // How many records each source key has had so far, for keyed_entry.
  std::unordered_map<std::string, std::uint32_t> counts_;
  // Where the last placed commentary record came from; set on each one and compared only once a
  // commentary item exists.
  std::string previous_location_;
};

// The module with its metadata, before any record is placed: the first
// part of build_produced, failing as it does.
Result<::module::Module> head(const conf::Config& config,
                              const std::optional<std::string>& id) {
  // The key's presence is enough, even with an empty value, and it is tested first so that a
  // locked module fails for that reason and no other.
  if (config.fields.contains("CipherKey")) return fail("Locked, not opened");
  const std::string driver = text::ascii_lower(config.get("ModDrv"));
  const std::string_view prefix = strong_prefix(config);
  const std::string_view kind = kind_of(config, driver, prefix);

  // The given id is used as it is; only a name taken from the configuration is put into lower
  // case.
  const std::string module_id = id ? *id : text::ascii_lower(config.name);
  ::module::Module out;
  out.metadata =
      ::module::Metadata::make(module_id, kind, config.value("Description", config.name));
  ::module::Metadata& metadata = out.metadata;
  metadata.short_name = config.name;
  metadata.language = std::string(config.value("Lang", "und"));
  // "pt_BR" becomes "pt-BR".
  std::ranges::replace(metadata.language, '_', '-');
  metadata.direction =
      text::equal_ignoring_ascii_case(config.get("Direction"), "rtol") ? "rtl" : "ltr";
  const auto scheme = versification::source_scheme(config.value("Versification", "KJV"));
  // A numbering that is not recognised is no error: it gets a name of its own, made from the
  // module id. A missing field counts as KJV.
  metadata.versification =
      scheme ? std::string(*scheme) : fmt::format("source:{}", module_id);
  metadata.content_version = std::string(config.value("Version", "1"));
  metadata.source = TRY(source_text(config));
  metadata.licence = licence_text(config);
  // Bounded before anything else is made of the module: every catalogue of
  // the program carries these texts.
  for (const std::string* text :
       {&metadata.title, &metadata.short_name, &metadata.language,
        &metadata.content_version, &metadata.source, &metadata.licence}) {
    // The limit is in bytes, not characters, and one text over it refuses the module.
    if (text->size() > ::module::max_metadata_text_bytes) {
      return fail(std::string(::module::metadata_text_too_long));
    }
  }
  return out;
}

// The records of an in-memory module as placing reads them.
RecordSource records_of(const Module& module) {
  // The returned source keeps this reference, so `module` must outlive it.
  const std::vector<Entry>& entries = module.entries;
  return RecordSource{entries.size(),
                      [&entries](std::size_t r) {
                        // `r` must be below the number of runs place_all computes; beyond that the
                        // subtraction below would wrap. If a run held 4 records and there were 10
                        // entries, run 2 would start at 8 and hold the last 2.
                        const std::size_t from = r * records_per_run;
                        return std::span<const Entry>(entries).subspan(
                            from, std::min(records_per_run, entries.size() - from));
                      },
                      nullptr, nullptr};
}

// Places every record of `source` into `out` (as `head` made it) and
// `plain`, calling `placed` after each few records.
Result<void> place_all(const conf::Config& config, const RecordSource& source,
                       ::module::Module& out, std::vector<std::string>& plain,
                       const std::function<Result<void>()>& placed) {
  // The records are converted on a few threads, each conversion standing
  // alone, and placed here in their order, which is all that placing
  // depends on: the module made is the same as one made on one thread.
  // They go in runs of a few, so that handing them over costs little
  // beside converting them.
  Placer placer(config, out, plain, strong_prefix(config));
  const std::size_t count = source.count;
  // Rounds up so that a short last run is counted: 9 records in runs of 4 would make 3 runs. No
  // records make no runs.
  const std::size_t runs = (count + records_per_run - 1) / records_per_run;
  // However placing stops early, the source is told before the workers are
  // joined, so that none waits for records that will never come.
  const auto stopping = [&] {
    // Can be called more than once and from different threads, as a worker and the placing side
    // may both fail, so a source's stop has to allow that.
    if (source.stop) source.stop();
  };
  return ordered::map(
      runs, ordered::worker_count(count), 64,
      [&](std::size_t r) {
        try {
          const std::span<const Entry> records = source.run(r);
          std::vector<Prepared> prepared;
          prepared.reserve(records.size());
          for (const Entry& entry : records) prepared.push_back(prepare(entry));
          return prepared;
        } catch (...) {
          stopping();
          throw;
        }
      },
      [&](std::size_t r, std::vector<Prepared> prepared) -> Result<void> {
        auto result = [&]() -> Result<void> {
          // The run is asked for a second time; the worker already read it to convert it. A source
          // must therefore keep a run's records until done(r) is called for it.
          const std::span<const Entry> records = source.run(r);
          const std::size_t expected =
              std::min(records_per_run, count - r * records_per_run);
          // Guards the indexing below and keeps a source that ends early from passing as a
          // complete, shorter module.
          if (records.size() != expected || prepared.size() != expected)
            return fail("The records ended before the module did");
          for (std::size_t k = 0; k < prepared.size(); ++k) {
            TRY(placer.place(records[k], std::move(prepared[k])));
          }
          // The records of this run are not read after this, so the source may let them go. It
          // comes before `placed`, which may hand verses on and fail.
          if (source.done) source.done(r);
          return placed ? placed() : Result<void>{};
        };
        try {
          auto placed_run = result();
          if (!placed_run) stopping();
          return placed_run;
        } catch (...) {
          stopping();
          throw;
        }
      });
}

}  // namespace

// Gives the module together with the plain lines of its verses, index for index.
Result<Built> build_produced(const Module& module, const std::optional<std::string>& id) {
  Built built{TRY(head(module.metadata, id)), {}};
  ::module::Module& out = built.module;
  TRY(place_all(module.metadata, records_of(module), out, built.produced.plain, nullptr));
  if (out.metadata.kind == "map" && out.resources.empty()) {
    TRY(check_verses(out));
    return fail("No supported map pictures in this module");
  }
  return built;
}

// Gives no value when the module cannot be streamed, and an error when it cannot be built at all.
// The views collected here point into `module` and are used only during the call.
Result<std::optional<::module::Module>> stream_head(
    const Module& module, const std::optional<std::string>& id) {
  std::vector<std::string_view> references;
  references.reserve(module.entries.size());
  for (const Entry& entry : module.entries) {
    if (entry.kind == "entry") {
      // Made only for its errors: a locked module or a missing manifest is reported here just as a
      // full build would report it.
      TRY(head(module.metadata, id));
      return std::nullopt;
    }
    references.push_back(entry.reference);
  }
  return stream_head(module.metadata, references, id);
}

Result<std::optional<::module::Module>> stream_head(
    const conf::Config& config, const std::vector<std::string_view>& references,
    const std::optional<std::string>& id) {
  ::module::Module out = TRY(head(config, id));
  if (out.metadata.kind != "bible") return std::nullopt;
  // The books in the order placing lists them (see Placer::verse_record),
  // up to the first key that does not read (where placing fails). A key of
  // the book before needs only its numbers read.
  std::string_view book_before;
  for (const std::string_view key : references) {
    // The same test as in Placer::place, whose introductions list no book. The two must change
    // together, or the predicted books will not match.
    if (key.starts_with("__heading__") || key.ends_with(" 0:0")) continue;
    const std::size_t space = key.rfind(' ');
    // After "I Samuel 3:4", the key "I Samuel 3:5" has the same text before its last space, so the
    // book lookup is skipped and only the 3 and the 5 are read.
    if (space != std::string_view::npos && !book_before.empty() &&
        key.substr(0, space) == book_before) {
      const std::string_view numbers = key.substr(space + 1);
      const std::size_t colon = numbers.find(':');
      if (colon == std::string_view::npos || !u32_decimal(numbers.substr(0, colon)) ||
          !u32_decimal(numbers.substr(colon + 1))) {
        // Ends the list without an error. Placing stops at this same key and reports it, so no
        // later book will be added there either.
        break;
      }
      continue;
    }
    auto verse = reference(key);
    if (!verse) break;
    out.add_book(verse->book, ::reference::name(verse->book));
    book_before = key.substr(0, space);
  }
  return out;
}

Result<void> build_streamed(
    const Module& module, const ::module::Module& head, ::module::Module& tail,
    std::size_t run_length,
    const std::function<Result<void>(::module::VerseRun&)>& emit) {
  return build_streamed(module.metadata, records_of(module), head, tail, run_length,
                        emit);
}

Result<void> build_streamed(
    const conf::Config& config, const RecordSource& records, const ::module::Module& head,
    ::module::Module& tail, std::size_t run_length,
    const std::function<Result<void>(::module::VerseRun&)>& emit) {
  // Starts afresh, but with the head's metadata, because the Placer takes the module's kind from
  // it.
  tail = ::module::Module{};
  tail.metadata = head.metadata;
  std::vector<std::string> plain;
  // Each run's texts are checked here, on the converting thread, so that
  // the writing one need not.
  const auto hand_over = [&]() -> Result<void> {
    ::module::VerseRun run{std::move(tail.verses), std::move(plain), false};
    // A moved-from vector holds unspecified contents, so both are cleared before placing adds to
    // them again.
    tail.verses.clear();
    plain.clear();
    TRY(::module::check_texts(run));
    return emit(run);
  };
  TRY(place_all(config, records, tail, plain, [&]() -> Result<void> {
    // Asked only after a whole run of records, so a batch can exceed `run_length`: with a length
    // of 100 and 30 verses a run, the first batch would hold 120.
    return tail.verses.size() < run_length ? Result<void>{} : hand_over();
  }));
  // Compared only at the end, when earlier batches have already been emitted, so on this error the
  // caller must give up what it received. Introductions and variants are not errors: they stay in
  // `tail.entries` for the caller.
  if (tail.books.size() != head.books.size() || !tail.warnings.empty() ||
      !tail.resources.empty() || !tail.commentary.empty()) {
    return fail("The module did not stream as its head said");
  }
  for (std::size_t i = 0; i < tail.books.size(); ++i) {
    if (tail.books[i].code != head.books[i].code) {
      return fail("The module did not stream as its head said");
    }
  }
  // The remainder, shorter than `run_length`. A module without verses never calls `emit`.
  if (!tail.verses.empty()) return hand_over();
  return {};
}

Result<::module::Module> build(const Module& module,
                               const std::optional<std::string>& id) {
  return std::move(TRY(build_produced(module, id)).module);
}

// Stops at the first invalid verse and names it in the error. Entries and commentary are not
// looked at.
Result<void> check_verses(const ::module::Module& module) {
  for (const ::module::Verse& verse : module.verses) {
    if (auto valid = markup::validate(verse.markup); !valid) {
      return fail(
          fmt::format("{}: {}", debug_text(verse.reference), valid.error().outermost()));
    }
  }
  return {};
}

// Makes one text of a conversion for places that have no separate fields for headings and notes:
// headings go in front, and each note's text is put inside its anchor.
std::string inlined(const rich::Converted& converted) {
  std::string text;
  for (const std::string& heading : converted.headings) {
    text += "<h>";
    text += heading;
    text += "</h>";
  }
  text += converted.markup;
  if (converted.notes.empty()) return text;

  // Every anchor is found in one pass: an anchor's marker names its note.
  constexpr std::string_view anchor = "<note marker=\"";
  std::string out;
  out.reserve(text.size() + 64 * converted.notes.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(anchor); at != std::string::npos;
       at = text.find(anchor, at + 1)) {
    const std::size_t marker_start = at + anchor.size();
    const std::size_t marker_end = text.find('"', marker_start);
    // Without another quote no later anchor can be complete either, so the search ends.
    if (marker_end == std::string::npos) break;
    const auto number = u32_decimal(
        std::string_view(text).substr(marker_start, marker_end - marker_start));
    // Markers count from 1 and the list from 0, so 0 and numbers past the last note are ruled out
    // before indexing. Such an anchor stays in the text as it is.
    if (!number || *number == 0 || *number > converted.notes.size()) continue;
    const markup::Note& note = converted.notes[*number - 1];
    const std::string placeholder =
        fmt::format("<note marker=\"{}\" kind=\"{}\"/>", note.marker, note.kind);
    // The anchor is replaced only if it matches its note in marker and kind, byte for byte;
    // otherwise it is left alone.
    if (std::string_view(text).substr(at).starts_with(placeholder)) {
      out.append(text, from, at - from);
      out += fmt::format("<note marker=\"{}\" kind=\"{}\">{}</note>", note.marker,
                         note.kind, note.markup);
      from = at + placeholder.size();
      // The loop adds one, so the search resumes right behind the placeholder: for one of 30 bytes
      // at 10, `from` is 40 and `at` 39, and an anchor starting at 40 is still found. Inserted
      // note text goes to `out` alone and is never searched.
      at = from - 1;
    }
  }
  out.append(text, from);
  return out;
}

Result<::reference::VerseRef> reference(std::string_view key) {
  // Split at the last space because book names can contain spaces: "I Samuel 3:4" gives "I Samuel"
  // and "3:4".
  const std::size_t space = key.rfind(' ');
  if (space == std::string_view::npos) {
    return fail(fmt::format("Invalid source reference: {}", key));
  }
  const std::string_view book = key.substr(0, space);
  const std::string_view rest = key.substr(space + 1);
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return fail("Missing verse");
  const auto code = rich::book_code(book);
  if (!code) return fail(fmt::format("Unknown source book: {}", book));
  const auto chapter = u32_decimal(rest.substr(0, colon));
  if (!chapter) return fail("Invalid chapter");
  // Everything after the first colon must be a number, so "3:4:5" is refused.
  const auto verse = u32_decimal(rest.substr(colon + 1));
  if (!verse) return fail("Invalid verse");
  return ::reference::VerseRef::make(*code, *chapter, *verse);
}

// Doubled braces print as single ones: Psalm 51:1 without a part reads VerseRef { book: "PSA",
// chapter: 51, verse: 1, part: "" }.
std::string debug_text(const ::reference::VerseRef& verse) {
  return fmt::format("VerseRef {{ book: {}, chapter: {}, verse: {}, part: {} }}",
                     string_literal(verse.book), verse.chapter, verse.verse,
                     string_literal(verse.part));
}

std::string string_literal(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up do not turn negative where char is signed and pass the
    // test for control characters. They are copied unchanged, which keeps UTF-8 text readable.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        // Other control characters are written by number in lower-case hexadecimal without
        // padding: the byte 0x1B gives 1b between the braces.
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace orvane_sword::adapter
