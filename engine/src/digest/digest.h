// SHA-256 over bytes that arrive in pieces, written as the program writes
// every digest: 64 lower-case hexadecimal digits. Shared by the book
// downloads and the self-update. A Sha256 belongs to one owner.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "error/error.h"

namespace digest {

class Sha256 {
 public:
  // Fails only when the cryptographic library offers no SHA-256.
  [[nodiscard]] static Result<Sha256> start();

  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::string_view bytes);
  // The digest of everything given so far, in lower-case hexadecimal. The
  // object is spent afterwards.
  [[nodiscard]] Result<std::string> finish();

 private:
  struct Context;
  explicit Sha256(std::unique_ptr<Context> context);
  std::unique_ptr<Context> context_;
};

// Every byte of `bytes` as two lower-case hexadecimal digits, in order.
std::string hex(std::string_view bytes);

// Whether `text` is 64 hexadecimal digits of either case.
bool is_sha256_text(std::string_view text);

}  // namespace digest
