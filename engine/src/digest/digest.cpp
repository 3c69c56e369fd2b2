/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes bytes as hexadecimal text. A digest
 * starts in start, which hands out an object only once its context is initialised, takes bytes
 * through update and ends in finish, which passes the raw 32 bytes to hex. The context sits behind
 * a pointer, so the header needs no OpenSSL types.
 */
#include "digest/digest.h"

#include <openssl/evp.h>

namespace digest {

struct Sha256::Context {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> evp;
};

Sha256::Sha256(std::unique_ptr<Context> context) : context_(std::move(context)) {}
// The moves and the destructor are defaulted here, where Context is complete: the unique_ptr could
// not delete it from the header.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

Result<Sha256> Sha256::start() {
  auto context = std::make_unique<Context>();
  context->evp.reset(EVP_MD_CTX_new());
  if (!context->evp ||
      EVP_DigestInit_ex(context->evp.get(), EVP_sha256(), nullptr) != 1) {
    return fail("The SHA-256 digest is not available");
  }
  return Sha256(std::move(context));
}

void Sha256::update(std::string_view bytes) {
  (void)EVP_DigestUpdate(context_->evp.get(), bytes.data(), bytes.size());
}

Result<std::string> Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_DigestFinal_ex(context_->evp.get(), digest, &size) != 1) {
    return fail("The SHA-256 digest is not available");
  }
  return hex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

std::string hex(std::string_view bytes) {
  constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, 0xA0 would be negative and index before the table.
    const auto byte = static_cast<unsigned char>(c);
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

bool is_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace digest
