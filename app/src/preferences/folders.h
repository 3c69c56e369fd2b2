// The Preferences dialog's folder commands: the downloads folder, where the
// program keeps its things, and the starting folder of the folder picker;
// and writable_folder, which proves a folder usable before the program
// relies on it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "documents/documents.h"
#include "error/error.h"
#include "json/json.h"
#include "state/state.h"

namespace preferences {

inline constexpr std::string_view folder_not_created =
    "This folder cannot be created. Choose another folder.";
inline constexpr std::string_view folder_not_written =
    "This folder cannot be written. Choose another folder.";
inline constexpr std::string_view settings_cannot_be_saved = "Settings cannot be saved.";
// The title of the folder picker.
inline constexpr std::string_view choose_folder_title = "Choose folder";

// Creates `folder` with its missing parents (mode 0777 before the umask; an
// existing folder is fine), then creates and removes a new ".tmp" file of
// six random letters and digits in it. Fails with folder_not_created or
// folder_not_written. Safe from any thread.
[[nodiscard]] Result<void> writable_folder(const std::filesystem::path& folder);

// Sets the settings' downloads folder to `folder` (none: back to the
// default) and saves the settings. In order: refuses with
// settings_cannot_be_saved when the settings file may not be written (before
// any lock); under Store.current, repairs a copy of the settings (as every
// save does) with the new folder, runs the strict check on it (a relative
// path fails here), proves its effective downloads folder with
// writable_folder, saves it and makes it the current settings. A failure
// changes neither the settings nor the file (folders made by
// writable_folder stay).
[[nodiscard]] Result<void> set_downloads_folder(state::Store& store,
                                                const std::optional<std::string>& folder);

// {data, downloads, settings}: the documents state's data folder, the
// effective downloads folder of the current settings and the settings file.
// Fails with the poisoned-lock sentence or, for a path that is not UTF-8,
// "path contains invalid UTF-8 characters".
[[nodiscard]] Result<Json> preferences_info(state::Store& store,
                                            const documents::Documents& documents);

// Where the folder picker opens: the effective downloads folder of the
// current settings (read under Store.current), shortened until it names an
// existing folder; none when no component of it exists.
[[nodiscard]] Result<std::optional<std::filesystem::path>> picker_start(
    state::Store& store);

// `path`, shortened by its last component until it names an existing
// folder; none when nothing is left.
std::optional<std::filesystem::path> nearest_existing_folder(std::filesystem::path path);

// The path as text; "path contains invalid UTF-8 characters" when it is not
// valid UTF-8.
[[nodiscard]] Result<std::string> path_text(const std::filesystem::path& path);

}  // namespace preferences
