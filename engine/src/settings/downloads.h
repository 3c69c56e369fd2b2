// The folder that downloads and saved files go to by default.
#pragma once

#include <filesystem>

#include "settings/settings.h"

namespace settings {

// The first of: the record's `downloads_folder` when it is set and absolute
// (whether or not it exists; a relative one is ignored); the user's XDG
// downloads folder; the home folder joined with "Downloads"; the system's
// temporary folder. Never fails; creates and checks nothing on disk (it
// reads the user-dirs file). Safe from any thread; callers usually hold the
// settings store's lock for the read of the record.
std::filesystem::path downloads_folder(const Settings& settings);

}  // namespace settings
