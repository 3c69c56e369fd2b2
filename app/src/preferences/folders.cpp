#include "preferences/folders.h"

#include <system_error>

#include "file/durable.h"
#include "settings/downloads.h"
#include "settings/file.h"
#include "settings/validation.h"
#include "text/unicode.h"

namespace preferences {

Result<void> writable_folder(const std::filesystem::path& folder) {
  if (!file::create_folders(folder)) return fail(std::string(folder_not_created));
  // The temporary file goes away with `probe`.
  if (const auto probe = file::TemporaryFile::create(folder, ".tmp"); !probe) {
    return fail(std::string(folder_not_written));
  }
  return {};
}

Result<void> set_downloads_folder(state::Store& store,
                                  const std::optional<std::string>& folder) {
  if (!store.writable) return fail(std::string(settings_cannot_be_saved));
  auto shared = TRY(store.current.lock());
  settings::Settings copy = shared->settings;
  // The record in memory may hold values that only the save repairs (a
  // window size the screen made smaller than the settings allow); repair
  // them first, as the merge does, so the check judges the new folder only.
  copy.repair();
  copy.downloads_folder.reset();
  if (folder) copy.downloads_folder = std::filesystem::path(*folder);
  TRY(settings::check(copy));
  TRY(writable_folder(settings::downloads_folder(copy)));
  TRY(settings::save(store.settings_path, copy));
  shared->settings = std::move(copy);
  return {};
}

Result<std::string> path_text(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (!text::is_valid_utf8(native)) return fail(std::string(settings::invalid_utf8_path));
  return native;
}

Result<Json> preferences_info(state::Store& store,
                              const documents::Documents& documents) {
  const auto shared = TRY(store.current.lock());
  Json answer = Json::object();
  answer["data"] = TRY(path_text(documents.data_folder));
  answer["downloads"] = TRY(path_text(settings::downloads_folder(shared->settings)));
  answer["settings"] = TRY(path_text(store.settings_path));
  return answer;
}

std::optional<std::filesystem::path> nearest_existing_folder(std::filesystem::path path) {
  while (!path.empty()) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return path;
    const std::filesystem::path parent = path.parent_path();
    if (parent == path) break;  // "/" that is not a folder
    path = parent;
  }
  return std::nullopt;
}

Result<std::optional<std::filesystem::path>> picker_start(state::Store& store) {
  std::filesystem::path downloads;
  {
    const auto shared = TRY(store.current.lock());
    downloads = settings::downloads_folder(shared->settings);
  }
  return nearest_existing_folder(std::move(downloads));
}

}  // namespace preferences
