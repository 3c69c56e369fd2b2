#include "error/error.h"

#include <fmt/format.h>

#include <cstring>

Error Error::from_errno(int code) {
  // strerrordesc_np is thread-safe and independent of the locale, unlike
  // strerror.
  const char* description = strerrordesc_np(code);
  return Error(
      fmt::format("{} (os error {})", description ? description : "Unknown error", code));
}

std::string Error::text() const {
  std::string out;
  for (auto it = context_.rbegin(); it != context_.rend(); ++it) {
    out += *it;
    out += ": ";
  }
  out += message_;
  return out;
}
