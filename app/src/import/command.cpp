#include "import/command.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "import/import.h"
#include "module/writer.h"
#include "text/unicode.h"
#include "uuid/uuid.h"

namespace import {
namespace {

// A new random UUID as 32 lower-case hexadecimal digits.
std::string unique_suffix() {
  std::string id = uuid::random_uuid();
  std::erase(id, '-');
  return id;
}

}  // namespace

Result<Json> import_source(const std::filesystem::path& data_folder,
                           std::string_view path) {
  const std::filesystem::path source(path);
  struct stat status {};
  if (path.empty() || ::stat(source.c_str(), &status) != 0)
    return fail(std::string(source_not_found));

  module::Module module = TRY(import::read(source, std::nullopt, false));
  module.metadata.id += "-" + unique_suffix();
  const auto written = module::write(data_folder / "modules", module);
  if (!written) return fail(Error(written.error()).context(std::string(save_failed)));

  Json warnings = Json::array();
  for (const std::string& warning : module.warnings) warnings.push_back(warning);
  Json answer = Json::object();
  answer["path"] = text::to_valid_utf8(written->native());
  answer["title"] = module.metadata.title;
  answer["warnings"] = std::move(warnings);
  return answer;
}

}  // namespace import
