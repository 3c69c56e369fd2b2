// What the study assistant keeps in its private folder ("assistant" in the
// data folder, mode 0700, made by the shell's set-up):
//   connections.json        the connection map, one compact JSON object
//   connections.new         the temporary file of a save in progress
//   <company>.key           the company's API key, exactly the bytes given
//   <company>.key.new       the temporary file of a key save
//   <company>.jsonl         the company's activity log, one compact JSON
//                           object per line
// Every file there is opened without following a symbolic link at its
// final component (the open fails instead) and created with mode 0600;
// the two temporary files are set to 0600 after opening too, so that a
// leftover with a wider mode cannot pass it on to the saved file. Nothing
// is held in memory between calls: each loads, reads or appends afresh.
// Failures of the file system are the system's sentence for the failing
// step; the target file then keeps its previous content.
//
// API keys never leave their files except into their company's request
// header: no log line, answer, error or preferences bundle holds one.
//
// The operations take no lock of their own: the assistant's busy lock
// (Assistant::busy) serialises the actions that call them; the preference
// hooks wait for it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/state.h"
#include "error/error.h"
#include "file/descriptor.h"
#include "json/json.h"

namespace assistant {

// The two companies, compared byte for byte.
inline constexpr std::string_view anthropic = "anthropic";
inline constexpr std::string_view openai = "openai";
bool known_company(std::string_view company);

inline constexpr std::string_view unknown_company = "Unknown company";
inline constexpr std::string_view no_key_saved =
    "No API key is saved yet: paste it into the API key box and click Save connection";
inline constexpr std::string_view invalid_key = "Invalid key";
inline constexpr std::string_view settings_unavailable = "Assistant settings unavailable";

// One company's connection.
struct Connection {
  bool acknowledged = false;  // the caution was read and acknowledged
  bool enabled = false;       // the assistant is on for this company
  std::string mode = {};      // "key" or "subscription" (checked by callers)
  std::string model = {};     // sent to the company (checked by callers)
  bool operator==(const Connection&) const = default;
};

// Company name to connection, in ascending byte order of names.
using Connections = std::map<std::string, Connection>;

// A connection from JSON: an object whose four keys (acknowledged,
// enabled, mode, model) are optional, each once, no other key; or an array
// of up to four values in that order. Fails with the JSON reader's
// sentence (an unknown key names the key and the four accepted ones).
[[nodiscard]] Result<Connection> connection_from_json(const Json& value);
// A connection map from JSON: an object of connections ("invalid type: …,
// expected a map" for anything else). Every company is kept.
[[nodiscard]] Result<Connections> connections_from_json(const Json& value);
Json to_json(const Connection& connection);
Json to_json(const Connections& connections);

// The stored connection map: empty when connections.json's status cannot
// be read (there is none yet); else the file read whole and parsed (a
// company given twice: the later one counts; nothing but blanks after the
// object), the companies other than the two dropped. A damaged file fails
// with the reader's sentence, its line and column; it is never repaired.
[[nodiscard]] Result<Connections> settings(const std::filesystem::path& folder);

// Replaces connections.json as a whole: connections.new written, flushed
// and renamed over it. The folder is not flushed.
[[nodiscard]] Result<void> save_settings(const std::filesystem::path& folder,
                                         const Connections& connections);

// A company's API key. With `key`: stores exactly its bytes through
// <company>.key.new and answers an empty text. Without: the stored key,
// trimmed of white space at both ends; an unreadable, missing or non-UTF-8
// file, or one of only white space, fails with no_key_saved, and a key
// that still holds a control character fails with invalid_key (it could
// add lines to the request's header). An unknown company fails with
// unknown_company before anything is read or written.
[[nodiscard]] Result<std::string> key_store(const std::filesystem::path& folder,
                                            std::string_view company,
                                            std::optional<std::string_view> key = {});

// Opens `path` for writing under the private-file rule, created or emptied.
[[nodiscard]] Result<file::Descriptor> private_file(const std::filesystem::path& path);

// Appends `value` (an object) to the company's activity log as one line
// of json_text and a line feed, flushed to disk before it returns. A
// deleted log is created again.
[[nodiscard]] Result<void> record(const std::filesystem::path& folder,
                                  std::string_view company, const Json& value);

// The most of a log that is handed to the page at once.
inline constexpr std::uint64_t log_shown = 4'000'000;

// The company's activity log as text for the page: empty when the file's
// status cannot be read; the whole file when it is at most log_shown
// bytes; else one line saying how many earlier bytes are left out,
// followed by the lines that begin within the last log_shown bytes. The
// text shown must be UTF-8. The file itself stays whole.
[[nodiscard]] Result<std::string> log_text(const std::filesystem::path& folder,
                                           std::string_view company);

// The preference hooks of the settings bundle, which carries the
// connections but never a key or a log.
//
// The stored map as an object of company name to connection. Waits for
// the busy lock (a poisoned one: settings_unavailable), or uses the one
// the caller already holds.
[[nodiscard]] Result<Json> preference_snapshot(Assistant& assistant);
[[nodiscard]] Result<Json> preference_snapshot(const Assistant& assistant,
                                               const Assistant::BusyGuard& held);
// Checks an imported value without a lock: an object of connections whose
// companies are known ("Unknown company"), whose modes are "key", or
// "subscription" for anthropic ("Invalid connection mode"), and whose
// models are 1 to 120 bytes of letters, digits, "-", ".", "/", ":" and "_"
// ("Invalid model name"), checked company by company in byte order.
[[nodiscard]] Result<void> validate_preferences(const Json& value);
// Validates the value, then (under the busy lock, waited for or already
// held) saves it in place of every stored connection. Key files and logs
// are not touched.
[[nodiscard]] Result<void> restore_preferences(Assistant& assistant, const Json& value);
[[nodiscard]] Result<void> restore_preferences(const Assistant& assistant,
                                               const Assistant::BusyGuard& held,
                                               const Json& value);

// Whether `model` is 1 to 120 bytes of ASCII letters, digits, "-", ".",
// "/", ":" and "_".
bool valid_model_name(std::string_view model);

}  // namespace assistant
