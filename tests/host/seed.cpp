/*
 * Turns the JSON form of a module into a module::Module and writes it under the modules folder.
 * Each reader checks its own object, takes the required members and fills in defaults for absent
 * ones, and the small helpers at the top build the error messages from the name passed as what.
 * The first failure travels up through TRY to write_module, which writes only after the whole
 * module has been read.
 */
#include "seed.h"

#include <fmt/format.h>

#include <initializer_list>
#include <string_view>

#include "json/reading.h"
#include "module/writer.h"

namespace test_host {
namespace {

// Refuses members of `object` other than `known`.
Result<void> only(const Json& object, std::string_view what,
                  std::initializer_list<std::string_view> known) {
  // Names are compared exactly, so a misspelt optional member fails instead of being dropped
  // silently: "licens" in the metadata gives "The module's metadata has an unknown member licens".
  // Callers check that the value is an object first.
  for (const auto& [key, value] : object.items()) {
    bool listed = false;
    for (const std::string_view name : known) listed = listed || key == name;
    if (!listed) return fail(fmt::format("{} has an unknown member {}", what, key));
  }
  return {};
}

// The pointer answered points into object, so it is valid only while that JSON value lives
// unchanged.
Result<const Json*> member(const Json& object, std::string_view what, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return fail(fmt::format("{} needs {}", what, key));
  return &*found;
}

Result<std::string> text(const Json& object, std::string_view what, const char* key) {
  const Json* value = TRY(member(object, what, key));
  return TRY_CONTEXT(json::string(*value), fmt::format("{} {}", what, key));
}

// The range check is left to json::u32; its error gains the object and member name, as in "A verse
// chapter".
Result<std::uint32_t> number(const Json& object, std::string_view what, const char* key) {
  const Json* value = TRY(member(object, what, key));
  return TRY_CONTEXT(json::u32(*value), fmt::format("{} {}", what, key));
}

// The optional text member `key`, into `out` when present.
Result<void> optional_text(const Json& object, std::string_view what, const char* key,
                           std::string& out) {
  if (object.contains(key)) out = TRY(text(object, what, key));
  return {};
}

// An absent member gives a null pointer and an empty list gives a pointer to it, a difference
// module_from_json relies on for books. A member that is present but null is not an array, so it
// fails.
Result<const Json*> list(const Json& object, std::string_view what, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return nullptr;
  if (!found->is_array()) return fail(fmt::format("{} {} must be a list", what, key));
  return &*found;
}

Result<module::Metadata> read_metadata(const Json& value) {
  constexpr std::string_view what = "The module's metadata";
  if (!value.is_object()) return fail("The module's metadata must be an object");
  TRY(only(value, what,
           {"id", "kind", "title", "short_name", "language", "direction", "versification",
            "licence", "source", "content_version", "imported_at", "machine_read"}));
  // The id, kind and title are required; the optional members below overwrite what make() set only
  // when they are present.
  module::Metadata metadata =
      module::Metadata::make(TRY(text(value, what, "id")), TRY(text(value, what, "kind")),
                             TRY(text(value, what, "title")));
  TRY(optional_text(value, what, "short_name", metadata.short_name));
  TRY(optional_text(value, what, "language", metadata.language));
  TRY(optional_text(value, what, "direction", metadata.direction));
  TRY(optional_text(value, what, "versification", metadata.versification));
  TRY(optional_text(value, what, "licence", metadata.licence));
  TRY(optional_text(value, what, "source", metadata.source));
  TRY(optional_text(value, what, "content_version", metadata.content_version));
  if (const auto at = value.find("imported_at"); at != value.end()) {
    // The test is on how the JSON value is stored: parsed text such as 1700000000 is held as
    // unsigned and passes, while -1 and 1.0 fail. A value built in code from a signed int fails
    // too, even when it is positive.
    if (!at->is_number_unsigned())
      return fail("The module's metadata imported_at must be a whole number");
    metadata.imported_at = at->get<std::uint64_t>();
  }
  if (const auto read = value.find("machine_read"); read != value.end()) {
    metadata.machine_read = TRY(json::boolean(*read));
  }
  return metadata;
}

// An absent list and an empty one both give an empty vector. One element that is not a string
// fails the whole list.
Result<std::vector<std::string>> texts(const Json& object, std::string_view what,
                                       const char* key) {
  std::vector<std::string> answer;
  const Json* values = TRY(list(object, what, key));
  if (!values) return answer;
  for (const Json& value : *values) {
    answer.push_back(TRY_CONTEXT(json::string(value), fmt::format("{} {}", what, key)));
  }
  return answer;
}

Result<module::Verse> read_verse(const Json& value) {
  constexpr std::string_view what = "A verse";
  if (!value.is_object()) return fail("A verse must be an object");
  TRY(only(value, what,
           {"book", "chapter", "verse", "part", "end_verse", "markup", "paragraph",
            "headings", "notes"}));
  module::Verse verse;
  verse.reference = reference::VerseRef::make(TRY(text(value, what, "book")),
                                              TRY(number(value, what, "chapter")),
                                              TRY(number(value, what, "verse")));
  // The part goes into the reference made above, so this has to follow that assignment, which
  // would otherwise replace it.
  TRY(optional_text(value, what, "part", verse.reference.part));
  // A verse without end_verse ends where it starts: verse 16 gets end_verse 16. A given end_verse
  // is taken as it is, with no comparison against the start.
  verse.end_verse = value.contains("end_verse") ? TRY(number(value, what, "end_verse"))
                                                : verse.reference.verse;
  verse.markup = TRY(text(value, what, "markup"));
  if (const auto paragraph = value.find("paragraph"); paragraph != value.end()) {
    verse.paragraph = TRY(json::boolean(*paragraph));
  }
  verse.headings = TRY(texts(value, what, "headings"));
  // A null pointer here means the verse has no notes member, and the loop is skipped.
  if (const Json* notes = TRY(list(value, what, "notes"))) {
    for (const Json& note : *notes) {
      if (!note.is_object()) return fail("A verse's note must be an object");
      TRY(only(note, "A note", {"marker", "kind", "markup"}));
      verse.notes.push_back({TRY(text(note, "A note", "marker")),
                             TRY(text(note, "A note", "kind")),
                             TRY(text(note, "A note", "markup"))});
    }
  }
  return verse;
}

Result<module::Entry> read_entry(const Json& value) {
  constexpr std::string_view what = "An entry";
  if (!value.is_object()) return fail("An entry must be an object");
  TRY(only(value, what, {"key", "sort_key", "strong", "markup"}));
  module::Entry entry;
  entry.key = TRY(text(value, what, "key"));
  // The key is the default sort key. It has to be set before the next line, which replaces it only
  // when sort_key is present.
  entry.sort_key = entry.key;
  TRY(optional_text(value, what, "sort_key", entry.sort_key));
  TRY(optional_text(value, what, "strong", entry.strong));
  entry.markup = TRY(text(value, what, "markup"));
  return entry;
}

Result<reference::VerseRef> read_end(const Json& value, const char* key) {
  constexpr std::string_view what = "A commentary range";
  const Json* end = TRY(member(value, what, key));
  if (!end->is_object())
    return fail(fmt::format("A commentary range's {} must be an object", key));
  return reference::VerseRef::make(TRY(text(*end, what, "book")),
                                   TRY(number(*end, what, "chapter")),
                                   TRY(number(*end, what, "verse")));
}

Result<module::Commentary> read_commentary(const Json& value) {
  if (!value.is_object()) return fail("A commentary range must be an object");
  TRY(only(value, "A commentary range", {"start", "end", "markup"}));
  // Braced initialisers are evaluated from left to right, so when both ends are bad the error is
  // the one for start.
  return module::Commentary{TRY(read_end(value, "start")), TRY(read_end(value, "end")),
                            TRY(text(value, "A commentary range", "markup"))};
}

// Appends each element of the list key to out, in list order, using read, which answers a Result
// of T. An absent list leaves out as it was. On a failure the elements read so far stay in out,
// which does no harm here because module_from_json then drops the whole module.
template <class T, class Read>
Result<void> read_all(const Json& object, const char* key, std::vector<T>& out,
                      Read read) {
  const Json* values = TRY(list(object, "The module", key));
  if (!values) return {};
  for (const Json& value : *values) out.push_back(TRY(read(value)));
  return {};
}

}  // namespace

Result<module::Module> module_from_json(const Json& value) {
  if (!value.is_object()) return fail("A module must be a JSON object");
  TRY(only(
      value, "The module",
      {"metadata", "books", "verses", "entries", "commentary", "resources", "warnings"}));
  module::Module answer;
  answer.metadata = TRY(read_metadata(*TRY(member(value, "The module", "metadata"))));
  TRY(read_all(value, "verses", answer.verses, read_verse));
  TRY(read_all(value, "entries", answer.entries, read_entry));
  TRY(read_all(value, "commentary", answer.commentary, read_commentary));
  // resource_from_json takes text, so the parsed value is written out as JSON again. Checking its
  // members is left to that function, as only() is not called for resources.
  TRY(read_all(value, "resources", answer.resources, [](const Json& resource) {
    return module::resource_from_json(resource.dump());
  }));
  answer.warnings = TRY(texts(value, "The module", "warnings"));
  // An explicit books list is used as given, even when it is empty or leaves out a book that the
  // verses use. Only when the member is absent are the books taken from the verses, so the verses
  // have to be read before this point.
  if (const Json* books = TRY(list(value, "The module", "books"))) {
    for (const Json& book : *books) {
      if (!book.is_object()) return fail("A book must be an object");
      TRY(only(book, "A book", {"code", "name"}));
      answer.books.push_back(
          {TRY(text(book, "A book", "code")), TRY(text(book, "A book", "name"))});
    }
  } else {
    for (const module::Verse& verse : answer.verses) {
      // Called for each verse in order, repeats included, with the book's code standing in for its
      // name as well, since verses carry no book names.
      answer.add_book(verse.reference.book, verse.reference.book);
    }
  }
  return answer;
}

Result<std::filesystem::path> write_module(const std::filesystem::path& modules_root,
                                           const Json& value) {
  // Reading finishes before anything is written, so JSON that fails here leaves the modules folder
  // untouched.
  const module::Module read = TRY(module_from_json(value));
  return module::write(modules_root, read);
}

}  // namespace test_host
