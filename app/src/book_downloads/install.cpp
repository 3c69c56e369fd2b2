/*
 * Takes one book from its address to an installed module file. Each step returns a Result, and TRY
 * ends the installation at the first failure, while destructors remove the temporary files and the
 * work folder. Files are written under a temporary name and renamed only when they are complete,
 * flushed and not cancelled, so a final name never stands for half a file. The digest from the
 * download is handed to the preparation, and the kind read from the prepared module decides where
 * it is placed.
 */
#include "book_downloads/install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "book_downloads/convert/convert.h"
#include "book_downloads/ready/checksum_list.h"
#include "book_downloads/ready/stage.h"
#include "book_downloads/transfer.h"
#include "file/descriptor.h"
#include "file/durable.h"
#include "module/metadata.h"
#include "module/reader.h"
#include "text/ascii.h"
#include "uuid/uuid.h"

namespace book_downloads {
namespace {

// Used as context for both making the folder and creating a file in it; the system's reason
// follows after a colon.
constexpr std::string_view cannot_write_downloads =
    "Cannot write to the downloads folder. Choose another folder in Preferences.";

// A file created exclusively (mode 0600) and kept open for writing; removed
// again unless kept.
class OpenTemporary {
 public:
  // The descriptor and the duty to delete the file both pass to the returned object.
  static Result<OpenTemporary> create(const std::filesystem::path& folder,
                                      std::string_view prefix) {
    file::CreatedFile created = TRY(file::create_exclusive(folder, prefix));
    return OpenTemporary(std::move(created.path), created.fd);
  }
  // Exchanging the path for an empty one makes sure that the moved-from object unlinks nothing; a
  // plain move would leave its path unspecified.
  OpenTemporary(OpenTemporary&& other) noexcept
      : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}
  OpenTemporary& operator=(OpenTemporary&&) = delete;
  // Runs on every early return, so a failed step needs no clean-up of its own. The result of
  // unlink is ignored, as nothing could be done about it here.
  ~OpenTemporary() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }
  // The descriptor is lent, not given: the destination is usable only while this object lives.
  Destination destination() const { return Destination{path_, fd_.get()}; }

  // Must come before the rename. Otherwise a power cut could leave the final name on a file whose
  // contents never reached the disk.
  Result<void> flush() const {
    if (::fsync(fd_.get()) != 0) return fail(Error::from_errno(errno));
    return {};
  }
  // The file was renamed: nothing removes it now.
  void keep() { path_.clear(); }

 private:
  OpenTemporary(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;  // empty once kept
  file::Descriptor fd_;
};

// The extension of a source's downloads.
std::string download_extension(const Book& book) {
  // The own library sends finished module files, so the kind serves as extension: a "bible" is
  // saved as "….bible".
  if (book.source == orvane_library_source) return book.kind;
  if (book.source == sefaria_source) return "json";
  return "zip";
}

bool own_library(const Book& book) { return book.source == orvane_library_source; }

// Makes one module file of the download in the work folder.
Result<std::filesystem::path> prepare(const Book& book,
                                      const std::filesystem::path& download,
                                      const std::filesystem::path& work,
                                      std::string_view digest,
                                      const std::filesystem::path& converter,
                                      const CancelFlag& cancel) {
  // Staging works on a file that is already a module, so `converter` matters only to the other
  // branch.
  if (own_library(book)) return ready::stage(book, download, work, digest, cancel);
  return convert::convert({book, download, work, converter, digest, cancel});
}

// The book's download under its final name, and its SHA-256.
struct Downloaded {
  std::filesystem::path path;
  std::string digest;
};

Result<Downloaded> download_book(const Book& book, const Folders& folders,
                                 http::Client& client, const CancelFlag& cancel,
                                 SharedProgress& progress) {
  // Checked by hand instead of with TRY, so that the sentence about the downloads folder can be
  // put in front of the cause.
  auto temporary = OpenTemporary::create(folders.downloads, ".book-download-");
  if (!temporary) {
    return fail(
        std::move(temporary.error()).context(std::string(cannot_write_downloads)));
  }
  const std::string digest = TRY(
      transfer(client, book.url, temporary->destination(), cancel, progress, book_cap));
  // A book without a checksum skips this comparison. The sizes are compared first, then the
  // letters in either case, so "AB…" matches "ab…". On a mismatch the temporary file is removed on
  // return and nothing stays behind.
  if (book.checksum && (book.checksum->size() != digest.size() ||
                        !text::equal_ignoring_ascii_case(*book.checksum, digest))) {
    return fail("The book checksum did not match. Nothing was installed");
  }
  TRY(temporary->flush());
  // The last point where a cancel leaves no download behind; after the rename the file stays.
  TRY(check_cancel(cancel));
  // The random UUID lets the same book be downloaded again beside an earlier copy, where a fixed
  // name would make the rename fail.
  const std::filesystem::path named =
      folders.downloads /
      fmt::format("{}-{}.{}", book.id, uuid::random_uuid(), download_extension(book));
  TRY(file::rename_no_replace(temporary->path(), named));
  // Only after the rename has succeeded: if it fails, the destructor must still remove the
  // temporary file.
  temporary->keep();
  return Downloaded{named, digest};
}

// The verse links beside the download.
Result<void> download_links(const Book& book, const std::filesystem::path& download,
                            http::Client& client, const CancelFlag& cancel,
                            SharedProgress& progress) {
  TRY(set_message(progress, "Downloading verse links…"));
  // Created in the download's own folder because a rename cannot cross file systems.
  OpenTemporary temporary =
      TRY(OpenTemporary::create(download.parent_path(), ".book-links-"));
  (void)TRY(transfer(client, *book.links_url, temporary.destination(), cancel, progress,
                     links_cap));
  TRY(temporary.flush());
  TRY(check_cancel(cancel));
  std::filesystem::path links = download;
  // Replaces only the last extension: "x-1.json" becomes "x-1.links.json", so the pair shares its
  // stem.
  links.replace_extension("links.json");
  TRY(file::rename_no_replace(temporary.path(), links));
  temporary.keep();
  return {};
}

// Steps 14 to 16: the prepared module under its installed name.
Result<std::filesystem::path> place(const Book& book,
                                    const std::filesystem::path& prepared,
                                    const std::string& kind, const Folders& folders,
                                    const CancelFlag& cancel) {
  // The folder comes from the kind: "bible" goes to `modules/bibles`. A kind without a folder
  // fails here, before anything is created.
  const std::filesystem::path kind_folder =
      folders.modules / std::string(TRY(module::folder(kind)));
  TRY(file::create_folders(kind_folder));
  // The prepared file lies under the downloads folder, possibly on another file system. Copying it
  // here first lets the final step be a rename within one folder.
  OpenTemporary temporary = TRY(OpenTemporary::create(kind_folder, ".install-"));
  {
    const file::Descriptor source(::open(prepared.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) return fail(Error::from_errno(errno));
    TRY(file::copy_all(source.get(), temporary.fd()));
  }
  TRY(temporary.flush());
  TRY(check_cancel(cancel));
  // The name holds no random part, so a second installation of the same book and kind meets the
  // existing file and is refused.
  const std::filesystem::path installed =
      kind_folder / fmt::format("{}.{}", book.id, kind);
  if (auto renamed = file::rename_no_replace(temporary.path(), installed); !renamed) {
    return fail(std::move(renamed.error())
                    .context("Cannot install this book (it may already be installed)"));
  }
  temporary.keep();
  // As for every module file: the new name must survive a power cut too.
  TRY(file::sync_folder(kind_folder));
  return installed;
}

}  // namespace

Result<std::filesystem::path> install(const Book& book, const Folders& folders,
                                      http::Client& client, const CancelFlag& cancel,
                                      SharedProgress& progress) {
  // Done before any request, so an unusable folder costs no network traffic.
  if (auto made = file::create_folders(folders.downloads); !made) {
    return fail(std::move(made.error()).context(std::string(cannot_write_downloads)));
  }
  // An empty address means that there is no checksum list to compare. It runs before the download,
  // so a disagreement is found without fetching the book.
  if (!book.checksums_url.empty()) {
    TRY(ready::agree_with_checksum_list(book, client, cancel, progress));
  }
  const Downloaded download = TRY(download_book(book, folders, client, cancel, progress));
  if (book.links_url) TRY(download_links(book, download.path, client, cancel, progress));

  TRY(set_message(progress, own_library(book) ? "Checking the downloaded book…"
                                              : "Converting and checking the book…"));
  // Removed by its destructor when a later step fails.
  file::TemporaryFolder work =
      TRY(file::TemporaryFolder::create(folders.downloads, ".book-convert-"));
  const std::filesystem::path prepared = TRY(prepare(
      book, download.path, work.path(), download.digest, folders.converter, cancel));
  std::string kind;
  {
    // Opening is itself a check, and it applies to staged and converted files alike. The inner
    // block closes the reader before the file is copied, so `kind` is copied out of the metadata
    // that the reader owns.
    const module::ModuleReader reader = TRY(module::ModuleReader::open(prepared));
    const module::Metadata& metadata = reader.metadata();
    // Compares with the source's own id, not the program's `id`. For other sources the book's kind
    // may be no module kind at all (a Sefaria edition can say "Midrash"), so the module's own kind
    // is used.
    if (own_library(book) &&
        (metadata.id != book.source_id || metadata.kind != book.kind)) {
      return fail(
          "Our library sent a different book than its list promised. Nothing was "
          "installed");
    }
    kind = metadata.kind;
  }
  TRY(check_cancel(cancel));
  const std::filesystem::path installed =
      TRY(place(book, prepared, kind, folders, cancel));
  (void)work.remove();
  return installed;
}

}  // namespace book_downloads
