/*
 * Turns one note, or a list of notes in order, into JSON; the list form calls the single one.
 */
#include "markup/note.h"

namespace markup {

Json to_json(const Note& note) {
  Json out = Json::object();
  out["marker"] = note.marker;
  out["kind"] = note.kind;
  out["markup"] = note.markup;
  return out;
}

Json to_json(std::span<const Note> notes) {
  Json out = Json::array();
  for (const Note& note : notes) out.push_back(to_json(note));
  return out;
}

}  // namespace markup
