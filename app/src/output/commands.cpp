/*
 * Saves a study document through a save dialog and prints a window's page. save_output reads the
 * downloads folder, checks document and format, proposes a name built by suggested_name and waits
 * for the user's path. It then renders the document and has write_flushed put the bytes into a
 * temporary file beside the target, which a rename moves into place. Flushing before renaming
 * keeps the chosen name from pointing at bytes that are not yet on disk.
 */
#include "output/commands.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "file/descriptor.h"
#include "file/durable.h"
#include "settings/downloads.h"
#include "text/unicode.h"

namespace output {
namespace {

constexpr std::size_t max_name_characters = 100;

// Digits are not Alphabetic, so the number categories are tested apart: "8" passes as a decimal
// digit, ":" fails both tests.
bool kept_in_name(UChar32 c) {
  if (c == ' ' || c == '-' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const std::int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
         type == U_OTHER_NUMBER;
}

std::string at_path(const Error& error, const std::filesystem::path& path) {
  return fmt::format("{} at path \"{}\"", error.text(),
                     text::to_valid_utf8(path.native()));
}

// Writes `bytes` into the file at `path` and flushes them to disk.
Result<void> write_flushed(const std::filesystem::path& path, std::string_view bytes) {
  // Without O_CREAT the file must already exist, and without O_TRUNC it must be empty, or longer
  // old content would keep its tail.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(at_path(Error::from_errno(errno), path));
  const file::Descriptor owner(fd);
  if (auto written = file::write_all(fd, bytes); !written) {
    return fail(at_path(written.error(), path));
  }
  if (::fsync(fd) != 0) return fail(at_path(Error::from_errno(errno), path));
  return {};
}

}  // namespace

std::string suggested_name(std::string_view filename, std::string_view format) {
  std::string name;
  std::size_t kept = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(filename.data());
  const auto length = static_cast<std::int32_t>(filename.size());
  for (std::int32_t at = 0; at < length && kept < max_name_characters;) {
    const std::int32_t start = at;
    UChar32 c = 0;
    // Moves `at` past one whole sequence: in "Genèse" the è starts at byte 3 and leaves `at` at 5,
    // so both bytes are copied below but count as one character.
    U8_NEXT(bytes, at, length, c);
    // An ill-formed sequence gives a negative `c` and is dropped; `at` has already moved on, so
    // the loop still ends.
    if (c < 0 || !kept_in_name(c)) continue;
    name.append(filename.substr(static_cast<std::size_t>(start),
                                static_cast<std::size_t>(at - start)));
    ++kept;
  }
  if (name.empty()) name = "Study";
  name += '.';
  name += format;
  return name;
}

Result<Json> save_output(platform::Platform& platform, state::Store& store,
                         const Document& document, std::string_view format,
                         std::string_view filename) {
  std::filesystem::path downloads;
  {
    // The guard lives only in this block, so the store is not locked while the user sits in the
    // dialog.
    const auto shared = TRY(store.current.lock());
    downloads = settings::downloads_folder(shared->settings);
  }
  TRY(document.validate());
  if (!supported_format(format)) return fail(std::string(unsupported_format));
  const bool downloads_made = file::create_folders(downloads).has_value();

  platform::FileDialog dialog;
  dialog.kind = platform::FileDialogKind::Save;
  dialog.title = std::string(downloads_made ? save_title : save_title_no_downloads);
  dialog.folder = downloads;
  dialog.file_name = suggested_name(filename, format);
  dialog.filters.push_back({std::string(filter_name), {std::string(format)}});
  const std::vector<std::filesystem::path> chosen =
      TRY(platform::wait_for_file_dialog(platform, std::move(dialog)));
  if (chosen.empty()) return Json();
  const std::filesystem::path& path = chosen.front();

  const std::string bytes = TRY(document.render(format));
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty()) return fail(std::string(choose_folder));
  // Made in the target's own folder because a rename cannot cross filesystems.
  auto temporary = file::TemporaryFile::create(folder, ".tmp");
  if (!temporary)
    return fail(std::move(temporary).error().context(std::string(cannot_write)));
  TRY(write_flushed(temporary->path(), bytes));
  if (auto renamed = file::rename_over(temporary->path(), path); !renamed) {
    return fail(std::move(renamed).error().context(std::string(could_not_save)));
  }
  // Called only once the rename has succeeded, so each earlier return leaves the temporary file to
  // be removed.
  temporary->keep();
  // The document is in place; flushing the folder makes the new name
  // durable. A failure here cannot undo the save, and is not one.
  (void)file::sync_folder(folder);
  return Json(text::to_valid_utf8(path.native()));
}

Result<Json> print_output(platform::Platform& platform, std::string_view window) {
  if (auto printed = platform.print(window); !printed) {
    return fail(std::move(printed).error().context(std::string(could_not_print)));
  }
  return Json();
}

}  // namespace output
