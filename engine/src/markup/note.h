// Note and Text: note bodies kept apart from the stored markup that anchors
// them, and a converted text together with its notes.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "json/json.h"

namespace markup {

// One note body. Its anchor in the running text is an empty `note` element
// with the same marker and kind.
struct Note {
  std::string marker;  // as printed at the anchor: a letter, number or sign
  std::string kind;    // for example "footnote"; each converter sets its own
  std::string markup;  // the body, itself stored markup

  bool operator==(const Note&) const = default;
};

// A converted text: stored markup in which empty `note` elements anchor the
// notes, and the note bodies in the order the converter found them.
struct Text {
  std::string markup;
  std::vector<Note> notes;

  bool operator==(const Text&) const = default;
};

// The JSON form {"marker", "kind", "markup"}, keys in that order.
Json to_json(const Note& note);

// A JSON array of the notes' JSON forms, in list order ("[]" when empty).
Json to_json(std::span<const Note> notes);

}  // namespace markup
