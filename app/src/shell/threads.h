// The work of the shell's two threads, and the start-up step that takes
// back the reading tabs kept across an update.
//
// The settings saver saves the settings once a burst of window moves and
// resizes has been quiet for half a second. The module scan keeps the
// module library in step with its folders: every half second it rescans,
// which costs one metadata call per unchanged module file.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "settings/settings.h"
#include "shell/states.h"
#include "state/state.h"

namespace shell {

// How long window moves and resizes must be quiet before the saver saves.
inline constexpr std::chrono::milliseconds settings_quiet{500};
// Time between two periodic module scans.
inline constexpr std::chrono::milliseconds scan_interval{500};
// The file in the settings folder in which an update leaves the reading tabs
// for the new program to take back.
inline constexpr std::string_view side_file_name = "settings-before-update.json";

// The body of the settings-saver thread: waits for a notice; then waits
// until `quiet` passes without another; then, under Store.current, saves
// the settings when the last recorded change is at least `quiet` old (else
// it waits for another quiet spell first). Ends when `notices` closes, when
// no Store is registered, or when Store.current is poisoned. A failed save
// is written to standard error and the thread goes on.
void save_after_resizes(const States& states, state::Notices& notices,
                        state::Clock::duration quiet = settings_quiet);

// One periodic rescan: under the library lock (skipped when poisoned),
// scans and drops the catalogue. While an update is being installed
// (updates::INSTALLING) it returns at once, locking nothing: the program's
// own files may be half replaced.
void scan_unless_installing(state::Modules& modules);

// Takes back the reading tabs an update kept: when the side file beside
// `settings_path` reads as JSON whose `reader` holds an array `tabs` and a
// text `key`, that `reader` replaces settings.reader; then, when `writable`,
// the settings are saved and, once saved, the side file is removed. A side
// file without a usable `reader` is removed; a missing one is no matter.
// Prints nothing.
void restore_open_bibles(const std::filesystem::path& settings_path,
                         settings::Settings& settings, bool writable);

}  // namespace shell
