// Installing one chosen book: from its download to a module file in the
// folder of its kind, never overwriting anything.
//
// In order: the own library's checksum-list agreement; the download into
// the downloads folder (a temporary ".book-download-…" file, its SHA-256
// checked against the book's checksum, flushed and renamed, without
// replacing, to "{id}-{random UUID}.{extension}", which stays there
// whatever the outcome); a Sefaria edition's verse links beside it
// ("….links.json"); the preparation in a work folder ".book-convert-…"
// (staging for the own library, a conversion otherwise); the check that the
// result is a module of the program's format (and, for the own library,
// the very book its list promised); the copy into a temporary
// ".install-…" file of the kind folder, flushed and renamed, without
// replacing, to "{id}.{kind}"; the kind folder flushed. Every file made
// has mode 0600 and keeps it; the work folder is removed at the end, on
// success and on failure. The progress message moves to "Downloading
// verse links…" (with links) and then "Checking the downloaded book…" or
// "Converting and checking the book…".
//
// Left behind by a failure: nothing of this installation before the
// download has its name; the download (and the links file once saved)
// after that.
#pragma once

#include <filesystem>

#include "book_downloads/records.h"
#include "error/error.h"
#include "http/client.h"

namespace book_downloads {

// Where an installation works.
struct Folders {
  std::filesystem::path downloads;  // the effective downloads folder
  std::filesystem::path modules;    // the data folder's `modules`
  std::filesystem::path converter;  // the converter program, for conversions
};

// Installs `book` and answers the installed module file's path. Fails with
// the sentences of the steps: "Cannot write to the downloads folder. Choose
// another folder in Preferences.: …", the checksum list's and the
// transfer's, "The book checksum did not match. Nothing was installed",
// "Download cancelled", the preparation's and the module reader's, "Our
// library sent a different book than its list promised. Nothing was
// installed", "Cannot install this book (it may already be installed): …",
// or the file system's. Runs on the calling thread.
[[nodiscard]] Result<std::filesystem::path> install(const Book& book,
                                                    const Folders& folders,
                                                    http::Client& client,
                                                    const CancelFlag& cancel,
                                                    SharedProgress& progress);

}  // namespace book_downloads
