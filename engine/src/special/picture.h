// Pictures carried inside modules (maps and the like): made into a data URL
// when a module is built, and checked again wherever a module hands one out.
// Only GIF, JPEG and PNG pictures are carried. Pure functions, safe from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.h"

namespace special {

inline constexpr std::size_t max_picture_bytes = 20'000'000;
inline constexpr std::uint64_t max_picture_pixels = 40'000'000;

// The data URL "data:{type};base64,{Base64 of bytes}" of a picture, its type
// told by the signature: image/png, image/jpeg or image/gif. The size in
// pixels is not looked at. Fails with "Map picture is too large" (more than
// max_picture_bytes) or "Unsupported map picture format".
[[nodiscard]] Result<std::string> picture(std::string_view bytes);

// Checks a data URL as a module stores it: one of the three picture
// prefixes, strict Base64, at most max_picture_bytes once decoded, a GIF,
// PNG or JPEG picture (told by its content, whatever the prefix says) whose
// header is readable and whose width times height is at most
// max_picture_pixels. Only headers are read, never the pixels. Fails with
// "Invalid map picture", "Unsupported map picture", the Base64 decoder's
// error, "Map picture is too large", "Incomplete map picture", "Map picture
// dimensions are too large", "Unrecognised map picture format" or the
// image library's description of an unreadable header.
[[nodiscard]] Result<void> check_picture(std::string_view data_url);

}  // namespace special
