/*
 * Turns a PDF or a picture file into numbered pages of text, and draws one PDF page as a data URL.
 * For each PDF page, pdf_pages compares the settings, takes the page from the cache folder or else
 * reads and stores it, and then writes the progress file. own_text_will_do decides between the
 * page's own text and text recognition. Because the settings are checked first in each round, a
 * change stops the reading between pages, with the finished ones already on disk.
 */
#include "document_reader/pdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "digest/digest.h"
#include "document_reader/formats.h"
#include "document_reader/native.h"
#include "document_reader/picture.h"
#include "documents/paths.h"
#include "file/descriptor.h"
#include "file/durable.h"
#include "json/strict.h"
#include "json/writing.h"
#include "sqlite/database.h"
#include "text/base64.h"
#include "text/unicode.h"

namespace document_reader {
namespace {

namespace fs = std::filesystem;
using documents::Page;

// Writes `bytes` as the whole content of `path`, flushed to disk.
Result<void> write_flushed(const fs::path& path, std::string_view bytes) {
  const file::Descriptor out(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0) return fail(Error::from_errno(errno));
  TRY(file::write_all(out.get(), bytes));
  if (::fsync(out.get()) != 0) return fail(Error::from_errno(errno));
  return {};
}

// The page is flushed under a temporary name, then renamed, and the folder is flushed last, so a
// crash leaves either no "{number}.json" or a complete one. A leftover ".new" file is overwritten
// by the next attempt.
Result<void> store(const fs::path& folder, const Page& page) {
  const std::string number = std::to_string(page.number);
  const fs::path fresh = folder / (number + ".new");
  TRY(write_flushed(fresh, json::write_compact(documents::to_json(page))));
  if (::rename(fresh.c_str(), (folder / (number + ".json")).c_str()) != 0)
    return fail(Error::from_errno(errno));
  return file::sync_folder(folder);
}

// A missing file gives nullopt, and the caller reads the page from the PDF. Another stat error, or
// a file that does not parse as a page, fails the reading.
Result<std::optional<Page>> cached(const fs::path& folder, std::uint32_t number) {
  const fs::path path = folder / (std::to_string(number) + ".json");
  struct stat found {};
  if (::stat(path.c_str(), &found) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return fail(Error::from_errno(errno));
  }
  return documents::page_from_json(TRY(json::parse_strict(TRY(read(path)))));
}

// Only the file's time matters to the parent: nothing is flushed.
Result<void> progress(const Request& request, std::uint32_t index) {
  const fs::path path = fs::path(request.scratch) / "progress";
  const file::Descriptor out(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0) return fail(Error::from_errno(errno));
  return file::write_all(out.get(), std::to_string(index));
}

}  // namespace

std::string cache_key(std::uint64_t size, std::int64_t seconds, long nanoseconds,
                      const documents::Options& options) {
  std::string fraction = std::to_string(nanoseconds);
  // 500 has three digits, so six zeros go in front: 000000500.
  fraction.insert(0, fraction.size() < 9 ? 9 - fraction.size() : 0, '0');
  return "native-v1:" + std::to_string(size) + ":" + std::to_string(seconds) + "." +
         fraction + ":" + (options.recognition ? "true" : "false") + ":" +
         options.languages;
}

bool own_text_will_do(std::string_view text, bool picture) {
  const std::string valid = text::to_valid_utf8(text);
  if (text::trim(valid).empty()) return false;
  if (!picture) return true;
  std::size_t letters = 0;
  // Counts characters, not bytes, and stops at the 80th letter.
  for (std::size_t at = 0; at < valid.size() && letters < enough_letters;) {
    std::size_t length = 0;
    const char32_t c = text::decode_one(std::string_view(valid).substr(at), length);
    if (u_isUAlphabetic(static_cast<UChar32>(c))) ++letters;
    at += length;
  }
  return letters >= enough_letters;
}

Result<void> unchanged(const fs::path& cache, const documents::Options& options) {
  if (!cache.has_parent_path() || cache.parent_path() == cache)
    return fail(std::string(missing_library_folder));
  const fs::path index = cache.parent_path() / documents::index_file;
  struct stat found {};
  // A failed stat, whatever its reason, counts as no index and lets the reading go on.
  if (::stat(index.c_str(), &found) != 0) return {};
  sqlite::Connection connection = TRY(sqlite::open_restricted(index));
  auto statement = TRY(connection.cached("SELECT value FROM settings WHERE id=1"));
  if (!TRY(statement->step())) return {};
  const documents::Options stored =
      TRY(documents::options_from_text(TRY(statement->text(0))));
  if (!(stored == options)) return fail(std::string(settings_changed));
  return {};
}

Result<std::vector<Page>> pdf_pages(const Request& request) {
  const native::Pdf pdf = TRY(native::Pdf::open(request.path));
  const std::uint32_t count = pdf.count();
  if (count < 1) return fail(std::string(no_pages));
  struct stat found {};
  // Size and time go into the key, so a changed document gets a new folder and its pages do not
  // mix with older ones.
  if (::stat(request.path.c_str(), &found) != 0) return fail(Error::from_errno(errno));
  auto digest = TRY(digest::Sha256::start());
  digest.update(cache_key(static_cast<std::uint64_t>(found.st_size), found.st_mtim.tv_sec,
                          found.st_mtim.tv_nsec, request.options));
  const fs::path folder =
      TRY(documents::document_cache(request.cache, request.path)) / TRY(digest.finish());
  TRY(file::create_folders(folder));

  // Created at the first page that needs it and shared by the later ones, so the language data is
  // loaded once, and not at all when each page has enough text of its own.
  std::optional<native::Recognizer> recognizer;
  std::vector<Page> pages;
  std::uint64_t total = 0;
  for (std::uint32_t index = 0; index < count; ++index) {
    TRY(unchanged(request.cache, request.options));
    const std::uint32_t number = index + 1;
    std::optional<Page> page = TRY(cached(folder, number));
    if (!page) {
      native::Pdf::Text own = TRY(pdf.text(index));
      page = Page{number, {}, false};
      if (own_text_will_do(own.text, own.picture)) {
        page->text = std::move(own.text);
      } else if (request.options.recognition) {
        if (!recognizer)
          recognizer.emplace(TRY(native::Recognizer::create(request.options)));
        page->text = TRY(recognizer->read(TRY(pdf.image(index))));
        page->machine_read = true;
      } else if (text::trim(text::to_valid_utf8(own.text)).empty()) {
        // With recognition off a blank page fails the whole reading, while a short caption is kept
        // as it is.
        return fail(std::string(native::recognition_off));
      } else {
        page->text = std::move(own.text);
      }
      TRY(store(folder, *page));
    }
    // Cached pages count too, so the limit holds for the whole document.
    total += page->text.size();
    if (total > max_total_text) return fail(std::string(text_too_large));
    pages.push_back(std::move(*page));
    TRY(progress(request, index));
  }
  return pages;
}

Result<std::vector<Page>> picture_pages(const Request& request) {
  const std::string bytes = TRY(read_picture(request.path));
  // The header is checked first and the pixels are decoded last, so an oversized picture or a
  // wrong setting is refused before the costly step.
  TRY(picture_header(bytes));
  native::Recognizer recognizer = TRY(native::Recognizer::create(request.options));
  const native::Picture picture = TRY(decode_picture(bytes));
  return std::vector<Page>{{1, TRY(recognizer.read(picture)), true}};
}

Result<std::string> page_picture(const Request& request) {
  const native::Pdf pdf = TRY(native::Pdf::open(request.path));
  // request.image counts from 1, Pdf::image from 0.
  const std::string png = TRY(native::png(TRY(pdf.image(request.image - 1))));
  return json::write_compact(Json("data:image/png;base64," + text::base64_encode(png)));
}

}  // namespace document_reader
