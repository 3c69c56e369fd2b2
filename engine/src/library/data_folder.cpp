#include "library/data_folder.h"

#include <system_error>

#include "file/durable.h"
#include "module/writer.h"

namespace orvane_engine {

Result<void> initialize(const std::filesystem::path& data_folder) {
  const std::filesystem::path modules = data_folder / "modules";
  for (const std::string_view folder : library::kind_folders) {
    // create_directories makes each missing folder with mode 0777, which the
    // file-creation mask then narrows.
    std::error_code code;
    std::filesystem::create_directories(modules / folder, code);
    if (code) return fail(Error::from_errno(code.value()));
    // Module files a writer was killed while writing stay behind under a
    // temporary name; a start clears them.
    file::remove_stale_temporaries(modules / folder, module::temporary_prefix,
                                   module::stale_temporary_age);
  }
  return {};
}

}  // namespace orvane_engine
