// The two checks that keep settings within what the program supports.
//
// The lenient repair, Settings::repair (declared in settings/settings.h
// and defined with these rules), runs on every record loaded from the file,
// on the copy every save writes, on the current settings before a merge and
// after the shared reading session is copied in. It replaces, in this order:
// a theme other than "system", "light", "dark" by "system"; a book order
// other than "english", "hebrew" by "english"; a scale outside 0.75 to 2, a
// width outside 640 to 16000 and a height outside 480 to 16000 (or any of
// them not finite) by 1.0, 1280.0 and 850.0; it drops unknown pane ids from
// `hidden`; makes `named` an array of objects whose `name` is a text that is
// not blank and whose `layout` is an object; makes `shortcuts` an object of
// texts; makes `windows` an object of objects whose `width` is a number from
// 320 to 16000 (else the float 700.0) and whose `height` is a number from
// 240 to 16000 (else 650.0); and finally sorts `hidden` and drops repeats.
//
// The strict check, settings::check below, guards what comes in from the
// interface, a new downloads folder and an imported bundle.
#pragma once

#include <array>
#include <string_view>

#include "error/error.h"
#include "settings/settings.h"

namespace settings {

// The pane ids of the workspace, the only values kept in `hidden`.
inline constexpr std::array<std::string_view, 16> pane_ids{
    "bible",      "notes",      "words",      "topics",    "search",    "parallel",
    "document",   "navigator",  "resources",  "inspector", "assistant", "commentary",
    "dictionary", "references", "comparison", "library"};

// The four sentences of the strict check, in the order it tests.
inline constexpr std::string_view invalid_settings =
    "Some settings are invalid. Nothing was changed.";
inline constexpr std::string_view invalid_reading_or_layout =
    "Invalid reading or layout settings. Nothing was changed.";
inline constexpr std::string_view invalid_named_layout =
    "A named layout is invalid. Nothing was changed.";
inline constexpr std::string_view unsupported_choice =
    "Some preferences are outside the supported choices. Nothing was changed.";

// The strict check. Changes nothing; answers success or the first failing
// of the four sentences above:
// 1. invalid_settings when the lenient repair would change the record in
//    anything but the order and repeats of `hidden` (so also for a NaN
//    anywhere among the floats);
// 2. invalid_reading_or_layout when `reader` is neither null nor an object,
//    or `layout` is not null and lacks an object `grid` or `panels`;
// 3. invalid_named_layout when a named layout lacks an object `grid` or
//    `panels`;
// 4. unsupported_choice when the accent is neither empty nor "#" and six
//    ASCII hex digits; the font is not 1 to 100 bytes free of U+0000-U+001F
//    and U+007F-U+009F; size is outside 0.75 to 3, spacing outside 1 to 3,
//    column outside 30 to 160; density, numbers, strong or scrollbars is not
//    one of its choices; `downloads_folder` is set and relative; or a folder
//    of `extra_folders` is relative.
[[nodiscard]] Result<void> check(const Settings& settings);

}  // namespace settings
