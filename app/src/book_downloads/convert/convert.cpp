/*
 * Turns a downloaded book into a module file in the job's work folder. The provenance line is made
 * first, then the book's source decides the road. Two roads give back a module in memory, which is
 * stamped with the catalogue's metadata and written out by a shared last step; the third is handed
 * the provenance line and returns a path itself. The zip road unpacks, lists and verifies the
 * files before any of them is parsed.
 */
#include "book_downloads/convert/convert.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "book_downloads/convert/archive.h"
#include "book_downloads/convert/roads.h"
#include "import/import.h"
#include "module/writer.h"

namespace book_downloads::convert {
namespace {

// A plain mkdir fails when the folder exists, so unpacking cannot start among files left by an
// earlier run.
Result<void> make_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0777) != 0) return fail(Error::from_errno(errno));
  return {};
}

// The comparison is case-sensitive: "GEN.USFM" does not count.
bool scripture(const std::filesystem::path& path) {
  return path.extension() == ".usfm" || path.extension() == ".sfm";
}

// The eBible road: the archive's USFM files read as one Bible.
Result<module::Module> ebible_module(const Job& job) {
  const std::filesystem::path input = job.work / "input";
  TRY(make_folder(input));
  TRY(unzip(job.download, input, job.cancel));
  std::vector<std::filesystem::path> listed;
  TRY(files(input, listed));
  TRY(verify_checksums(input, listed));

  // This pointer and those in numberings point into listed, which must not change while they are
  // in use.
  const std::filesystem::path* first = nullptr;
  for (const auto& path : listed) {
    if (scripture(path)) {
      first = &path;
      break;
    }
  }
  if (first == nullptr) return fail("No scripture files in the downloaded book");
  // Listing order varies, but the choice does not depend on it: every other scripture file must
  // share this folder or the book is refused.
  const std::filesystem::path folder = first->parent_path();
  std::vector<const std::filesystem::path*> numberings;
  for (const auto& path : listed) {
    if (scripture(path) && path.parent_path() != folder) {
      return fail(
          "The source split this book across folders. Its new archive layout is not "
          "supported yet");
    }
    // Numbering files are collected from every folder, so two compete even when only one lies
    // beside the scripture.
    if (path.extension() == ".vrs") numberings.push_back(&path);
  }
  if (numberings.size() > 1) {
    return fail("The archive contains competing verse numbering files");
  }
  // The importer is given only the scripture folder, so a numbering file elsewhere is copied in.
  // The new name cannot be taken, as such a file would itself have been counted.
  if (numberings.size() == 1 && numberings[0]->parent_path() != folder) {
    std::error_code code;
    std::filesystem::copy_file(*numberings[0], folder / "download-numbering.vrs", code);
    if (code) return fail(Error::from_errno(code.value()));
  }
  return import::read(folder, job.book.id, true);
}

}  // namespace

Result<std::string> provenance_line(const Book& book, std::string_view digest) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  if (now.count() < 0) return fail("The system clock is set before 1970");
  return fmt::format("{}; {}; edition {}; downloaded at Unix time {}; sha256={}",
                     book.source, book.url, book.version,
                     std::chrono::duration_cast<std::chrono::seconds>(now).count(),
                     digest);
}

Result<std::filesystem::path> finish(const Job& job, module::Module module,
                                     const std::string& provenance) {
  // The last point at which a cancel is seen before the module is written.
  TRY(check_cancel(job.cancel));
  const Book& book = job.book;
  module::Metadata& metadata = module.metadata;
  metadata.id = book.id;
  metadata.title = book.name;
  metadata.short_name = book.source_id;
  metadata.language = book.language;
  // Any value other than "rtl", an empty one included, becomes "ltr".
  metadata.direction = book.direction == "rtl" ? "rtl" : "ltr";
  metadata.source = provenance;
  if (book.links_url) TRY(apply_links(module, book, job.download));
  metadata.content_version = book.version;
  // The catalogue's licence goes first and the module's own text is kept below it: "A" and "B"
  // give "A", a line break, "B".
  metadata.licence = book.licence + "\n" + metadata.licence;
  return module::write(job.work / "converted", module);
}

Result<std::filesystem::path> convert(const Job& job) {
  // Made before the conversion, so a bad clock fails early and the time recorded is when
  // converting began.
  const std::string provenance = TRY(provenance_line(job.book, job.digest));
  if (job.book.source == crosswire_source) return crosswire(job, provenance);
  if (job.book.source == ebible_source) {
    return finish(job, TRY(ebible_module(job)), provenance);
  }
  // Every source not matched above ends up here.
  return finish(job, TRY(sefaria_module(job)), provenance);
}

}  // namespace book_downloads::convert
