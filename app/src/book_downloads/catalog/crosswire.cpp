/*
 * Turns a gzip-compressed tar of module configurations into a list of downloadable books. The
 * archive loop reads one regular file at a time into memory, splits its text into a name, keys and
 * lines, and passes that to the filter, which either builds a book or leaves the module out. A
 * module left out is skipped quietly, while a broken archive, an exceeded limit or text that is
 * not UTF-8 ends the whole reading with an error. The size limit is checked on the declared size
 * before an entry's data is read, and again on the bytes that arrive.
 */
#include "book_downloads/catalog/crosswire.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <memory>
#include <set>

#include "book_downloads/catalog/books.h"
#include "book_downloads/digest.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace book_downloads::catalog {
namespace {

struct ArchiveCloser {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

// The name goes unescaped into the download address and, through module_id, into the book's id, so
// a character such as "/", "." or a space must be refused here.
bool usable_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The kind of a storage type, or none.
std::optional<std::string> kind_of(const Configuration& configuration) {
  const auto driver = configuration.keys.find("ModDrv");
  if (driver == configuration.keys.end()) return std::nullopt;
  const std::string type = text::ascii_lower(driver->second);
  if (type == "rawtext" || type == "ztext" || type == "rawtext4") return "bible";
  if (type == "rawcom" || type == "rawcom4" || type == "zcom") return "commentary";
  if (type == "rawld" || type == "rawld4" || type == "zld") {
    // Lexicons and dictionaries share these storage types, so the feature line alone tells them
    // apart. The lines are searched because Feature may be repeated, and the key map holds just
    // its last value. The match is exact: "Feature = GreekDef" leaves a dictionary.
    for (const std::string& line : configuration.lines) {
      if (line == "Feature=HebrewDef" || line == "Feature=GreekDef") return "lexicon";
    }
    return "dictionary";
  }
  return std::nullopt;
}

std::optional<std::uint64_t> size_of(std::string_view text) {
  // One leading plus is dropped by hand, since from_chars accepts none: "+1024" gives 1024.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  // A number past 64 bits, such as 18446744073709551616, sets the error and counts as no size.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return size;
}

std::string value_of(const Configuration& configuration, std::string_view key) {
  const auto found = configuration.keys.find(key);
  return found == configuration.keys.end() ? std::string() : found->second;
}

Error reading_error(archive* reader) {
  const char* text = archive_error_string(reader);
  return Error(text != nullptr ? text : "The CrossWire list could not be read");
}

}  // namespace

Configuration read_configuration(std::string_view text) {
  Configuration configuration;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // The line "[]" is long enough to match and sets an empty name, which crosswire_book
      // refuses.
      configuration.name = line.substr(1, line.size() - 2);
    } else if (const std::size_t equals = line.find('=');
               equals != std::string_view::npos) {
      configuration.keys.insert_or_assign(std::string(line.substr(0, equals)),
                                          std::string(line.substr(equals + 1)));
    }
    configuration.lines.emplace_back(line);
  }
  return configuration;
}

std::optional<Book> crosswire_book(const Configuration& configuration,
                                   std::string_view origin) {
  if (!usable_name(configuration.name)) return std::nullopt;
  // Presence alone decides: a CipherKey with an empty value also marks the module as locked.
  if (configuration.keys.contains("CipherKey")) return std::nullopt;
  const std::string licence = value_of(configuration, "DistributionLicense");
  if (!free_licence(licence)) return std::nullopt;
  auto kind = kind_of(configuration);
  if (!kind) return std::nullopt;

  Book book;
  book.id = module_id("crosswire-", configuration.name);
  book.name = value_of(configuration, "Description");
  book.language = value_of(configuration, "Lang");
  book.direction = value_of(configuration, "Direction") == "RtoL" ? "rtl" : "ltr";
  book.kind = std::move(*kind);
  book.source = std::string(crosswire_source);
  book.licence = licence;
  // The address keeps the name as written while the id is folded: "Eng_KJV" gives Eng_KJV.zip and
  // "crosswire-eng-kjv".
  book.url = fmt::format("{}/ftpmirror/pub/sword/packages/rawzip/{}.zip", origin,
                         configuration.name);
  book.size = size_of(value_of(configuration, "InstallSize"));
  book.size_note = "Installed size reported by source";
  // A checksum that is not one (blank or malformed) counts as none: held
  // against the download it could only ever fail.
  if (const auto sum = configuration.keys.find("SHA256");
      sum != configuration.keys.end() && is_sha256_text(sum->second)) {
    book.checksum = text::ascii_lower(sum->second);
  }
  book.source_id = configuration.name;
  book.version = value_of(configuration, "Version");
  return book;
}

Result<std::vector<Book>> crosswire(std::string_view bytes, std::string_view origin) {
  std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
  if (!reader) return fail("The CrossWire list could not be read");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return fail(reading_error(reader.get()));
  }
  std::vector<Book> books;
  std::set<std::string, std::less<>> ids;
  std::uint64_t total = 0;
  std::array<char, 32 * 1024> buffer;
  std::string text;
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return fail(reading_error(reader.get()));
    const la_int64_t declared = archive_entry_size(entry);
    // A negative or zero declared size counts as zero here; the check on the received bytes below
    // still bounds the entry.
    const std::uint64_t size = declared > 0 ? static_cast<std::uint64_t>(declared) : 0;
    if (size > max_configuration_bytes) {
      return fail("The CrossWire list has changed: oversized entry");
    }
    // The sum cannot wrap round: each size is at most 1,000,000 by now, and the total is checked
    // after every addition.
    total += size;
    if (total > max_configurations_bytes) return fail("The CrossWire list is too large");
    if (archive_entry_filetype(entry) != AE_IFREG) continue;

    text.clear();
    while (true) {
      const la_ssize_t got =
          archive_read_data(reader.get(), buffer.data(), buffer.size());
      if (got < 0) return fail(reading_error(reader.get()));
      if (got == 0) break;
      text.append(buffer.data(), static_cast<std::size_t>(got));
      if (text.size() > max_configuration_bytes) {
        return fail("The CrossWire list has changed: oversized entry");
      }
    }
    if (!text::is_valid_utf8(text)) {
      // The path may be null or hold bytes that are not UTF-8 itself, so it is made valid text
      // before it enters the sentence.
      return fail(fmt::format("The CrossWire configuration {} is not UTF-8 text",
                              text::to_valid_utf8(archive_entry_pathname(entry)
                                                      ? archive_entry_pathname(entry)
                                                      : "")));
    }
    auto book = crosswire_book(read_configuration(text), origin);
    // Ids fold letter case and "_", so "Beta" and "BETA" collide and the later entry is dropped. A
    // module refused by the filter never claims its id, so a later usable one can still take it.
    if (!book || !ids.insert(book->id).second) continue;
    books.push_back(std::move(*book));
  }
  if (books.empty()) {
    return fail("CrossWire changed its list, or no supported free books were found");
  }
  return books;
}

}  // namespace book_downloads::catalog
