// Module: a whole book in memory (a Bible, commentary, dictionary, lexicon,
// topical index, book, devotional, harmony or map) as every producer builds
// it before module::write stores it, with its row records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "markup/note.h"
#include "module/metadata.h"
#include "module/resource.h"
#include "reference/verse_ref.h"

namespace module {

// One book a module covers. The code is three "A"–"Z" or "0"–"9" characters
// (checked when written); it need not be one of the 92 known books.
struct Book {
  std::string code;
  std::string name;  // the book's name in the module

  bool operator==(const Book&) const = default;
};

// One stored verse, or one text covering the verses reference.verse to
// end_verse.
struct Verse {
  reference::VerseRef reference;  // verse may be 0; part empty unless split
  std::uint32_t end_verse = 0;    // equal to reference.verse for a single verse
  std::string markup;
  bool paragraph = false;  // a new paragraph starts here
  std::vector<markup::Note> notes;
  std::vector<std::string> headings;  // stored markup, standing before the verse

  bool operator==(const Verse&) const = default;
};

// A keyed article: a dictionary, lexicon, topic or book entry.
struct Entry {
  std::string key;       // unique within the module
  std::string sort_key;  // the order in which entries are listed
  std::string strong;    // Strong's numbers ("G25 G26"); empty when none
  std::string markup;

  bool operator==(const Entry&) const = default;
};

// A comment on the verses from start to end, both included. Only book,
// chapter and verse of the two ends are stored; their parts are not.
struct Commentary {
  reference::VerseRef start;
  reference::VerseRef end;
  std::string markup;

  bool operator==(const Commentary&) const = default;
};

struct Module {
  Metadata metadata;
  std::vector<Book> books;  // in listing order; the position is stored
  std::vector<Verse> verses;
  std::vector<Entry> entries;
  std::vector<Commentary> commentary;
  std::vector<std::string> warnings;  // remarks of the producer, in order
  std::vector<Resource> resources;

  // Appends the book unless its code is listed already (then the first
  // name given for the code stays).
  void add_book(std::string_view code, std::string_view name);
};

// JSON forms, members in declaration order.
Json to_json(const Verse& verse);
Json to_json(const Commentary& commentary);
// Arrays of the records' JSON forms, in list order.
Json to_json(std::span<const Verse> verses);
Json to_json(std::span<const Commentary> commentary);

}  // namespace module
