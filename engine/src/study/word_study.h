// Word study: for one Strong's number, where and in which words the Bibles
// of a catalogue snapshot use it, read from each Bible's Strong's word
// index (study/word_index.h).
//
// Thread safety: word_study works on a Catalog snapshot and on connections
// of its own, never on the Library; it takes no lock. Run it on the
// blocking worker pool, outside the module library's lock: it may have to
// build a Bible's index first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/json.h"
#include "library/catalog.h"

namespace study {

// The word study of the Strong's number `number` ("G" or "H" followed by
// ASCII digits; leading zeros do not matter: "H0430" and "H430" are one
// number) over every Bible of `catalog`, in catalogue order, or, with
// `only`, over the Bible whose key is exactly `only` (none when no Bible of
// the snapshot has that key). Each Bible's index is built or reused in
// `cache`. Answers
//   {"bibles": [{"forms": {form: count…}, "key", "lemmas": [text…],
//                "references": [{"book","chapter","part","verse"}…],
//                "tagged": bool, "title"}…],
//    "entry": entry}
// with every object's members in byte order of their names: "forms" counts
// the index rows of the number by their written form, "lemmas" lists the
// distinct non-empty lemmas in byte order, "references" each verse once in
// the order first found, and "tagged" tells whether the Bible has any
// tagged word at all. Nothing is paged or capped.
// Fails with "Invalid Strong’s number" before any file is touched, or with
// the first error of any Bible's index (no partial answer).
[[nodiscard]] Result<Json> word_study(library::Catalog catalog, std::string entry,
                                      std::string_view number,
                                      const std::filesystem::path& cache,
                                      std::optional<std::string_view> only);

}  // namespace study
