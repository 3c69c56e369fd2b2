/*
 * Adds books to a module's list and turns verses and commentary rows into JSON. The span overloads
 * call the single-row ones, so a row looks the same alone or in a list; order is kept, and an
 * empty span gives an empty array.
 */
#include "module/module.h"

#include <algorithm>

namespace module {

// The first name given for a code stays: adding "GEN" as "Genesis" and again as "Gen" leaves one
// book, "Genesis". Codes are compared exactly.
void Module::add_book(std::string_view code, std::string_view name) {
  const bool listed =
      std::ranges::any_of(books, [&](const Book& book) { return book.code == code; });
  if (!listed) books.push_back(Book{std::string(code), std::string(name)});
}

Json to_json(const Verse& verse) {
  Json out = Json::object();
  out["reference"] = reference::to_json(verse.reference);
  out["end_verse"] = verse.end_verse;
  out["markup"] = verse.markup;
  out["paragraph"] = verse.paragraph;
  out["notes"] = markup::to_json(std::span<const markup::Note>(verse.notes));
  Json headings = Json::array();
  for (const std::string& heading : verse.headings) headings.push_back(heading);
  out["headings"] = std::move(headings);
  return out;
}

Json to_json(const Commentary& commentary) {
  Json out = Json::object();
  out["start"] = reference::to_json(commentary.start);
  out["end"] = reference::to_json(commentary.end);
  out["markup"] = commentary.markup;
  return out;
}

Json to_json(std::span<const Verse> verses) {
  Json out = Json::array();
  for (const Verse& verse : verses) out.push_back(to_json(verse));
  return out;
}

Json to_json(std::span<const Commentary> commentary) {
  Json out = Json::array();
  for (const Commentary& row : commentary) out.push_back(to_json(row));
  return out;
}

}  // namespace module
