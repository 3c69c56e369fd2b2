// Detached pane windows and the reading session the windows share.
//
// Any of the sixteen panes of the interface's workspace can live in a window
// of its own, a pane window: labelled "pane-" and the pane id, showing the
// page "index.html?pane=" and the id, titled "Tavrell Orvane — " and the
// pane's title. The settings key `windows` keeps one entry per pane id:
// whether the window was open when last seen (`open`), its outer position
// in physical pixels (`x`, `y`), its monitor's name (`monitor`) and its
// inner size in logical pixels (`width`, `height`). The window-event handler
// (closing.h) records the geometry; the commands here open the windows,
// close them all, and hand the panes of closed windows back:
//
//   open_pane {pane}   opens the pane's window at its saved size, and at its
//                      saved position when that point lies on a monitor,
//                      and marks it open in the settings; focuses the window
//                      when it is open already, writing nothing (async)
//   return_panes       asks every pane window to close, as its close button
//                      does; answers their pane ids (async)
//   returned_panes     the pane ids of windows closed since the last call,
//                      in the order they closed; empties the list (sync)
//   publish_session {value}  the shared reading session becomes value; its
//                      theme, scale, scale_manual, reader and shortcuts go
//                      into the settings and the settings file (sync)
//   session_state      the last published session, null before any (sync)
//
// The session lives in memory only, for this run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "shell/dispatcher.h"

namespace shell {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view pane_label_prefix = "pane-";
inline constexpr std::string_view unknown_pane = "Unknown pane";
// A pane window's size when none is saved, and the least it can be made.
inline constexpr platform::LogicalSize pane_default_size{700.0, 650.0};
inline constexpr platform::LogicalSize pane_minimum_size{320.0, 240.0};

// The pane id in a pane window's label ("pane-notes" gives "notes"); none
// for a label that does not begin with "pane-". The view lives as long as
// `label`.
std::optional<std::string_view> pane_of(std::string_view label);

// The title part of the pane `id` ("resources" gives "Study companions");
// none when `id` is not exactly one of the sixteen pane ids.
std::optional<std::string_view> pane_title(std::string_view id);

// How the window of pane `id` is built: its label, page and title, `size`,
// the minimum size, built hidden and focused when shown.
// Requires: pane_title(id) has a value.
platform::WindowOptions pane_window(std::string_view id, platform::LogicalSize size);

// The settings entry of pane `id`, made an object when it is missing or is
// not one (and `windows` made an object first when it is not one).
Json& pane_entry(settings::Settings& settings, std::string_view id);

// The rows of open_pane, return_panes, returned_panes, publish_session and
// session_state.
std::vector<Command> pane_commands();

}  // namespace shell
