// The installation of a verified package, and the restart into it.
//
// A Debian installation copies the package into a sealed in-memory file
// ("tavrell-orvane-update.deb": no process can change its content or size
// once the four seals are on), checks its size and digest again, and has
// `/usr/bin/pkexec /usr/bin/dpkg --install /proc/{pid}/fd/{n}` install it
// behind the administrator prompt. An AppImage installation copies the
// package beside the image file (".tavrell-orvane-update-{pid}-{six}", mode
// 0600, then 0755), flushes it and renames it over the image.
//
// INSTALLING is set for as long as the installation runs and cleared on
// every way out of it, an exception included; restart_pending is set when
// an installation finished and stays set.
//
// restart_update, once a new version is installed and its program can be
// run, records the restart and answers; the shell then closes every window
// through the close handshake, and the exit path, after the last settings
// save, starts the new program (start_requested_restart): the program's
// unsaved work is saved first and the two programs never write the
// settings at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "error/error.h"
#include "json/json.h"
#include "updates/download.h"
#include "updates/policy.h"
#include "updates/updates.h"

namespace updates {

// The package installer and the administrator prompt it runs behind.
inline constexpr std::string_view administrator_prompt = "/usr/bin/pkexec";
inline constexpr std::string_view package_installer = "/usr/bin/dpkg";
// The variables the new program does not inherit: an AppImage's own, and
// the libraries they name.
inline constexpr std::string_view restart_removed[] = {"APPIMAGE", "APPDIR", "ARGV0",
                                                       "LD_LIBRARY_PATH", "LD_PRELOAD"};

// The installation stage: sends the one "Installing" message, then installs
// `file` by `updates.kind`.
[[nodiscard]] Result<void> install(Updates& updates, const Release& release,
                                   const DownloadFile& file,
                                   const ProgressSender& progress);

// The sealed copy of the download file, checked against `package`.
[[nodiscard]] Result<file::Descriptor> sealed_deb(const DownloadFile& file,
                                                  const Package& package);

// "/proc/{this process}/fd/{fd}".
std::string sealed_path(int fd);

// pkexec's arguments: "/usr/bin/dpkg", "--install", `path`.
std::vector<std::string> deb_command(const std::string& path);

// Success for an installer that exited with 0; the approval sentence for
// 126 and 127 (the prompt dismissed or not available); the installer's
// failure for any other end.
[[nodiscard]] Result<void> deb_status(bool exited, int code);

// Replaces the AppImage at `image` with a copy of the file at `download`.
[[nodiscard]] Result<void> replace_image(const std::filesystem::path& download,
                                         const std::filesystem::path& image,
                                         const CancelFlag& cancel);

// The program that runs the installed version: the image of an AppImage,
// /usr/bin/tavrell-orvane for a Debian installation.
[[nodiscard]] Result<std::filesystem::path> new_program(const Updates& updates);

// The command: checks that a new version is installed and can be run, and
// records the restart. The caller then closes the program.
[[nodiscard]] Result<Json> restart_update(Updates& updates);

// The exit path's last step: starts the new program when restart_update
// asked for it (no arguments, this program's standard streams and working
// folder, its environment without restart_removed). Fails with the
// system's error; does nothing when no restart was asked for.
[[nodiscard]] Result<void> start_requested_restart(const Updates& updates);

}  // namespace updates
