// Turning one downloaded book into exactly one module file of the
// program's format, in the installation's work folder.
//
// The road is chosen by the book's source: an eBible book is a zip archive
// of USFM files read by the engine's importer; a CrossWire book is a zip
// archive of one SWORD module that the converter program turns into a
// module file; a Sefaria edition is a JSON file walked here. The work
// folder afterwards holds `input` (the unpacked archive), `converted` (the
// module file, in the folder of its kind) and, for CrossWire,
// `manifest.json` and `provenance.json`; its removal is the caller's.
//
// Runs on the calling thread; takes no locks.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "book_downloads/records.h"
#include "error/error.h"
#include "module/module.h"

namespace book_downloads::convert {

// Everything one conversion works with.
struct Job {
  const Book& book;
  std::filesystem::path download;   // the downloaded archive or edition file
  std::filesystem::path work;       // an empty folder for this conversion
  std::filesystem::path converter;  // the program orvane-sword
  std::string_view digest;          // the download's SHA-256, lower-case hexadecimal
  const CancelFlag& cancel;
  // How long the converter program may run before it is stopped.
  std::chrono::milliseconds converter_limit = std::chrono::seconds(120);
};

// The one module file made of the download, inside the work folder's
// `converted`. Fails with the first failing step's sentence (the
// unpacking's, the importer's, the converter's, the module writer's, ...).
[[nodiscard]] Result<std::filesystem::path> convert(const Job& job);

}  // namespace book_downloads::convert
