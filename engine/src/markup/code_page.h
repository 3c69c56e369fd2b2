// The two single-byte code pages that RTF fragments of outside Bible
// databases use, decoded as the WHATWG Encoding Standard defines them.
#pragma once

#include <cstdint>

namespace markup {

// The character that `byte` stands for in windows-1252. Every byte has one
// (0x81, 0x8D, 0x8F, 0x90 and 0x9D stand for the C1 controls of the same
// number).
char32_t windows_1252(std::uint8_t byte);

// The character that `byte` stands for in windows-1255 (Hebrew); U+FFFD for
// the bytes that stand for none (0xD9 to 0xDF, 0xFB, 0xFC, 0xFF).
char32_t windows_1255(std::uint8_t byte);

}  // namespace markup
