// The application context the shell needs before the first window opens:
// the program's identity, the main window's configuration, the content
// security policy of every page and the permission list of the shell's own
// event commands. All of it is fixed when the program is built.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace context {

inline constexpr std::string_view product_name = "Tavrell Orvane";
inline constexpr std::string_view version = "1.0.4";
// The reverse-domain name under which the desktop knows the program.
inline constexpr std::string_view identifier = "org.tavrell.Orvane";

// The main window: label `main`, the page index.html, title "Tavrell
// Orvane", 1280 x 850 logical pixels with a minimum of 640 x 480, resizable
// and decorated, built hidden (the shell shows it at the end of its set-up)
// and focused when shown.
platform::WindowOptions main_window();

// The page colours (`--bg` of the interface's style sheet) of the light and
// the dark theme.
inline constexpr std::string_view light_background = "#edf0eb";
inline constexpr std::string_view dark_background = "#111c19";

// Makes `window` show the saved `theme` from its first paint, before its
// page has loaded the settings: the page's root gets its `data-theme` at
// document start ("light" or "dark"; for any other value the system's, as
// the page's colour-scheme query tells), and the web view that theme's page
// colour until the page paints (none for the system's).
void show_theme_first(platform::WindowOptions& window, std::string_view theme);

// The policy every page runs under, its directives joined by "; ":
//   default-src 'self'; connect-src ipc:; font-src 'self';
//   img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self';
//   object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'
// `script_digests` ("'sha256-...'" sources) are added to script-src, for
// inline scripts of the shell's own; this shell injects its bridge as a user
// script, which the policy does not govern, so it passes none.
std::string content_security_policy(
    std::span<const std::string_view> script_digests = {});

// Which windows may use the shell's event commands: emit in `main`; listen
// and unlisten in `main` and every "pane-*" window.
platform::Permissions permissions();

}  // namespace context
