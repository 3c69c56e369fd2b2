/*
 * Turns a verified download into the installed program and later starts that program. install
 * chooses the road by kind: a Debian package goes through sealed_deb, which copies, seals and
 * hashes it, and then to an external command whose end deb_status maps to an answer; an AppImage
 * goes to replace_image. Two flags in Updates order the later calls: a successful install sets
 * restart_pending, restart_update demands it and sets restart_requested, and
 * start_requested_restart does nothing until that is set.
 */
#include "updates/install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "digest/digest.h"
#include "file/durable.h"
#include "text/ascii.h"
#include "updates/messages.h"
#include "updates/process.h"
#include "updates/removal.h"

namespace updates {
namespace {

constexpr std::size_t read_block = 65'536;
constexpr std::string_view sealed_name = "tavrell-orvane-update.deb";
constexpr std::string_view deb_program = "/usr/bin/tavrell-orvane";

// Holds INSTALLING for as long as it lives.
struct Installing {
  Installing() { INSTALLING.store(true); }
  ~Installing() { INSTALLING.store(false); }
  Installing(const Installing&) = delete;
  Installing& operator=(const Installing&) = delete;
};

// Tells an error that rules out one way of copying for this pair of descriptors from a real
// failure. EBADF is among them: a descriptor that is truly unusable fails again in the plain read
// or write at the end, which reports it.
bool unavailable(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EBADF;
}

// Copies at most `limit` bytes from `from` to `to`, each at its offset: in
// the kernel by copy_file_range where it can, else by sendfile, else
// through a buffer. Fails with the system's error.
Result<void> copy_at_most(int from, int to, std::uint64_t limit) {
  // Each way of copying advances the descriptors' own offsets, and `left` drops by what was
  // copied, so the next way goes on exactly where the last one stopped.
  std::uint64_t left = limit;
  // Caps one kernel call at 1 GiB: a limit of 2.5 GiB is asked for as 1, 1 and 0.5 GiB.
  const auto step = [&left] {
    return static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 30));
  };
  bool kernel = true;
  while (left > 0) {
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, step(), 0);
    // The source ended before the limit, which counts as success; a caller that needs an exact
    // length has to count the bytes itself.
    if (copied == 0) return {};
    if (copied > 0) {
      left -= static_cast<std::uint64_t>(copied);
      continue;
    }
    if (errno == EINTR) continue;
    if (unavailable(errno)) {
      kernel = false;
      break;
    }
    return fail(Error::from_errno(errno));
  }
  // Still true when the limit was used up; false means that the rest is left to sendfile.
  if (kernel) return {};
  bool sending = true;
  while (left > 0) {
    const ssize_t sent = ::sendfile(to, from, nullptr, step());
    if (sent == 0) return {};
    if (sent > 0) {
      left -= static_cast<std::uint64_t>(sent);
      continue;
    }
    if (errno == EINTR) continue;
    if (unavailable(errno)) {
      sending = false;
      break;
    }
    return fail(Error::from_errno(errno));
  }
  if (sending) return {};
  std::array<char, read_block> buffer;
  while (left > 0) {
    const ssize_t got =
        ::read(from, buffer.data(), std::min<std::uint64_t>(left, buffer.size()));
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    TRY(file::write_all(to,
                        std::string_view(buffer.data(), static_cast<std::size_t>(got))));
    left -= static_cast<std::uint64_t>(got);
  }
  return {};
}

Result<void> install_deb(Updates& updates, const Release& release,
                         const DownloadFile& file) {
  const auto found = release.packages.find(std::string(deb_kind));
  if (found == release.packages.end()) return refuse(invalid_information);
  // Closed once the installer has ended, and on every failure.
  const file::Descriptor sealed = TRY(sealed_deb(file, found->second));
  // The last look at the flag on this road: run_and_wait is not given it, so a cancel during the
  // prompt does not stop the installer.
  TRY(cancelled(*updates.cancel));
  const auto ended = run_and_wait(std::string(administrator_prompt),
                                  deb_command(sealed_path(sealed.get())));
  if (!ended) return refuse(prompt_failed);
  return deb_status(ended->exited, ended->code);
}

}  // namespace

Result<void> install(Updates& updates, const Release& release, const DownloadFile& file,
                     const ProgressSender& progress) {
  // Sent before INSTALLING is set, so a sender that throws leaves that flag as it was. An empty
  // sender is skipped.
  if (progress) progress(Progress{"Installing", 0, 0});
  const Installing installing;
  Result<void> installed;
  switch (updates.kind.type) {
    case InstallKind::Type::Deb:
      installed = install_deb(updates, release, file);
      break;
    case InstallKind::Type::AppImage:
      installed = replace_image(file.path, updates.kind.image, *updates.cancel);
      break;
    case InstallKind::Type::Other:
      installed = refuse(invalid_information);
      break;
  }
  if (installed) updates.restart_pending.store(true);
  return installed;
}

Result<file::Descriptor> sealed_deb(const DownloadFile& file, const Package& package) {
  file::Descriptor sealed(
      ::memfd_create(std::string(sealed_name).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (sealed.get() < 0) return refuse(cannot_protect_package);
  // The duplicate shares its offset with file.fd, so the rewind moves both. Without it the copy
  // would begin wherever the last read or write of the download ended.
  const file::Descriptor source(::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (source.get() < 0 || ::lseek(source.get(), 0, SEEK_SET) != 0) {
    return refuse(invalid_information);
  }
  // The one extra byte exposes a source that is too long: with a signed size of 12 and a source of
  // 13 bytes, 13 are copied and the count below differs. A far larger source is still cut at size
  // + 1.
  if (!copy_at_most(source.get(), sealed.get(), package.size + 1)) {
    return refuse(cannot_prepare_package);
  }
  // The seals have to follow the copy, since F_SEAL_WRITE would refuse it. F_SEAL_SEAL keeps the
  // set of seals from being changed afterwards.
  if (::fcntl(sealed.get(), F_ADD_SEALS,
              F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0) {
    return refuse(cannot_protect_package);
  }
  // The copy is what the installer reads: it is checked again, now that
  // nothing can change it.
  if (::lseek(sealed.get(), 0, SEEK_SET) != 0) return refuse(invalid_information);
  digest::Sha256 sha = TRY(digest::Sha256::start());
  std::uint64_t count = 0;
  std::array<char, read_block> buffer;
  while (true) {
    const ssize_t got = ::read(sealed.get(), buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return refuse(invalid_information);
    }
    sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    count += static_cast<std::uint64_t>(got);
  }
  const std::string digest = TRY(sha.finish());
  if (count != package.size || !text::equal_ignoring_ascii_case(digest, package.sha256)) {
    return refuse(checksum_mismatch);
  }
  return sealed;
}

// The path names a descriptor of this process, so it works only while this process lives and keeps
// `fd` open.
std::string sealed_path(int fd) { return fmt::format("/proc/{}/fd/{}", ::getpid(), fd); }

std::vector<std::string> deb_command(const std::string& path) {
  return {std::string(package_installer), "--install", path};
}

// `code` counts only together with `exited`: (true, 0) is success, while (false, 0), an installer
// ended by a signal, is a failure.
Result<void> deb_status(bool exited, int code) {
  if (exited && code == 0) return {};
  if (exited && (code == 126 || code == 127)) return refuse(approval_refused);
  return refuse(installer_failed);
}

Result<void> replace_image(const std::filesystem::path& download,
                           const std::filesystem::path& image, const CancelFlag& cancel) {
  struct stat status {};
  // lstat and not stat: a symbolic link is refused, because the rename would replace the link and
  // leave the file it points to as it was.
  if (::lstat(image.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return refuse(image_moved);
  }
  if (!image.has_parent_path()) return refuse(invalid_information);
  const std::filesystem::path folder = image.parent_path();
  const std::string prefix = fmt::format("{}{}-", replacement_prefix, ::getpid());
  // Made in the image's own folder, so that the rename stays within one filesystem.
  auto created = file::create_exclusive(folder, prefix, {}, 0600);
  if (!created) return refuse(folder_not_writable);
  const file::Descriptor replacement(created->fd);
  // Removed again unless it became the image.
  RemovedUnlessKept remove(created->path);
  const file::Descriptor source(::open(download.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return refuse(invalid_information);
  if (!file::copy_all(source.get(), replacement.get())) {
    return refuse(cannot_prepare_replacement);
  }
  // Mode and content are flushed before the rename, so that the image's name does not lead to a
  // half-written or non-executable file.
  if (::fchmod(replacement.get(), 0755) != 0 || ::fsync(replacement.get()) != 0) {
    return refuse(invalid_information);
  }
  TRY(cancelled(cancel));
  if (!file::rename_over(created->path, image)) return refuse(cannot_replace);
  remove.keep();
  (void)file::sync_folder(folder);
  return {};
}

Result<std::filesystem::path> new_program(const Updates& updates) {
  switch (updates.kind.type) {
    case InstallKind::Type::AppImage:
      return updates.kind.image;
    case InstallKind::Type::Deb:
      return std::filesystem::path(deb_program);
    case InstallKind::Type::Other:
      break;
  }
  return refuse(invalid_information);
}

Result<Json> restart_update(Updates& updates) {
  if (!updates.restart_pending.load()) return refuse(install_first);
  const std::filesystem::path program = TRY(new_program(updates));
  // Checked now, while the program still runs and can say so: the start
  // itself comes after the windows have closed.
  struct stat status {};
  if (::stat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      ::access(program.c_str(), X_OK) != 0) {
    return refuse(cannot_restart);
  }
  updates.restart_requested.store(true);
  return Json();
}

Result<void> start_requested_restart(const Updates& updates) {
  if (!updates.restart_requested.load()) return {};
  const std::filesystem::path program = TRY(new_program(updates));
  return start_without(
      program.string(),
      std::vector<std::string>(std::begin(restart_removed), std::end(restart_removed)));
}

}  // namespace updates
