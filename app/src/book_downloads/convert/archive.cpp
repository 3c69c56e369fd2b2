/*
 * Unpacks a zip archive into a folder, lists what came out and compares the files with the SHA-256
 * sums the archive carries. Unpacking takes one entry at a time through checks of its size, type
 * and name before a byte is written, and counts the real bytes again while copying. The listing is
 * then handed to the checksum step, which reads each list it finds there and hashes the files
 * named in it. The steps share nothing but the folder on disk, and the first failure ends a step
 * through its Result.
 */
#include "book_downloads/convert/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "book_downloads/digest.h"
#include "file/descriptor.h"
#include "file/read.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace book_downloads::convert {
namespace {

constexpr std::string_view too_large = "Expanded book is too large";
constexpr std::size_t block = 32'768;

// Discarding closes the archive without trying to write changes back, which suits one opened
// read-only.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

Error system_error(const std::error_code& code) {
  return Error::from_errno(code.value());
}

// The entry's name as a relative path inside the destination, or none when
// it could leave it.
std::optional<std::filesystem::path> safe_path(std::string_view name) {
  // These characters refuse a name wherever they stand; they are not normalised away. Only "." and
  // ".." are resolved below.
  if (name.find('\0') != std::string_view::npos ||
      name.find(':') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name.starts_with('/')) {
    return std::nullopt;
  }
  // Parts still standing after each ".." has removed the one before it. "docs/../x.usfm" keeps
  // just "x.usfm"; in "a/../../b" the second ".." finds nothing left to remove, so the name is
  // refused.
  std::vector<std::string_view> kept;
  std::size_t at = 0;
  // The test is <= so that the piece after the last slash is visited even when empty. Since at
  // becomes end + 1, the loop ends once end has reached the size.
  while (at <= name.size()) {
    std::size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(at, end - at);
    if (part == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
    } else if (!part.empty() && part != ".") {
      kept.push_back(part);
    }
    at = end + 1;
  }
  // The path comes out empty for names such as "." or "a/..", which the caller has to handle.
  std::filesystem::path path;
  for (const std::string_view part : kept) path /= std::string(part);
  return path;
}

Result<void> create_folders(const std::filesystem::path& folder) {
  std::error_code code;
  // Folders that exist already are no error, so entries may share parents in whatever order they
  // come.
  std::filesystem::create_directories(folder, code);
  if (code) return fail(system_error(code));
  return {};
}

// Copies the open entry into a new file at `target`; answers the bytes
// written.
Result<std::uint64_t> copy_entry(zip_file_t* entry, const std::filesystem::path& target,
                                 std::uint64_t allowed) {
  // O_EXCL makes an existing name fail, a link included, so an earlier file is never overwritten.
  // It guards the last component only.
  const file::Descriptor out(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (out.get() < 0) return fail(Error::from_errno(errno));
  std::array<char, block> buffer;
  std::uint64_t copied = 0;
  while (true) {
    const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
    if (got < 0) return fail(zip_error_strerror(zip_file_get_error(entry)));
    if (got == 0) break;
    // The block is counted before it is written, so the one that crosses a limit never reaches the
    // disk and the file stays within it.
    copied += static_cast<std::uint64_t>(got);
    if (copied > max_entry_bytes || copied > allowed) return fail(std::string(too_large));
    TRY(file::write_all(out.get(),
                        std::string_view(buffer.data(), static_cast<std::size_t>(got))));
  }
  return copied;
}

}  // namespace

Result<void> unzip(const std::filesystem::path& archive,
                   const std::filesystem::path& destination, const CancelFlag& cancel) {
  int code = 0;
  std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open(archive.c_str(), ZIP_RDONLY, &code));
  // Without an archive there is no handle to ask for the message, so it is built from the code.
  // The text is copied into a string first because zip_error_fini releases the error's own
  // storage.
  if (!zip) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  // This has to come before the cast below, which would turn -1 into an enormous count.
  if (count < 0) return fail(zip_error_strerror(zip_get_error(zip.get())));
  if (static_cast<std::uint64_t>(count) > max_archive_entries) {
    return fail("Too many files in book archive");
  }
  std::uint64_t declared_total = 0;
  std::uint64_t written_total = 0;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    // Cancelling is looked at once per entry, so a copy already under way runs to its end.
    TRY(check_cancel(cancel));
    // Declared inside the loop, the entry is closed at the end of each turn and so before the
    // archive it belongs to.
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(zip.get(), index, 0));
    if (!entry) return fail(zip_error_strerror(zip_get_error(zip.get())));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.get(), index, 0, &stat) != 0) {
      return fail(zip_error_strerror(zip_get_error(zip.get())));
    }
    // An entry with no recorded size counts as 0 here; copy_entry still holds its real bytes to
    // the limits.
    const std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    if (declared > max_entry_bytes) return fail(std::string(too_large));
    // The sum cannot overflow: each addend is at most 50,000,000, and the next line stops at the
    // first total above 150,000,000.
    declared_total += declared;
    if (declared_total > max_expanded_bytes) return fail(std::string(too_large));

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip.get(), index, 0, &system, &attributes) !=
        0) {
      return fail(zip_error_strerror(zip_get_error(zip.get())));
    }
    // Unix archivers keep the file mode in the upper sixteen bits. Masking with 0170000 leaves the
    // file type, and 0120000 is a symbolic link. The system is compared as well because those bits
    // carry no Unix mode elsewhere.
    if (attributes != 0 && system == ZIP_OPSYS_UNIX &&
        ((attributes >> 16) & 0170000) == 0120000) {
      return fail("Book archive contains a link");
    }

    // The raw flag returns the stored bytes without character set conversion, so the name that is
    // checked is the one the path is built from.
    const char* raw = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return fail(zip_error_strerror(zip_get_error(zip.get())));
    const std::string_view name(raw);
    const auto relative = safe_path(name);
    if (!relative) return fail("Unsafe filename in book archive");
    const std::filesystem::path target = destination / *relative;
    // The raw name is tested because safe_path drops the trailing slash. Any data in such an entry
    // is ignored, and "./" just means the destination itself.
    if (name.ends_with('/')) {
      TRY(create_folders(target));
      continue;
    }
    // A file called "." or "a/.." would have the destination itself as its target.
    if (relative->empty()) return fail("Unsafe filename in book archive");
    // An archive need not hold entries for its folders, or may list them after their files.
    TRY(create_folders(target.parent_path()));
    // The subtraction cannot wrap, since copy_entry fails before passing what it is allowed. After
    // three entries of 40,000,000 bytes the fourth may write 30,000,000.
    written_total +=
        TRY(copy_entry(entry.get(), target, max_expanded_bytes - written_total));
  }
  return {};
}

Result<void> files(const std::filesystem::path& folder,
                   std::vector<std::filesystem::path>& list) {
  std::error_code code;
  std::filesystem::directory_iterator entries(folder, code);
  if (code) return fail(system_error(code));
  // A failed increment sets code and turns the iterator into the end, so the loop stops as if
  // finished. The check after the loop tells the two apart.
  for (const std::filesystem::directory_iterator end; entries != end;
       entries.increment(code)) {
    const std::filesystem::path path = entries->path();
    const bool is_folder = std::filesystem::is_directory(path, code);
    if (code) return fail(system_error(code));
    if (is_folder) {
      // The recursion appends to the same list, so a folder's contents stand where the folder was
      // met.
      TRY(files(path, list));
    } else {
      list.push_back(path);
    }
  }
  if (code) return fail(system_error(code));
  return {};
}

namespace {

constexpr std::string_view checksum_list_name = "signature.txt.asc";
constexpr std::string_view signature_armour = "-----BEGIN PGP SIGNATURE-----";

// Hashes block by block, so memory use does not grow with the file.
Result<std::string> digest_of(const std::filesystem::path& path) {
  const file::Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail(Error::from_errno(errno));
  Sha256 digest = TRY(Sha256::start());
  std::array<char, block> buffer;
  while (true) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      // A signal interrupted the read before any data arrived; the same read is tried again.
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (got == 0) break;
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  return digest.finish();
}

// Whether `path` lies within `root`, both canonical, component by component.
bool within(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  // Comparing components keeps "/w/input2" out of "/w/input", which a plain text prefix would let
  // in.
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The digest and name of a sum line, or none.
std::optional<std::pair<std::string_view, std::string_view>> sum_line(
    std::string_view line) {
  // The first double space must stand right after 64 characters, and 64 + 2 is the shortest line.
  // With three spaces the name keeps a leading space and so names another file.
  if (line.size() < 66 || line.find("  ") != 64) return std::nullopt;
  const std::string_view digest = line.substr(0, 64);
  if (!is_sha256_text(digest)) return std::nullopt;
  std::string_view name = line.substr(66);
  while (name.starts_with('*')) name.remove_prefix(1);
  // Both views point into the caller's text and are valid only while it lives.
  return std::pair{digest, name};
}

Result<void> verify_list(const std::filesystem::path& root,
                         const std::filesystem::path& list_file) {
  const std::string text = TRY(read_work_text(list_file));
  std::error_code code;
  // The root is resolved as the named files are; otherwise a link in the path to the root would
  // make files inside it look as if they were outside.
  const std::filesystem::path canonical_root = std::filesystem::canonical(root, code);
  if (code) return fail(system_error(code));
  std::size_t matched = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    // Moved on before any continue, so a skipped line cannot be read twice. A last line without a
    // newline takes it past the end.
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(signature_armour)) break;
    const auto sum = sum_line(line);
    // Armour headers, blank lines and other text are passed over without failing.
    if (!sum) continue;
    // Resolving follows links and "..", and needs the file to exist. A missing file outside the
    // root therefore gives the system's error, not the escape message.
    const std::filesystem::path named = std::filesystem::canonical(
        list_file.parent_path() / std::string(sum->second), code);
    if (code) return fail(system_error(code));
    if (!within(named, canonical_root)) {
      return fail("Checksum filename escapes the book archive");
    }
    const std::string actual = TRY(digest_of(named));
    if (!text::equal_ignoring_ascii_case(actual, sum->first)) {
      return fail("A file inside the book failed its checksum check");
    }
    ++matched;
  }
  // Without this, a list in a format no longer understood would pass with nothing checked.
  if (matched == 0) return fail("The source checksum list has changed");
  return {};
}

}  // namespace

Result<void> verify_checksums(const std::filesystem::path& root,
                              const std::vector<std::filesystem::path>& list) {
  for (const std::filesystem::path& path : list) {
    // The name must match exactly, in any folder. When no list is present the loop does nothing
    // and the result is success.
    if (path.filename() == checksum_list_name) TRY(verify_list(root, path));
  }
  return {};
}

Result<std::string> read_work_file(const std::filesystem::path& path) {
  auto bytes =
      TRY(file::read_regular(path, max_expanded_bytes, "Expanded book is too large"));
  // An empty optional is turned into the system's error for a missing file.
  if (!bytes) return fail(Error::from_errno(ENOENT));
  return std::move(*bytes);
}

Result<std::string> read_work_text(const std::filesystem::path& path) {
  std::string text = TRY(read_work_file(path));
  if (!text::is_valid_utf8(text)) return fail(Error::from_errno(EILSEQ));
  return text;
}

}  // namespace book_downloads::convert
