// The preferences bundle: one file that carries every preference of the
// program to another installation and back. Beside the settings record it
// holds the preferences other stores keep: the documents-library options
// and the hidden built-in documents (the documents index), the notes
// backup folder (the notes store), the assistant's connection choices
// (never a key) and the automatic-update flag.
//
// The file is UTF-8 JSON, one object of the eight keys of Bundle in
// declaration order, written indented as the settings file is. It is read
// strictly (read_bundle below): every key exactly once and of its type, or
// an array of the eight values in that order.
//
// snapshot and apply_auxiliary run on a worker thread of the blocking pool
// (they wait for locks and open the documents index). They take the notes
// store's lock only while the backup folder is read or set, and never hold
// two of the notes lock, the assistant's busy lock and the update
// preferences' lock at once; neither takes the settings store's lock or
// the module library's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/state.h"
#include "documents/options.h"
#include "error/error.h"
#include "json/json.h"
#include "settings/settings.h"
#include "state/state.h"
#include "updates/updates.h"

namespace preferences {

inline constexpr std::string_view bundle_format = "Tavrell Orvane settings";
inline constexpr std::uint32_t bundle_version = 1;

inline constexpr std::string_view not_a_bundle =
    "This is not a valid Tavrell Orvane settings file. Nothing was changed.";
inline constexpr std::string_view other_format =
    "This settings file is for a different format or version. Nothing was changed.";
inline constexpr std::string_view unknown_kind =
    "Unknown library file kind. Nothing was changed.";
inline constexpr std::string_view invalid_assistant =
    "Invalid assistant settings. Nothing was changed.";
inline constexpr std::string_view invalid_backup_folder =
    "Invalid notes backup folder. Nothing was changed.";
inline constexpr std::string_view book_identifier_missing = "Book identifier missing";

struct Bundle {
  std::string format = std::string(bundle_format);
  std::uint32_t version = bundle_version;
  settings::Settings settings;
  documents::Options library;
  std::vector<std::string> hidden_documents;  // ids of hidden built-in documents
  std::filesystem::path notes_backup;         // absolute
  Json assistant = Json::object();            // company name to connection
  bool automatic_updates = false;
};

// The stores of the auxiliary preferences. `busy`, when set, is the
// assistant's busy lock that the caller already holds: the assistant's
// hooks then use it instead of waiting for it.
struct Stores {
  std::filesystem::path data_folder;  // where the documents index lives
  state::Personal& personal;
  assistant::Assistant& assistant;
  updates::Updates& updates;
  const assistant::Assistant::BusyGuard* busy = nullptr;
};

// A bundle of `settings` and the current auxiliary preferences, read in
// this order: the documents-library options and the hidden built-in
// documents (ids whose `hidden` is true, in id order), the notes backup
// folder, the assistant's connections, the automatic-update flag. Fails
// with the first store's sentence (the documents index's and the notes
// store's outermost one alone; a poisoned notes lock with its own).
// Changes nothing.
[[nodiscard]] Result<Bundle> snapshot(const Stores& stores, settings::Settings settings);

// The file's bytes as a bundle, checked in this order, the first failure
// answering: the reading rules (not_a_bundle), the format and version
// (other_format), the strict check of the settings (its own sentence), the
// library's file kinds against the default list (unknown_kind), the
// assistant's connections (invalid_assistant), an absolute notes backup
// folder (invalid_backup_folder). Nothing else is checked here.
[[nodiscard]] Result<Bundle> decode(std::string_view bytes);

// Stores the bundle's library options (without a rebuild), the hidden
// built-in documents (every built-in not named is made visible; names of
// no built-in are ignored), the notes backup folder, the assistant's
// connections and the automatic-update flag, in this order. The first
// failure ends it with its sentence and leaves the earlier steps done:
// putting them back is the caller's work. The settings record, the
// settings file and the module library are not touched.
[[nodiscard]] Result<void> apply_auxiliary(const Stores& stores, const Bundle& bundle);

// The file's bytes: the eight keys in order, indented as the settings
// file; inside `library` the options' declared order, inside `assistant`
// ascending byte order. A path that is not valid UTF-8 fails with
// "path contains invalid UTF-8 characters".
[[nodiscard]] Result<std::string> write_bundle(const Bundle& bundle);

}  // namespace preferences
