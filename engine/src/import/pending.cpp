// The formats that are recognised but whose importers are not written yet:
// each answers format_not_built. An importer that is written moves into a
// file of its own and leaves this one.
#include "import/formats.h"
#include "import/import.h"

namespace import {
namespace {

std::unexpected<Error> not_built() { return fail(std::string(format_not_built)); }

}  // namespace

namespace zefania {
// Without its reader nothing is claimed for Zefania: its files go on to the
// XML test below it, which answers the same sentence.
bool is_zefania(std::string_view) { return false; }
Result<void> read(const std::filesystem::path&, module::Module&) { return not_built(); }
}  // namespace zefania

Result<void> osis(std::string_view, module::Module&) { return not_built(); }

namespace unbound {
Result<void> read(const std::filesystem::path&, module::Module&) { return not_built(); }
}  // namespace unbound

}  // namespace import
