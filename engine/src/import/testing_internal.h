// What the import tests share: verses and notes written as one line each,
// so that a table of cases can say what a reader must make.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "markup/note.h"
#include "module/module.h"

namespace import::testing {

// A note as "marker|kind|markup".
inline std::string describe(const markup::Note& note) {
  return note.marker + "|" + note.kind + "|" + note.markup;
}

// A verse on one line: its reference (with the range end when it covers
// more), "P" when a paragraph starts there, each heading in brackets, the
// markup with its line feeds shown as "/", and each note in braces.
inline std::string describe(const module::Verse& verse) {
  std::string out =
      fmt::format("{} {}:{}{}", verse.reference.book, verse.reference.chapter,
                  verse.reference.verse, verse.reference.part);
  if (verse.end_verse != verse.reference.verse)
    out += fmt::format("-{}", verse.end_verse);
  if (verse.paragraph) out += " P";
  for (const std::string& heading : verse.headings) out += " [" + heading + "]";
  std::string markup = verse.markup;
  for (char& c : markup)
    if (c == '\n') c = '/';
  out += " " + markup;
  for (const markup::Note& note : verse.notes) out += " {" + describe(note) + "}";
  return out;
}

inline std::vector<std::string> describe(const std::vector<module::Verse>& verses) {
  std::vector<std::string> out;
  for (const module::Verse& verse : verses) out.push_back(describe(verse));
  return out;
}

}  // namespace import::testing
