// SWORD general books (driver rawgenbook): a tree of titled nodes in ".idx"
// and ".dat" whose bodies lie in ".bdt". Every node with a body becomes one
// entry keyed by its title path.
#pragma once

#include <filesystem>
#include <vector>

#include "conf.h"
#include "error/error.h"
#include "reader.h"

namespace orvane_sword::genbook {

// Reads the book whose files are `data_path` with ".idx", ".dat" and ".bdt"
// appended. Each node with a body gives an Entry of kind "entry", keyed by
// the non-empty titles from the root down joined with " / ", with source
// location "tree:{node}", in node order. Failures: "Incomplete book index",
// "Book node outside index", "Unterminated book title", "Cycle in book
// index", "Book parent outside index", "Invalid book parent offset", and the
// reader's read, decode and bounds errors. An empty index gives no entries.
// Every body and every title path is counted by `loading` ("Module text
// exceeds size limit" once they pass its limit), and every body analysed.
[[nodiscard]] Result<std::vector<Entry>> load(const conf::Config& config,
                                              const std::filesystem::path& data_path,
                                              Loading& loading);

}  // namespace orvane_sword::genbook
