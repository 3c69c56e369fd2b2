// settings_file {action}: exports every preference into a bundle file
// (bundle.h), imports one, or resets every preference to its default.
//
// Every action first copies the settings under Store.current and, except
// for a reset, proves their effective downloads folder usable (even before
// an unknown action is refused). The file dialogs open there with the one
// filter "Tavrell Orvane settings" (*.json).
//
//   "export"  a save dialog proposing export_name; the bundle of the copied
//             settings written through a new ".tmp" file in the chosen
//             folder, flushed and renamed over the chosen path. Answers
//             {path}, or null when the dialog was cancelled. Holds no shell
//             lock but in the opening steps (the assistant's preferences
//             are read after its running request, if any, has ended).
//   "import"  an open dialog for one file; at most import_limit bytes
//             read; the bundle decoded and applied. Answers {settings}, or
//             null when cancelled.
//   "reset"   the defaults (the notes backup folder: the notes store's own
//             default beside its database) applied. Answers {settings}. A
//             running assistant request refuses it at once, as below.
//
// Applying checks the library options, the settings file's writability,
// the notes backup folder, the downloads folder and the extra module
// folders first (nothing is changed before they pass); then, under
// Store.current, it takes the assistant's busy lock without waiting (an
// assistant request running refuses at once with assistant_running, so
// the settings are never held locked through a question), snapshots the
// previous preferences, stores the bundle's auxiliary preferences and
// saves its settings to the settings file. A failure there puts the
// previous auxiliary preferences back ("Could not restore settings: …").
// Then, under Modules.library, the module roots and hidden built-in books
// are set, the bundle's settings become the current record and
// "books-changed" goes to every window.
//
// Runs on a worker of the blocking pool: it waits for dialogs and locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "assistant/state.h"
#include "error/error.h"
#include "json/json.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "state/state.h"
#include "updates/updates.h"

namespace preferences {

inline constexpr std::string_view unknown_settings_action = "Unknown settings action.";
inline constexpr std::string_view export_name = "Tavrell-Orvane-settings.json";
inline constexpr std::string_view bundle_filter = "Tavrell Orvane settings";
inline constexpr std::uint64_t import_limit = 4'000'000;
inline constexpr std::string_view too_large =
    "This settings file is too large. Nothing was changed.";
inline constexpr std::string_view unreadable =
    "Could not read the settings file. Nothing was changed.";
inline constexpr std::string_view module_folder_unavailable =
    "A module folder is unavailable. Nothing was changed.";
inline constexpr std::string_view choose_a_folder = "Choose a folder.";
inline constexpr std::string_view assistant_running =
    "An assistant request is already running. Nothing was changed.";

// What settings_file works on.
struct SettingsServices {
  platform::Platform& platform;
  state::Store& store;
  state::Modules& modules;
  state::Personal& personal;
  assistant::Assistant& assistant;
  updates::Updates& updates;
  std::filesystem::path data_folder;
};

// The module folders of the library, before the built-in books: the data
// folder's `modules`, then the settings' extra folders in their order.
std::vector<std::filesystem::path> module_roots(const std::filesystem::path& data_folder,
                                                const settings::Settings& settings);

[[nodiscard]] Result<Json> settings_file(const SettingsServices& services,
                                         std::string_view action);

}  // namespace preferences
