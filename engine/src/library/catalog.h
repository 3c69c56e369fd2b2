// The catalogue of the module library as the interface receives it: the
// built-in books, the installed modules in key order and the files that
// cannot be used, each with the reason. These records are only written,
// never read back.
#pragma once

#include <string>
#include <vector>

#include "json/json.h"
#include "module/metadata.h"
#include "module/reader.h"

namespace library {

// One book of a module: its code, its name in the module and its highest
// chapter (0 when it has no verses).
using Available = module::Available;

// One listed module. The key is the module file's whole path as text (the
// file system's bytes read as UTF-8, invalid sequences replaced by U+FFFD);
// the interface passes it back unchanged to name the module.
struct Installed {
  std::string key;
  module::Metadata metadata;
  std::vector<Available> books;  // in the module's book order

  bool operator==(const Installed&) const = default;
};

// One module found in the built-in books folder, listed or not.
struct BuiltIn {
  std::string id;  // id, title, source and licence are the module's metadata
  std::string title;
  std::string source;
  std::string licence;
  bool hidden = false;  // the user has hidden it (its id is among the hidden ids)

  bool operator==(const BuiltIn&) const = default;
};

// A file or folder that cannot be used, and the sentence saying why.
struct Refusal {
  std::string path;
  std::string message;

  bool operator==(const Refusal&) const = default;
};

struct Catalog {
  std::vector<BuiltIn> built_in;   // in the order found
  std::vector<Installed> modules;  // in byte order of their keys
  std::vector<Refusal> refused;    // in the order found

  bool operator==(const Catalog&) const = default;
};

// JSON forms, every key always present, lists as arrays:
//   Available {"code","name","chapters"}
//   Installed {"key","metadata","books"}
//   BuiltIn   {"id","title","hidden","source","licence"}
//   Refusal   {"path","message"}
//   Catalog   {"built_in","modules","refused"}
Json to_json(const Available& book);
Json to_json(const Installed& installed);
Json to_json(const BuiltIn& built_in);
Json to_json(const Refusal& refusal);
Json to_json(const Catalog& catalog);

}  // namespace library
