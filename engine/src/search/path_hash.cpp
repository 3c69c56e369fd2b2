/*
 * Hashes a path to 64 bits so that different spellings of it give one value. path_hash feeds each
 * component to the hasher as it is cut, then appends a counter mixed from the component lengths
 * and calls finish() once, after the last write. The hasher gathers bytes into eight-byte words
 * across write() calls, so how the input is split does not matter.
 */
#include "search/path_hash.h"

#include <fmt/format.h>

#include <cstring>

namespace search {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

// SipHash-1-3 over a stream of bytes written in pieces.
class SipHash13 {
 public:
  void write(std::string_view bytes) {
    for (const char c : bytes) {
      tail_ |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * tail_length_);
      ++tail_length_;
      ++length_;
      if (tail_length_ == 8) {
        compress(tail_);
        tail_ = 0;
        tail_length_ = 0;
      }
    }
  }

  std::uint64_t finish() {
    // At most seven bytes are pending here, so the top byte is free for the length modulo 256.
    const std::uint64_t last = tail_ | (std::uint64_t{length_ & 0xFF} << 56);
    compress(last);
    v2_ ^= 0xFF;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }

  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  // The initial state for the key (0, 0).
  std::uint64_t v0_ = 0x736f6d6570736575ull;
  std::uint64_t v1_ = 0x646f72616e646f6dull;
  std::uint64_t v2_ = 0x6c7967656e657261ull;
  std::uint64_t v3_ = 0x7465646279746573ull;
  std::uint64_t tail_ = 0;
  int tail_length_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace

std::uint64_t path_hash(std::string_view path) {
  SipHash13 hasher;
  std::uint64_t counter = 0;
  // Components are hashed without separators, so "a/bc" and "ab/c" feed the same bytes; the
  // rotated counter tells them apart, ending at 0x9000000000000000 and 0x6000000000000000.
  auto component = [&](std::string_view piece) {
    hasher.write(piece);
    counter += piece.size();
    counter = (counter >> 2) | (counter << 62);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    if (i > start) component(path.substr(start, i - start));
    start = i + 1;
    // A "." component after a separator is not part of the path's meaning.
    const std::string_view tail = path.substr(start);
    // Stepping over the dot leaves an empty component, which the loop skips. A "." that opens the
    // path is kept.
    if (tail == "." || tail.starts_with("./")) start += 1;
  }
  if (start < path.size()) component(path.substr(start));
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(counter >> (8 * i));
  hasher.write(std::string_view(bytes, 8));
  return hasher.finish();
}

std::string path_hash_hex(std::string_view path) {
  return fmt::format("{:x}", path_hash(path));
}

}  // namespace search
