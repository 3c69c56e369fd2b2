// The self-update's temporary files (updates.json's, the AppImage
// replacement) go again on every way out, unless they took their final
// name.
#pragma once

#include <unistd.h>

#include <filesystem>

namespace updates {

// Removes the file at `path` when it goes, unless kept.
class RemovedUnlessKept {
 public:
  explicit RemovedUnlessKept(const std::filesystem::path& path) : path_(path) {}
  ~RemovedUnlessKept() {
    if (!kept_) ::unlink(path_.c_str());
  }
  RemovedUnlessKept(const RemovedUnlessKept&) = delete;
  RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;

  void keep() { kept_ = true; }

 private:
  const std::filesystem::path& path_;
  bool kept_ = false;
};

}  // namespace updates
