// The three fonts the program carries inside itself and embeds in every
// HTML, ODT, DOCX and PDF file it writes, so that Latin, Greek, Cyrillic,
// Hebrew and Syriac text shows the same on any machine. They are linked in
// at build time from Debian's fonts-noto-core and never read from disk.
//
// Order matters: a font's position numbers its files and styles in the
// packages, and is the script class that script_class() (script.h) gives
// the characters it shows.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace output {

struct Font {
  std::string_view family;  // the family name in the font's name table
  std::string_view data;    // the TrueType file
};

// Noto Sans (Latin, Greek, Cyrillic), Noto Sans Hebrew, Noto Sans Syriac:
// regular weight, TrueType outlines, 1000 units per em.
extern const std::array<Font, 3> FONTS;

// The standard Base64 text of FONTS[i].data, made once and kept.
const std::string& font_base64(std::size_t i);

}  // namespace output
