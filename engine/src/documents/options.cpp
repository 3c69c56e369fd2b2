/*
 * Turns the library options into JSON and back, and checks them before they are stored. Reading
 * only settles the shape of the data; Options::validate then checks the values and replaces each
 * path by its canonical form, which the inside-or-outside tests and the comparison of options rely
 * on. A new option has to be added to option_fields, operator==, to_json and to_value alike, or it
 * is lost in one direction or ignored when options are compared.
 */
#include "documents/options.h"

#include <algorithm>
#include <system_error>

#include "json/record.h"
#include "json/strict.h"
#include "text/unicode.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

constexpr json::Field<Options> option_fields[] = {
    {"folders", json::into<&Options::folders>, json::optional},
    {"files", json::into<&Options::files>, json::optional},
    {"never_share", json::into<&Options::never_share>, json::optional},
    {"kinds", json::into<&Options::kinds>, json::optional},
    {"recognition", json::into<&Options::recognition>, json::optional},
    {"languages", json::into<&Options::languages>, json::optional},
    {"priority", json::into<&Options::priority>, json::optional},
    {"paused", json::into<&Options::paused>, json::optional},
};
constexpr json::RecordForm options_form{
    .type = "struct Options", .fields = option_fields, .array = json::Array::Refused};

// Path order: component by component, each component by its bytes.
bool path_less(const fs::path& a, const fs::path& b) { return a.compare(b) < 0; }

// Accepts one or more known codes joined by "+". For "eng+heb" the first piece ends at 3 and the
// next starts at 4. A trailing "+" leaves an empty last piece, which is looked up like any other;
// repeated codes are not refused.
bool known_languages(std::string_view languages) {
  if (languages.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = languages.find('+', start);
    const std::string_view piece = languages.substr(
        start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (std::find(recognition_languages.begin(), recognition_languages.end(), piece) ==
        recognition_languages.end()) {
      return false;
    }
    if (plus == std::string_view::npos) return true;
    start = plus + 1;
  }
}

// The canonical form of `path` (absolute, every link resolved), or the
// system's error under `sentence`.
Result<fs::path> canonical(const fs::path& path, std::string_view sentence) {
  std::error_code error;
  auto resolved = fs::canonical(path, error);
  if (error) return fail(Error::from_errno(error.value()).context(std::string(sentence)));
  return resolved;
}

// Unlike canonical above, passes the system's error on without a sentence, since the data folder
// is not something the user chose in the options.
Result<fs::path> canonical_data(const fs::path& data_folder) {
  std::error_code error;
  auto resolved = fs::canonical(data_folder, error);
  if (error) return fail(Error::from_errno(error.value()));
  return resolved;
}

// std::unique drops only neighbours, so the sort must come first. On canonical paths this also
// merges two links to the same folder.
void sort_unique(std::vector<fs::path>& paths) {
  std::stable_sort(paths.begin(), paths.end(), path_less);
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

// Takes the paths' bytes unchecked; invalid_path is the test for text that is not UTF-8.
Json path_array(const std::vector<fs::path>& paths) {
  Json array = Json::array();
  for (const fs::path& path : paths) array.push_back(path.native());
  return array;
}

}  // namespace

// Lists are compared in order, so the same folders in another order count as different until
// validate has sorted them.
bool Options::operator==(const Options& other) const {
  // std::filesystem::path compares component by component.
  return folders == other.folders && files == other.files &&
         never_share == other.never_share && kinds == other.kinds &&
         recognition == other.recognition && languages == other.languages &&
         priority == other.priority && paused == other.paused;
}

// Compares whole components, so "/a/bc" is not inside "/a/b", though the text begins alike. A
// folder lies inside itself. Links are not resolved here, so both paths should already be
// canonical.
bool lies_inside(const fs::path& path, const fs::path& folder) {
  auto inner = path.begin();
  for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
    // A trailing separator gives an empty last component, which asks nothing
    // more of the path.
    if (outer->empty() && std::next(outer) == folder.end()) return true;
    // The end test must come first, as a path shorter than the folder has no component left to
    // read.
    if (inner == path.end() || *inner != *outer) return false;
  }
  return true;
}

// Works in place and stops at the first failure, by which time earlier paths may already be
// replaced; a caller should discard the options then.
Result<void> Options::validate(const fs::path& data_folder) {
  if (priority != "low" && priority != "normal")
    return fail(std::string(choose_priority));
  if (!known_languages(languages)) return fail(std::string(choose_languages));

  for (fs::path& folder : folders) {
    folder = TRY(canonical(folder, folder_unavailable));
    std::error_code error;
    if (!fs::is_directory(folder, error)) return fail(std::string(source_not_folder));
    const fs::path data = TRY(canonical_data(data_folder));
    // Tested both ways: with the data in /home/data, both /home and /home/data/x are refused, as
    // is the data folder itself.
    if (lies_inside(data, folder) || lies_inside(folder, data)) {
      return fail(std::string(sources_inside_data));
    }
  }
  for (fs::path& file : files) {
    file = TRY(canonical(file, file_unavailable));
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return fail(std::string(file_not_file));
    const fs::path data = TRY(canonical_data(data_folder));
    // One direction is enough, because a file cannot contain the data folder.
    if (lies_inside(file, data)) return fail(std::string(files_inside_data));
  }
  for (fs::path& folder : never_share) {
    folder = TRY(canonical(folder, private_unavailable));
    std::error_code error;
    if (!fs::is_directory(folder, error)) return fail(std::string(private_outside));
    // Relies on the first loop having made the folders canonical. A private folder may equal a
    // library folder.
    const bool inside =
        std::any_of(folders.begin(), folders.end(),
                    [&](const fs::path& f) { return lies_inside(folder, f); });
    if (!inside) return fail(std::string(private_outside));
  }
  // never_share is left in the order given, duplicates included.
  sort_unique(folders);
  sort_unique(files);
  return {};
}

Result<Options> options_from_json(const Json& value) {
  return json::read_record<options_form>(value);
}

Result<Options> options_from_text(std::string_view text) {
  return options_from_json(TRY(json::parse_strict(text)));
}

Json to_json(const Options& options) {
  Json object = Json::object();
  object["folders"] = path_array(options.folders);
  object["files"] = path_array(options.files);
  object["never_share"] = path_array(options.never_share);
  object["kinds"] = options.kinds;
  object["recognition"] = options.recognition;
  object["languages"] = options.languages;
  object["priority"] = options.priority;
  object["paused"] = options.paused;
  return object;
}

// Holds the same members as to_json but inserts them in ascending byte order of the keys, where
// to_json follows option_fields.
Json to_value(const Options& options) {
  Json object = Json::object();
  object["files"] = path_array(options.files);
  object["folders"] = path_array(options.folders);
  object["kinds"] = options.kinds;
  object["languages"] = options.languages;
  object["never_share"] = path_array(options.never_share);
  object["paused"] = options.paused;
  object["priority"] = options.priority;
  object["recognition"] = options.recognition;
  return object;
}

// Looks through folders, files and never_share in that order. The pointer leads into `options`, so
// it is valid only while that object lives and its lists stay unchanged; null means every path is
// valid.
const fs::path* invalid_path(const Options& options) {
  for (const auto* list : {&options.folders, &options.files, &options.never_share}) {
    for (const fs::path& path : *list) {
      if (!text::is_valid_utf8(path.native())) return &path;
    }
  }
  return nullptr;
}

}  // namespace documents
