// Resource: a keyed record of a module that is neither a verse nor an entry,
// such as a reading-plan day (a name, a text and the passages to read) or a
// map (a title, a caption and a picture). A module file keeps each as one
// compact JSON text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/json.h"

namespace module {

struct Resource {
  std::string key;  // unique within the module; never empty
  std::string title;
  std::string markup;  // stored markup
  // "data:image/png;base64,…", "data:image/gif;base64,…" or
  // "data:image/jpeg;base64,…" (special::picture makes one from bytes)
  std::optional<std::string> picture;
  std::vector<std::string> passages;  // typed references, "Gen 1:1-3" say

  // The checks a resource passes before it is written and whenever it is
  // read, in this order: "Missing reading entry name" for an empty key; the
  // markup validator's error; the picture's error (special::check_picture);
  // the reference reader's error for the first passage that does not read.
  [[nodiscard]] Result<void> validate() const;

  bool operator==(const Resource&) const = default;
};

// The JSON form {"key","title","markup","picture","passages"} in that order,
// the picture null when there is none.
Json to_json(const Resource& resource);

// Reads a resource from JSON text: an object whose members may come in any
// order (key, title, markup and passages required, picture missing or null
// for none, other members ignored, none given twice) or an array of the five
// values in field order. Fails with the JSON reader's message ("missing
// field `passages`", "duplicate field `key`", …). Does not validate.
[[nodiscard]] Result<Resource> resource_from_json(std::string_view text);

}  // namespace module
