// An open file descriptor with one owner, and writing all of some bytes to
// a descriptor. Safe from any thread; a Descriptor belongs to one owner.
#pragma once

#include <string_view>
#include <utility>

#include "error/error.h"

namespace file {

// Owns a descriptor (or -1 for none) and closes it when it goes. Movable,
// not copyable.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();

  int get() const { return fd_; }

  // Gives up the descriptor without closing it; the caller owns it now.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Writes all of `bytes` to `fd`, again after an interrupted or partial
// write. Fails with the system's error; what was written by then stays.
[[nodiscard]] Result<void> write_all(int fd, std::string_view bytes);

// Copies everything from the current offset of `from` to its end into `to`
// at its current offset (in the kernel where it can, else through a
// buffer). Fails with the system's error; what was copied by then stays.
[[nodiscard]] Result<void> copy_all(int from, int to);

}  // namespace file
