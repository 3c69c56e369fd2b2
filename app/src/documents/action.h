// The library_action command's work: the one command through which the
// interface reaches the documents library. The dispatcher reads `action`
// (text) and `args` (any JSON value) and runs this on the blocking pool,
// one task per call; each call opens its own connection to the documents
// index and closes it when done.
//
// The actions and the keys they read from `args` (a key that is missing,
// or of another JSON kind, takes its default; when `args` is no object
// every key is missing):
//   list              {built_in, options, copies, documents, status}
//   pages             path                     the document's pages
//   image             path, page               the page's picture as a PNG data URL
//   draft             path                     the proposed entries
//   search            query (object) or text   the hits
//   convert           path, kind, title, scheme ("eng"), rows (required):
//                     the module file written, then the module library is
//                     rescanned under its lock
//   bring-in          paths (required)         the copies made
//   mentions          reference (required), scheme ("eng")
//   configure         options (required), rebuild (only true rebuilds)
//   languages         none                     the installed recognition languages
//   remove-copied     path                     null
//   builtin-visible   id, visible (true)       null; "books-changed" {path}
//                                              goes to every window
//   page-references   path, page               the verses the page mentions
// `page` is a non-negative whole number cut to its low 32 bits, else 1.
// Every answer's objects carry their keys in ascending byte order.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/json.h"
#include "library/library.h"
#include "locking/locked.h"
#include "platform/platform.h"

namespace documents {

inline constexpr std::string_view unknown_action = "Unknown library action";
inline constexpr std::string_view catalog_unavailable = "Module catalog is unavailable";
inline constexpr std::string_view books_changed_event = "books-changed";

// What one call works with: the platform (to send events), the data folder
// of the index, the scan's status text and the module library.
struct ActionContext {
  platform::Platform& platform;
  std::filesystem::path data_folder;
  std::shared_ptr<locking::Locked<std::string>> status;
  locking::Locked<library::Library>& library;
};

// Runs one action. The index is opened first, whatever the action, and its
// failure is the answer; then the action's first failure is. The status
// lock is held only to copy the text (poisoned: the empty status); the
// module library lock only for the rescan after a conversion (poisoned:
// catalog_unavailable, the module file written stays).
[[nodiscard]] Result<Json> library_action(const ActionContext& context,
                                          std::string_view action, const Json& args);

}  // namespace documents
