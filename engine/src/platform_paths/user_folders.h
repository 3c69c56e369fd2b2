// The user's folders as the desktop names them: the home folder, the XDG
// base folders, the XDG downloads folder and the temporary folder.
//
// Only absolute values count: an environment variable or a user-dirs entry
// that holds a relative path is ignored, as the XDG rules say. Nothing is
// cached: every call reads the environment (and, for the downloads folder,
// the user-dirs file) again, and nothing is created or checked on disk.
// Safe to call from any thread as long as no thread changes the
// environment meanwhile.
#pragma once

#include <filesystem>
#include <optional>

namespace platform_paths {

// HOME when it is absolute, else the home folder of the process's user in
// the password database when that is absolute; none when neither is.
std::optional<std::filesystem::path> home_folder();

// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME when absolute, else the
// home folder joined with ".config", ".local/share" and ".cache"; none when
// the home folder is unknown as well.
std::optional<std::filesystem::path> config_home();
std::optional<std::filesystem::path> data_home();
std::optional<std::filesystem::path> cache_home();

// The XDG_DOWNLOAD_DIR entry of "user-dirs.dirs" in the configuration
// folder: a quoted value that is "$HOME/" followed by a relative path
// (joined to the home folder) or an absolute path; a backslash takes the
// next character literally. The last valid entry counts. None when the file
// or a valid entry is missing, and when the entry is "$HOME/" alone, which
// the user-dirs tools use for a disabled folder.
std::optional<std::filesystem::path> downloads_folder();

// TMPDIR when it is absolute, else "/tmp".
std::filesystem::path temp_folder();

}  // namespace platform_paths
