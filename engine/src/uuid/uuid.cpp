/*
 * Makes random and name-based UUIDs as text. Both fill sixteen bytes, one from the system's random
 * source and the other from a SHA-1 digest, then set the version and variant bits and write the
 * bytes as hex. The marking has to come last before the writing, as it overwrites bits of the
 * filled bytes.
 */
#include "uuid/uuid.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace uuid {
namespace {

using Bytes = std::array<unsigned char, 16>;

// The URL namespace's own UUID, as bytes.
constexpr Bytes url_namespace{0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                              0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// Sets the version nibble and the RFC 4122 variant bits.
void mark(Bytes& bytes, unsigned version) {
  // Byte 6 becomes 4x or 5x and byte 8 falls in 80 to BF; the other 122 bits stay as filled.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | (version << 4));
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
}

std::string hyphenated(const Bytes& bytes) {
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens come before these bytes, which gives groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

}  // namespace

std::string random_uuid() {
  // Opening the system's random source costs more than drawing from it.
  thread_local std::random_device source;
  Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = source();
    for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = (word >> (8 * j)) & 0xFF;
  }
  mark(bytes, 4);
  return hyphenated(bytes);
}

Result<std::string> url_name_uuid(std::string_view name) {
  // The namespace goes in front of the name, so the same name in another namespace would give
  // another UUID.
  std::string input(url_namespace.begin(), url_namespace.end());
  input += name;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha1(), nullptr) !=
          1 ||
      size < 16) {
    return fail("The SHA-1 digest is not available");
  }
  Bytes bytes{};
  // SHA-1 gives 20 bytes; the last four are dropped.
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  mark(bytes, 5);
  return hyphenated(bytes);
}

}  // namespace uuid
