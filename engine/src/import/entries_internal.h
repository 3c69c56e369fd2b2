// Entry keys of imported books: a module file keeps each key once, so a key
// that a source repeats is stored as "key (2)", "key (3)"… with a warning,
// and entries without a sort key of their own get their position.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "module/module.h"

namespace import {

class UniqueKeys {
 public:
  // `key` when no earlier entry had it, else the first "key (N)" from 2 up
  // that is free, with the warning "Source entry {key} appears more than
  // once; stored as {new key}".
  std::string unique(module::Module& module, std::string_view key);

 private:
  std::unordered_set<std::string> used_;
};

// The position an entry appended now gets as its sort key: the number of
// entries the module holds, as nine decimal digits with leading zeros.
std::string position_key(const module::Module& module);

}  // namespace import
