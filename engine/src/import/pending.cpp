// The formats that are recognised but whose importers are not written yet:
// each answers format_not_built. An importer that is written moves into a
// file of its own and leaves this one.
#include "import/formats.h"
#include "import/import.h"

namespace import {
namespace {

std::unexpected<Error> not_built() { return fail(std::string(format_not_built)); }

}  // namespace

Result<void> esword(const std::filesystem::path&, module::Module&, bool) {
  return not_built();
}

namespace mysword {
Result<void> read(const std::filesystem::path&, module::Module&) { return not_built(); }
}  // namespace mysword

namespace theword {
Result<void> read(const std::filesystem::path&, module::Module&) { return not_built(); }
}  // namespace theword

}  // namespace import
