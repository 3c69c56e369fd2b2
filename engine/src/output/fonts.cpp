/*
 * Gives the linked-in font bytes their family names and hands out their Base64 text; the views
 * point into the program's own image, so no font is copied.
 */
#include "output/fonts.h"

#include <cstddef>

#include "text/base64.h"

// The font files, linked in by the build (orvane_embed).
extern "C" const unsigned char output_noto_sans[];
extern "C" const unsigned long long output_noto_sans_size;
extern "C" const unsigned char output_noto_sans_hebrew[];
extern "C" const unsigned long long output_noto_sans_hebrew_size;
extern "C" const unsigned char output_noto_sans_syriac[];
extern "C" const unsigned long long output_noto_sans_syriac_size;

namespace output {
namespace {

std::string_view bytes(const unsigned char* data, unsigned long long size) {
  return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)};
}

}  // namespace

// Filled at start-up, because the sizes are known only after linking; static initialisers in other
// files must not rely on it.
const std::array<Font, 3> FONTS = {{
    {"Noto Sans", bytes(output_noto_sans, output_noto_sans_size)},
    {"Noto Sans Hebrew", bytes(output_noto_sans_hebrew, output_noto_sans_hebrew_size)},
    {"Noto Sans Syriac", bytes(output_noto_sans_syriac, output_noto_sans_syriac_size)},
}};

// The first call encodes all three fonts, whichever is asked for, and concurrent first calls wait
// for it. `i` must be below 3, as nothing checks it.
const std::string& font_base64(std::size_t i) {
  static const std::array<std::string, 3> encoded = {
      text::base64_encode(FONTS[0].data),
      text::base64_encode(FONTS[1].data),
      text::base64_encode(FONTS[2].data),
  };
  return encoded[i];
}

}  // namespace output
