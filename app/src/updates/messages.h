// The self-update's sentences: every failure of its commands is one of
// these, answered unchanged to the interface.
#pragma once

#include <string_view>

#include "error/error.h"

namespace updates {

// The policy answers this for a release file over its size cap, for text that is not a valid
// strict JSON record, for a field outside its limits, and for an address that cannot be parsed at
// all.
inline constexpr std::string_view invalid_information =
    "The update information is incomplete or invalid. Nothing was installed.";
// Also the answer when a server did reply, but with a status outside 200 to 299 for the release
// file, and when the signature body is not valid UTF-8.
inline constexpr std::string_view cannot_reach =
    "Could not reach the update server. Check your connection and try again.";
// Covers an absent signature as well as a wrong one: a signature file answered with a status
// outside 200 to 299, text that does not decode, and a package entry without a signature all end
// here.
inline constexpr std::string_view bad_signature =
    "The update signature is missing or does not match. Nothing was installed.";
// For an address that parses but breaks a rule, such as another origin, a scheme other than https,
// a user name or a fragment. One that does not parse gets invalid_information instead.
inline constexpr std::string_view address_not_allowed =
    "The update address is not allowed. Nothing was installed.";
inline constexpr std::string_view cannot_save_settings =
    "Could not save update settings.";
inline constexpr std::string_view cannot_open_browser =
    "Could not open your browser. Visit the download page.";

inline constexpr std::string_view already_in_progress =
    "An update is already in progress.";
inline constexpr std::string_view could_not_finish = "The update could not finish.";
inline constexpr std::string_view check_first = "Check for updates first.";
inline constexpr std::string_view not_newer =
    "You already have this version or a newer one.";
inline constexpr std::string_view not_for_this_system =
    "This version is not available for this system yet. Nothing was installed.";
inline constexpr std::string_view use_download_page =
    "Use the download page for this installation.";
inline constexpr std::string_view cannot_prepare_download =
    "Could not prepare the update download.";
inline constexpr std::string_view cannot_protect_download =
    "Could not protect the update download.";
inline constexpr std::string_view size_mismatch =
    "The update size does not match. Nothing was installed.";
inline constexpr std::string_view no_space =
    "There is not enough space to download the update.";
inline constexpr std::string_view update_cancelled =
    "Update cancelled. Your current version is still available.";
inline constexpr std::string_view checksum_mismatch =
    "The update checksum does not match. Nothing was installed.";
inline constexpr std::string_view cannot_save_download =
    "Could not save the update download.";

inline constexpr std::string_view prompt_failed =
    "The administrator prompt could not open. Nothing was installed.";
inline constexpr std::string_view cannot_protect_package =
    "Could not protect the update package. Nothing was installed.";
inline constexpr std::string_view cannot_prepare_package =
    "Could not prepare the update package.";
inline constexpr std::string_view approval_refused =
    "Administrator approval was cancelled or unavailable. Your current version is still "
    "working.";
inline constexpr std::string_view installer_failed =
    "The package installer could not finish. Your open session is still available; use "
    "the "
    "download page or your package manager to repair the installation.";
inline constexpr std::string_view image_moved =
    "The portable application location has changed. Nothing was installed.";
inline constexpr std::string_view folder_not_writable =
    "This application folder is not writable. Use the download page to update.";
inline constexpr std::string_view cannot_prepare_replacement =
    "Could not prepare the replacement. Your current version is unchanged.";
inline constexpr std::string_view cannot_replace =
    "Could not replace the application. Your current version is unchanged.";
inline constexpr std::string_view install_first = "Install an update before restarting.";
inline constexpr std::string_view cannot_restart =
    "The update is installed, but could not restart. Close and reopen Tavrell Orvane.";

// The failed result holding one of the sentences above.
inline std::unexpected<Error> refuse(std::string_view sentence) {
  // The view is copied explicitly because std::string does not convert from std::string_view on
  // its own. The std::unexpected returned converts to a Result of any value type, so functions
  // answering Result<void>, Result<Url> and Result<Release> can all return refuse(...) directly.
  return fail(std::string(sentence));
}

}  // namespace updates
