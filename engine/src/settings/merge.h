// Laying a window's settings over the program's current settings. Every
// window of the interface sends its whole copy back together with the copy
// it last loaded or saved (its base); only the keys it changed since then
// are taken, so that changes made meanwhile by another window or by the
// shell survive.
#pragma once

#include <string_view>

#include "error/error.h"
#include "json/json.h"
#include "settings/settings.h"

namespace settings {

inline constexpr std::string_view settings_not_object = "Settings must be an object.";
inline constexpr std::string_view settings_invalid_value =
    "Settings contain an invalid value.";

// Merges `incoming` over a repaired copy of `current`:
// - `width`, `height`, `windows`, `maximized` and `hidden_books`, which the
//   shell owns, are never taken;
// - a key whose incoming value equals (json::equal: kinds and values, so 1
//   and 1.0 differ) its value in `base` is not taken, when `base` is an
//   object holding that key; a base that is not an object (null when the
//   window sent none) takes every other incoming key;
// - every other incoming key replaces the current value or, for a key the
//   record does not name, is added to its other keys; an incoming
//   `appearance` replaces the whole appearance, missing keys at defaults.
// The result is read back as a record and must pass the strict check; it is
// answered as read, without a further repair.
// Fails with settings_not_object when `incoming` is not an object, with
// invalid_utf8_path when `current` holds such a path, with
// settings_invalid_value when a merged value has the wrong type, and
// otherwise with the strict check's sentence. `current` is never changed.
[[nodiscard]] Result<Settings> merge(const Settings& current, const Json& incoming,
                                     const Json& base = Json());

}  // namespace settings
