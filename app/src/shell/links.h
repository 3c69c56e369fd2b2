// The shell's reach outside the program: the native file dialog for
// choosing files or a folder (pick_paths), and opening a web or mail link
// of a note in the desktop's default program (open_note_link).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/json.h"
#include "platform/platform.h"

namespace shell {

// The test hook of pick_paths: when set (even empty), its lines are the
// answer and no dialog is shown.
inline constexpr const char* test_pick_variable = "ORVANE_TEST_PICK";

inline constexpr std::string_view unknown_chooser = "Unknown chooser";
inline constexpr std::string_view unsupported_link = "Unsupported link";

// The lines of the test hook's value: invalid UTF-8 replaced by U+FFFD,
// split at line feeds, a carriage return right before a line feed dropped,
// empty lines dropped (a line of blanks stays).
std::vector<std::string> test_pick_lines(std::string_view value);

// Shows the dialog for `kind` ("files": one or more files; "folder": one
// folder) with the desktop's defaults and waits for it: the chosen paths
// as texts (invalid UTF-8 replaced), empty when cancelled. Fails with
// unknown_chooser for another kind, showing nothing, or with the dialog's
// failure. Requires: not on the window thread.
[[nodiscard]] Result<std::vector<std::string>> pick_with_dialog(
    platform::Platform& platform, std::string_view kind);

// Whether open_note_link may hand `url` on: it begins with "https://",
// "http://" or "mailto:" (exactly, lower case), holds no control character
// (below U+0020, U+007F to U+009F), and, for mailto:, asks for no
// attachment (a parameter named attach or attachment, in any case and
// percent-encoding, would have the mail program attach a local file).
bool accepted_link(std::string_view url);

// Refuses a link that is not accepted_link with unsupported_link; else
// starts xdg-open (found through PATH, without the AppImage library
// variables) with the link and does not wait for it. Fails with the
// system's error text when xdg-open cannot be started.
[[nodiscard]] Result<void> open_note_link(std::string_view url);

}  // namespace shell
