// The languages the note editor's spelling is checked in: the user's locale
// languages that have a dictionary installed, else whatever dictionary is.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace platform {

// The dictionaries to check spelling with, from the locale's language names
// in the user's order of preference (as g_get_language_names gives them,
// such as "en_GB.UTF-8", "en_GB", "en", "C") and the installed
// dictionaries' tags (such as "en_US", "de_DE"). For each language of the
// locale, in order, one dictionary: the first name of that language with an
// installed dictionary of exactly that name, else the bare language's
// dictionary, else the first installed one of that language in byte order
// ("en_GB" with only "en_US" installed checks in "en_US"). When no locale
// language has a dictionary, the first installed one in byte order; empty
// when nothing is installed. Codesets, modifiers, "C" and "POSIX" are
// ignored, "-" is read as "_", and letter case does not matter in the
// comparison; the installed tags are answered as they were given.
std::vector<std::string> choose_spelling_languages(
    std::span<const std::string> locale_names, std::span<const std::string> installed);

// The tags of the dictionaries installed for enchant, the spelling library
// WebKit checks with (empty when there are none).
std::vector<std::string> installed_dictionaries();

// The locale's language names in order of preference (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG and their shorter forms).
std::vector<std::string> locale_language_names();

}  // namespace platform
