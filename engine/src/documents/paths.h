// What the documents library reads from a document's path: its kind (the
// lower-cased extension), whether it is a README file, and the folders of
// the data folder that belong to the library.
//
// Pure functions, safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/error.h"

namespace documents {

// The index file in the data folder.
inline constexpr std::string_view index_file = "library.sqlite";
// The data folder's folders of the library: copies brought in, the reader
// child's scratch folders, the page cache.
inline constexpr std::string_view copies_folder = "library-files";
inline constexpr std::string_view work_folder = "document-work";
inline constexpr std::string_view cache_folder = "document-cache";

// The text of `path`: its bytes, each invalid UTF-8 sequence replaced by
// U+FFFD. Paths are held and stored as such text.
std::string path_text(const std::filesystem::path& path);

// The file name's extension in ASCII lower case: the text after the last
// "." of the file name; empty when the name has no dot or its only dot is
// its first character (".profile"), and when the path has no file name.
std::string kind(const std::filesystem::path& path);

// Whether the path names a README file: its file name (invalid UTF-8
// replaced first), compared ignoring ASCII case, is "readme" or begins with
// "readme." ("README.md", "ReadMe.TXT", "readme."; not "readme-notes.txt" or
// "myreadme"). A path without a file name is none.
bool is_readme(const std::filesystem::path& path);

// The page-cache folder of the document at `path` (its text) inside
// `cache`: named by the name-based (version 5) UUID of the text in the URL
// namespace, lower-case and hyphenated. Fails only without SHA-1.
[[nodiscard]] Result<std::filesystem::path> document_cache(
    const std::filesystem::path& cache, std::string_view path);

}  // namespace documents
