// The commands that hand a study document to the user, as the IPC
// dispatcher calls them: save_output (a save dialog, then the document
// written in the chosen format) and print_output (the print dialog for the
// calling window's page). The dispatcher reads their named arguments (the
// document through output::document_from_json; a missing or ill-typed one
// fails the call before anything here runs), runs save_output on the
// blocking pool and print_output at once, and answers the value or the
// error's text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/json.h"
#include "output/document.h"
#include "platform/platform.h"
#include "state/state.h"

namespace output {

// The save dialog's titles and its one filter.
inline constexpr std::string_view save_title = "Save study";
inline constexpr std::string_view save_title_no_downloads =
    "Downloads folder unavailable; choose another folder";
inline constexpr std::string_view filter_name = "Study document";
// The failures of the save beyond the document's own.
inline constexpr std::string_view choose_folder = "Choose a folder for this document";
inline constexpr std::string_view cannot_write =
    "Cannot write in this folder. Choose another folder";
inline constexpr std::string_view could_not_save = "Could not save the document";
inline constexpr std::string_view could_not_print = "Could not open the print window";

// The name the save dialog proposes: the first 100 characters of
// `filename` that are letters or digits in the Unicode sense (the
// Alphabetic or Numeric property), spaces, "-" or "_", every other one
// dropped and nothing trimmed ("Study" when none is left), then "." and
// `format`. "Romans 8: notes/draft" with "pdf" gives "Romans 8 notesdraft.pdf".
std::string suggested_name(std::string_view filename, std::string_view format);

// save_output {document, format, filename}: reads the downloads folder of
// the current settings under Store.current (and nothing else under it),
// then checks the document (its own sentence) and the format
// (output::unsupported_format) before any dialog; creates the downloads
// folder (when that fails, only the dialog's title says so) and asks for
// the path with the platform's save dialog, opened there with the
// suggested name and the "Study document" filter of the format; answers
// null when it is cancelled. Then renders the document, and writes it into
// a new ".tmp" file of six random letters and digits (mode 0600, which the
// document keeps) in the chosen folder, flushes it and renames it over the
// chosen path, replacing a file there in one step; answers that path (an
// invalid UTF-8 sequence shown as U+FFFD). Failures: choose_folder for a
// path without a folder, "{cannot_write}: {error}" when the new file cannot
// be made, the system's error naming the file when writing or flushing
// fails, "{could_not_save}: {error}" when the rename fails; nothing is left
// at the chosen path but what was there, and the new file is removed.
// Runs on the calling thread, which must not be the window thread (it
// waits for the dialog).
[[nodiscard]] Result<Json> save_output(platform::Platform& platform, state::Store& store,
                                       const Document& document, std::string_view format,
                                       std::string_view filename);

// print_output {}: opens the print dialog for the page of `window` (the
// calling window); answers null, or "{could_not_print}: {error}" when the
// platform cannot.
[[nodiscard]] Result<Json> print_output(platform::Platform& platform,
                                        std::string_view window);

}  // namespace output
