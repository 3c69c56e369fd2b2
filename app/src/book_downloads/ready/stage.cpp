/*
 * Turns a finished download into a staged module inside the work folder. The download is only
 * read: its bytes go into a new file, and the checks and the metadata change are made on that
 * copy. The order matters, because the copy must open as a module and the cancel flag must be
 * clear before the recorder writes.
 */
#include "book_downloads/ready/stage.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>

#include "file/descriptor.h"
#include "file/durable.h"
#include "module/metadata.h"
#include "module/reader.h"
#include "module/writer.h"

namespace book_downloads::ready {
namespace {

Result<void> copy_contents(const std::filesystem::path& from,
                           const std::filesystem::path& to) {
  const file::Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return fail(Error::from_errno(errno));
  // O_EXCL makes an existing target an error instead of overwriting it, so staging the same book
  // twice in one work folder fails. O_NOFOLLOW refuses a symbolic link as the last path part.
  const file::Descriptor target(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (target.get() < 0) return fail(Error::from_errno(errno));
  return file::copy_all(source.get(), target.get());
}

Result<std::uint64_t> seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // The cast below would turn -1 into 18446744073709551615, so a negative time is refused first.
  if (seconds < 0) return fail("The system clock is set before 1970");
  return static_cast<std::uint64_t>(seconds);
}

}  // namespace

std::string provenance(const Book& book, std::uint64_t seconds, std::string_view digest) {
  return fmt::format(
      "{}; {}; module format revision {}; downloaded at Unix time {}; sha256={}",
      book.source, book.url,
      book.version.empty() ? std::string_view("not stated") : book.version, seconds,
      digest);
}

Result<std::filesystem::path> stage(const Book& book,
                                    const std::filesystem::path& download,
                                    const std::filesystem::path& work,
                                    std::string_view digest, const CancelFlag& cancel) {
  // Looked up first, so an unknown kind fails before a folder or file is created.
  const std::string_view folder = TRY(module::folder(book.kind));
  // Kind "bible" with source_id "abc" gives converted/bibles/abc.bible under the work folder.
  const std::filesystem::path target = work / "converted" / std::string(folder) /
                                       fmt::format("{}.{}", book.source_id, book.kind);
  TRY(file::create_folders(target.parent_path()));
  TRY(copy_contents(download, target));
  // Only a file that reads as one of our modules is ever written to: the
  // recorder opens it for writing, and a file that is something else must
  // be refused before that.
  (void)TRY(module::ModuleReader::open(target));
  TRY(check_cancel(cancel));
  const std::uint64_t seconds = TRY(seconds_now());
  // One clock reading serves both the line's text and the import time, so the two agree.
  TRY(module::record_download(target, provenance(book, seconds, digest), seconds));
  return target;
}

}  // namespace book_downloads::ready
