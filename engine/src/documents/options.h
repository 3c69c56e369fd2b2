// The documents-library options: which folders and files are library
// sources, which of them are private, which file kinds are read, whether
// pages without text are read by text recognition and in which languages,
// the priority of the background work and whether indexing is paused.
//
// They are one record, stored as compact JSON in the single row of the
// documents index's `settings` table (Index::options, Index::configure in
// documents/index.h), handed to the reader child with every request and
// carried in the settings bundle.
//
// Everything here is pure and safe from any thread.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/json.h"

namespace documents {

// The text-recognition languages `languages` may name, in their fixed order.
inline constexpr std::array<std::string_view, 11> recognition_languages{
    "eng",
    "grc",
    "heb",
    "syr",
    "deu",
    "fra",
    "ara",
    "lat",
    "script/Hebrew",
    "script/Syriac",
    "script/Ethiopic"};

// The file kinds read by default, in their fixed order.
inline constexpr std::array<std::string_view, 15> default_kinds{
    "pdf", "epub", "docx", "txt",  "md",  "html", "htm", "mhtml",
    "mht", "png",  "jpg",  "jpeg", "tif", "tiff", "bmp"};

// The sentences of Options::validate, in the order it tests.
inline constexpr std::string_view choose_priority = "Choose low or normal priority";
inline constexpr std::string_view choose_languages = "Choose text recognition languages";
inline constexpr std::string_view folder_unavailable = "Library folder is unavailable";
inline constexpr std::string_view source_not_folder = "Library source must be a folder";
inline constexpr std::string_view sources_inside_data =
    "Library sources must be outside the program data folder";
inline constexpr std::string_view file_unavailable = "Library file is unavailable";
inline constexpr std::string_view file_not_file = "Library file must be a file";
inline constexpr std::string_view files_inside_data =
    "Library files must be outside the program data folder";
inline constexpr std::string_view private_unavailable = "Private folder is unavailable";
inline constexpr std::string_view private_outside =
    "Private folders must be inside a library folder";

struct Options {
  std::vector<std::filesystem::path> folders;      // library folders
  std::vector<std::filesystem::path> files;        // single library files
  std::vector<std::filesystem::path> never_share;  // private folders among `folders`
  // File-name extensions without the dot, compared exactly with a file's
  // lower-cased extension.
  std::vector<std::string> kinds{default_kinds.begin(), default_kinds.end()};
  bool recognition = true;        // pages without usable text are recognised
  std::string languages = "eng";  // recognition languages joined by "+"
  std::string priority = "low";   // "low" or "normal"
  bool paused = false;            // while set, the scan indexes nothing

  // All eight fields equal, the path lists element by element as paths
  // (component by component), in order.
  bool operator==(const Options& other) const;

  // Checks the options and brings the three path lists into their canonical
  // form in place (see validate below).
  [[nodiscard]] Result<void> validate(const std::filesystem::path& data_folder);
};

// Reads options from a JSON object: every key optional (a missing one takes
// its default), other keys ignored, a value of the wrong type (null
// included) refused with the JSON reader's type error; anything but an
// object fails as "invalid type: …, expected struct Options".
[[nodiscard]] Result<Options> options_from_json(const Json& value);

// Reads options from JSON text: one value, nothing but white space after it,
// a key given twice refused with "duplicate field `{key}`"; then as
// options_from_json.
[[nodiscard]] Result<Options> options_from_text(std::string_view text);

// The options as a JSON object with the keys in declared order (folders,
// files, never_share, kinds, recognition, languages, priority, paused);
// paths as their text. Requires: every path is valid UTF-8 (see
// invalid_path).
Json to_json(const Options& options);

// The options as a JSON value of the program's records: the same object
// with its keys in ascending byte order, as requests and answers carry it.
Json to_value(const Options& options);

// The first path of the three lists that is not valid UTF-8 text, which no
// JSON string can hold, or nothing.
const std::filesystem::path* invalid_path(const Options& options);

// Whether `path` lies inside `folder`: the folder's components are a prefix
// of the path's (a path lies inside itself). Compares components, not
// bytes: /a/b lies inside /a, /ab does not.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Options::validate, in this order, stopping at the first failure:
//   1. `priority` is "low" or "normal" (choose_priority);
//   2. `languages` is one or more of recognition_languages joined by "+"
//      (choose_languages);
//   3. each folder is canonicalised (folder_unavailable over the system's
//      error), must be a folder (source_not_folder) and must neither lie
//      inside the canonical data folder nor hold it (sources_inside_data);
//      a data folder that cannot be canonicalised fails with the system's
//      error alone;
//   4. each file is canonicalised (file_unavailable), must be a regular
//      file (file_not_file) and must not lie inside the data folder
//      (files_inside_data);
//   5. each private folder is canonicalised (private_unavailable) and must
//      be a folder inside one of the folders (private_outside);
//   6. folders and files are sorted in path order and cleared of repeats;
//      never_share and kinds stay as given.

}  // namespace documents
