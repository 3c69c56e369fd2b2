// The parts of the e-Sword reader that other files of the import share: the
// reader of devotionals, map collections and harmonies, and the extraction
// of the book of Jubilees from a topics file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "error/error.h"
#include "module/module.h"
#include "sqlite/database.h"

namespace import {

namespace other {
// Reads a devotional, map collection or harmony when the file holds one
// (tested in that order by `tables`, the names of its tables): true when it
// did, false, with the module unchanged, when it holds none of them.
[[nodiscard]] Result<bool> read(sqlite::Connection& connection, module::Module& module,
                                const std::vector<std::string>& tables);

// Appends an entry with `key` and `markup`, its position as its sort key.
void entry(module::Module& module, std::string key, std::string markup);
}  // namespace other

// One topic of an e-Sword topics file as stored: its title and its RTF text.
using Topic = std::pair<std::string, std::string>;

// Builds the book of Jubilees (one book JUB of 50 chapters) as the module's
// verses from the topics of a topics file that holds a printed edition.
[[nodiscard]] Result<void> jubilees(module::Module& module,
                                    const std::vector<Topic>& topics);

}  // namespace import
