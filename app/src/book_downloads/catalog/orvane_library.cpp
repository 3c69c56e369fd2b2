/*
 * Turns the library's catalogue JSON into Book records, or into one sentence saying why it cannot.
 * The text is parsed once; a tolerant pass over the top-level keys checks the format and finds the
 * module array, and a second such pass fills one Listed per module. The field readers only collect
 * values, so the judging happens afterwards, in book_of and orvane_library. The pointers collected
 * on the way refer into the parsed document, which must outlive them; the finished books own their
 * strings.
 */
#include "book_downloads/catalog/orvane_library.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "book_downloads/digest.h"
#include "json/record.h"
#include "json/strict.h"
#include "module/metadata.h"
#include "text/unicode.h"

namespace book_downloads::catalog {
namespace {

// The catalogue's own keys. The values are read where they lie in the
// parsed text (a catalogue of thousands of books is not copied).
struct Catalogue {
  // Null means the key was absent. A value of the wrong type is still pointed to, so the type has
  // to be tested before use.
  const Json* format_version = nullptr;
  std::optional<std::string> converter_revision;
  const Json* modules = nullptr;
};

// The keys of one module.
struct Listed {
  std::optional<std::string> id, kind, file, sha256, name, language, licence_label,
      licence, verification, section;
  const Json* warnings = nullptr;  // an array
  std::optional<std::uint64_t> bytes;
};

// Field readers that never fail: a value of another type counts as absent.
template <class Record, std::optional<std::string> Record::*member>
Result<void> if_string(const Json& value, Record& record) {
  if (value.is_string()) record.*member = value.get_ref<const std::string&>();
  return {};
}
template <class Record, const Json* Record::*member>
Result<void> any_value(const Json& value, Record& record) {
  record.*member = &value;
  return {};
}
Result<void> if_array(const Json& value, Listed& record) {
  if (value.is_array()) record.warnings = &value;
  return {};
}
// A negative or fractional number is not an unsigned integer, so -5 or 1.5 leaves the size unknown
// instead of being converted.
Result<void> if_unsigned(const Json& value, Listed& record) {
  if (value.is_number_unsigned()) record.bytes = value.get<std::uint64_t>();
  return {};
}

constexpr json::Field<Catalogue> catalogue_fields[] = {
    {"format_version", any_value<Catalogue, &Catalogue::format_version>, json::optional},
    {"converter_revision", if_string<Catalogue, &Catalogue::converter_revision>,
     json::optional},
    {"modules", any_value<Catalogue, &Catalogue::modules>, json::optional},
};
constexpr json::RecordForm catalogue_form{
    .type = "the book list", .fields = catalogue_fields, .array = json::Array::Refused};

constexpr json::Field<Listed> listed_fields[] = {
    {"id", if_string<Listed, &Listed::id>, json::optional},
    {"kind", if_string<Listed, &Listed::kind>, json::optional},
    {"file", if_string<Listed, &Listed::file>, json::optional},
    {"sha256", if_string<Listed, &Listed::sha256>, json::optional},
    {"name", if_string<Listed, &Listed::name>, json::optional},
    {"language", if_string<Listed, &Listed::language>, json::optional},
    {"licence_label", if_string<Listed, &Listed::licence_label>, json::optional},
    {"licence", if_string<Listed, &Listed::licence>, json::optional},
    {"verification", if_string<Listed, &Listed::verification>, json::optional},
    {"section", if_string<Listed, &Listed::section>, json::optional},
    {"warnings", if_array, json::optional},
    {"bytes", if_unsigned, json::optional},
};
constexpr json::RecordForm listed_form{
    .type = "a book", .fields = listed_fields, .array = json::Array::Refused};

// True for an absent text as well as for one that trims to nothing, so a false result also means
// the optional may be dereferenced.
bool blank(const std::optional<std::string>& text) {
  return !text || text::trim(*text).empty();
}

// Accepts only lower-case ASCII letters, digits and hyphens, and at least one of them. The
// identity becomes part of a file name and a url, so a slash, a dot or a space is refused here.
bool is_identity(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// Works on its own copy and touches only A to F, so "0AbF" becomes "0abf" and other characters
// pass through.
std::string lower_hex(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Languages written from right to left, compared exactly.
bool right_to_left(std::string_view language) {
  // A regional or upper-case form such as "he-IL" or "HE" does not match and is treated as left to
  // right.
  for (const std::string_view rtl : {"hbo", "syr", "arc", "he", "ar", "fa"}) {
    if (language == rtl) return true;
  }
  return false;
}

// The notes: the verification text, led by the section's line and followed
// by the library's conversion notes.
std::string notes_of(const Listed& listed) {
  // With section "S", verification "V" and warnings "a", 3, "b", the result is "S", "V" and
  // "Conversion notes from our library: a; b" on three lines; the number is skipped.
  std::string notes = listed.verification.value_or("");
  if (!blank(listed.section)) notes = *listed.section + "\n" + notes;
  if (listed.warnings) {
    std::string joined;
    for (const Json& warning : *listed.warnings) {
      if (!warning.is_string()) continue;
      if (!joined.empty()) joined += "; ";
      joined += warning.get_ref<const std::string&>();
    }
    if (!joined.empty()) notes += "\nConversion notes from our library: " + joined;
  }
  return notes;
}

// Checks one module, then copies it into a Book. The first failed check decides the sentence, and
// the order matters: identity and kind must be known to hold values before the file name is
// compared with them.
Result<Book> book_of(const Json& value, std::string_view base,
                     const std::string& version) {
  Listed listed;
  // Every field reader accepts any value, so only a value that is not an
  // object can fail here; it names no book.
  if (!value.is_object() || !json::read_record<listed_form>(value, listed)) listed = {};

  if (!listed.id) return fail("Our library listed a book without an identity");
  if (!is_identity(*listed.id)) {
    return fail("Our library listed a book with an unusable identity");
  }
  if (!listed.kind) return fail("Our library listed a book without a kind");
  // The folder comes from the program's own table of kinds, so a kind it does not know ends the
  // reading here.
  const auto folder = module::folder(*listed.kind);
  if (!folder) {
    return fail(
        fmt::format("Our library listed a book of an unknown kind: {}", *listed.kind));
  }
  if (!listed.file) return fail("Our library listed a book without a file");
  // The listed path must equal the one built from folder, identity and kind, character for
  // character. An extra path segment or another extension is therefore refused before the path
  // goes into a url.
  if (*listed.file != fmt::format("{}/{}.{}", *folder, *listed.id, *listed.kind)) {
    return fail("Our library's file name disagrees with its book identity");
  }
  if (!listed.sha256) return fail("Our library listed a book without a checksum");
  if (!is_sha256_text(*listed.sha256))
    return fail("Our library listed a malformed checksum");
  if (blank(listed.name)) return fail("Our library listed a book without a name");
  if (blank(listed.language)) return fail("Our library listed a book without a language");
  std::string licence;
  // The label wins when it has visible text; the licence field is consulted only when the label is
  // absent or blank.
  if (!blank(listed.licence_label)) {
    licence = *listed.licence_label;
  } else if (listed.licence) {
    licence = *listed.licence;
  } else {
    return fail("Our library listed a book without licence terms");
  }

  // From here on the optionals dereferenced below are known to hold values. The size may still be
  // absent and is passed on as such.
  Book book;
  book.id = *listed.id;
  book.name = *listed.name;
  book.language = *listed.language;
  book.direction = right_to_left(book.language) ? "rtl" : "ltr";
  book.kind = *listed.kind;
  book.source = std::string(orvane_library_source);
  book.licence = std::move(licence);
  book.url = fmt::format("{}/{}", base, *listed.file);
  book.size = listed.bytes;
  book.size_note = std::string(library_size_note);
  // Hexadecimal digits are brought to lower case so that the stored checksum has one spelling
  // whichever the catalogue used.
  book.checksum = lower_hex(*listed.sha256);
  book.source_id = *listed.id;
  book.version = version;
  book.checksums_url = fmt::format("{}/SHA256SUMS.txt", base);
  book.file = *listed.file;
  book.notes = notes_of(listed);
  return book;
}

}  // namespace

std::string library_base(std::string_view origin) {
  return fmt::format("{}/library", origin);
}

Result<std::vector<Book>> orvane_library(std::string_view bytes, std::string_view base) {
  // This local owns the document that the catalogue's pointers and the loop below refer to, so it
  // has to stay in scope until the books are built.
  const Json value = TRY(json::parse_strict(bytes));
  Catalogue catalogue;
  // A top level that is not an object is not read at all; the format version then stays null and
  // the next check refuses it.
  if (value.is_object()) TRY(json::read_record<catalogue_form>(value, catalogue));
  const auto& format = catalogue.format_version;
  // Tests presence, type and value in that order, each making the next one valid. The text "1" and
  // the number 1.0 are refused like a 2. This comes before the look at the modules, so a newer
  // format is reported as such even if its array has moved.
  if (!format || !format->is_number_unsigned() || format->get<std::uint64_t>() != 1) {
    return fail("Our library's book list has a new format");
  }
  const std::string version = catalogue.converter_revision.value_or("");
  if (!catalogue.modules || !catalogue.modules->is_array()) {
    return fail("Our library changed its book list");
  }
  if (catalogue.modules->empty())
    return fail("Our library's book list is empty or unreadable");
  std::vector<Book> books;
  books.reserve(catalogue.modules->size());
  // The first module that fails ends the call, and the books already built are dropped. Catalogue
  // order is kept, and modules sharing an identity are not merged.
  for (const Json& listed : *catalogue.modules) {
    books.push_back(TRY(book_of(listed, base, version)));
  }
  return books;
}

}  // namespace book_downloads::catalog
