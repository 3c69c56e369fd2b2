/*
 * Falls through a chain of early returns, so the home and temporary folders are looked up only
 * when the choices before them gave nothing.
 */
#include "settings/downloads.h"

#include "platform_paths/user_folders.h"

namespace settings {

std::filesystem::path downloads_folder(const Settings& settings) {
  if (settings.downloads_folder && settings.downloads_folder->is_absolute()) {
    return *settings.downloads_folder;
  }
  if (auto folder = platform_paths::downloads_folder()) return *folder;
  if (auto home = platform_paths::home_folder()) return *home / "Downloads";
  return platform_paths::temp_folder();
}

}  // namespace settings
