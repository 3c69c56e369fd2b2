/*
 * Moves a user's preferences between the program's stores and a single JSON text. For the way out,
 * snapshot collects a Bundle from the stores and the settings it is handed, and write_bundle turns
 * it into text. For the way back, decode parses and checks a text without touching any store, and
 * apply_auxiliary then writes the parts to their stores. The settings member is not among those
 * parts, so a caller has to apply it separately.
 */
#include "preferences/bundle.h"

#include <algorithm>
#include <utility>

#include "assistant/store.h"
#include "documents/index.h"
#include "json/record.h"
#include "json/strict.h"
#include "json/value.h"
#include "json/writing.h"
#include "settings/validation.h"
#include "text/unicode.h"

namespace preferences {
namespace {

namespace fs = std::filesystem;

// The order matters as well as the names: settings stands third, which is why key_may_repeat looks
// for "2" in the array form. Moving it means changing that test too.
constexpr json::Field<Bundle> bundle_fields[] = {
    {"format", json::into<&Bundle::format>},
    {"version", json::into<&Bundle::version>},
    {"settings", json::into<&Bundle::settings, settings::settings_from_json>},
    {"library", json::into<&Bundle::library, documents::options_from_json>},
    {"hidden_documents", json::into<&Bundle::hidden_documents>},
    {"notes_backup", json::into<&Bundle::notes_backup>},
    {"assistant", json::into<&Bundle::assistant>},
    {"automatic_updates", json::into<&Bundle::automatic_updates>},
};
constexpr json::RecordForm bundle_form{.type = "struct Bundle",
                                       .fields = bundle_fields,
                                       .array = json::Array::Exact,
                                       .other_keys = json::OtherKeys::Refused};

// Inside the settings member a repeated key follows the settings file's
// rule; anywhere else it makes the file unreadable. The member is
// "/settings" in the object form and "/2" in the array form.
bool key_may_repeat(const Json::json_pointer& object, std::string_view key) {
  // The pointer gives up its tokens from the back only, so they are collected and then reversed.
  // For "/settings/a/b" that yields settings, a, b, and the relative pointer passed on is "/a/b".
  Json::json_pointer inside = object;
  std::vector<std::string> tokens;
  while (!inside.empty()) {
    tokens.push_back(inside.back());
    inside.pop_back();
  }
  // An empty pointer is the outermost object, whose own keys may not repeat.
  if (tokens.empty()) return false;
  std::reverse(tokens.begin(), tokens.end());
  if (tokens.front() != "settings" && tokens.front() != "2") return false;
  Json::json_pointer relative;
  for (std::size_t i = 1; i < tokens.size(); ++i) relative.push_back(tokens[i]);
  return settings::key_may_repeat(relative, key);
}

Result<Bundle> read_bundle(std::string_view bytes) {
  auto value = json::parse_strict(bytes, key_may_repeat);
  // Whatever goes wrong in reading, the caller gets the same not_a_bundle text and the parser's
  // details are dropped.
  if (!value) return fail(std::string(not_a_bundle));
  if (!value->is_object() && !value->is_array()) return fail(std::string(not_a_bundle));
  auto bundle = json::read_record<bundle_form>(*value);
  if (!bundle) return fail(std::string(not_a_bundle));
  return std::move(*bundle);
}

Result<std::string> path_json(const fs::path& path) {
  // The path's bytes become a JSON string, which has to be UTF-8, whereas a file name on Linux may
  // hold other bytes.
  if (!text::is_valid_utf8(path.native())) {
    return fail(std::string(settings::invalid_utf8_path));
  }
  return path.native();
}

std::unexpected<Error> outermost(const Error& error) { return fail(error.outermost()); }

}  // namespace

// The format and version members are not set here and keep the values Bundle starts with. The
// first store that fails ends the collection, and no partial bundle is returned.
Result<Bundle> snapshot(const Stores& stores, settings::Settings settings) {
  Bundle bundle;
  auto index = documents::Index::open(stores.data_folder);
  if (!index) return outermost(index.error());
  auto options = index->options();
  if (!options) return outermost(options.error());
  bundle.library = std::move(*options);
  auto builtins = index->builtins();
  if (!builtins) return outermost(builtins.error());
  for (const Json& entry : *builtins) {
    const auto id = entry.find("id");
    const auto hidden = entry.find("hidden");
    // An entry without a text id cannot be named in the list and is passed over; apply_auxiliary
    // treats the same case as an error.
    if (id == entry.end() || !id->is_string()) continue;
    // The type is tested before get<bool>(), which would throw on another type. A missing or
    // non-boolean value counts as not hidden.
    if (hidden != entry.end() && hidden->is_boolean() && hidden->get<bool>()) {
      bundle.hidden_documents.push_back(id->get<std::string>());
    }
  }
  {
    // The block ends the hold on the notes before the assistant's store is read.
    auto notes = TRY(stores.personal.notes.lock());
    auto folder = notes->backup_folder();
    if (!folder) return outermost(folder.error());
    bundle.notes_backup = std::move(*folder);
  }
  auto connections = stores.busy
                         ? assistant::preference_snapshot(stores.assistant, *stores.busy)
                         : assistant::preference_snapshot(stores.assistant);
  if (!connections) return outermost(connections.error());
  bundle.assistant = std::move(*connections);
  bundle.automatic_updates = TRY(stores.updates.automatic());
  bundle.settings = std::move(settings);
  return bundle;
}

Result<Bundle> decode(std::string_view bytes) {
  Bundle bundle = TRY(read_bundle(bytes));
  // Checked ahead of the contents, so a well-formed file with another version is reported as such
  // and not by some detail of its values.
  if (bundle.format != bundle_format || bundle.version != bundle_version) {
    return fail(std::string(other_format));
  }
  TRY(settings::check(bundle.settings));
  // An empty list of kinds passes; one unknown kind refuses the whole bundle.
  for (const std::string& kind : bundle.library.kinds) {
    if (std::ranges::find(documents::default_kinds, kind) ==
        documents::default_kinds.end()) {
      return fail(std::string(unknown_kind));
    }
  }
  if (!assistant::validate_preferences(bundle.assistant)) {
    return fail(std::string(invalid_assistant));
  }
  // An empty path is not absolute, so it is refused here too.
  if (!bundle.notes_backup.is_absolute()) return fail(std::string(invalid_backup_folder));
  return bundle;
}

// The steps run in sequence and stop at the first error, with no step here to undo the earlier
// ones.
Result<void> apply_auxiliary(const Stores& stores, const Bundle& bundle) {
  auto index = documents::Index::open(stores.data_folder);
  if (!index) return outermost(index.error());
  if (auto configured = index->configure(bundle.library, false); !configured) {
    return outermost(configured.error());
  }
  auto builtins = index->builtins();
  if (!builtins) return outermost(builtins.error());
  for (const Json& entry : *builtins) {
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_string())
      return fail(std::string(book_identifier_missing));
    const std::string& text = id->get_ref<const std::string&>();
    // Both states are written, so a document hidden now but absent from the list is shown again.
    // An id in the list that matches no entry has no effect.
    const bool hidden =
        std::ranges::find(bundle.hidden_documents, text) != bundle.hidden_documents.end();
    if (auto shown = index->show_builtin(text, !hidden); !shown) {
      return outermost(shown.error());
    }
  }
  {
    auto notes = TRY(stores.personal.notes.lock());
    if (auto set = notes->set_backup_folder(bundle.notes_backup); !set) {
      return outermost(set.error());
    }
  }
  auto restored =
      stores.busy ? assistant::restore_preferences(stores.assistant, *stores.busy,
                                                   bundle.assistant)
                  : assistant::restore_preferences(stores.assistant, bundle.assistant);
  if (!restored) return outermost(restored.error());
  return stores.updates.set_automatic(bundle.automatic_updates);
}

Result<std::string> write_bundle(const Bundle& bundle) {
  // Tested up front because documents::to_json below hands back its value directly, without a
  // Result to carry a refusal.
  if (documents::invalid_path(bundle.library)) {
    return fail(std::string(settings::invalid_utf8_path));
  }
  Json file = Json::object();
  file["format"] = bundle.format;
  file["version"] = bundle.version;
  file["settings"] = TRY(settings::to_json(bundle.settings));
  file["library"] = documents::to_json(bundle.library);
  // Starting from an array makes an empty list come out as [] and not as null.
  Json hidden = Json::array();
  for (const std::string& id : bundle.hidden_documents) hidden.push_back(id);
  file["hidden_documents"] = std::move(hidden);
  file["notes_backup"] = TRY(path_json(bundle.notes_backup));
  file["assistant"] = json::sorted(bundle.assistant);
  file["automatic_updates"] = bundle.automatic_updates;
  return json::write_indented(file);
}

}  // namespace preferences
