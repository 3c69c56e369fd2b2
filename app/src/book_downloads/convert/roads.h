// The roads of the conversion beside the eBible one, and the steps they
// share (convert.h has the whole picture).
#pragma once

#include <filesystem>
#include <string>

#include "book_downloads/convert/convert.h"
#include "module/module.h"

namespace book_downloads::convert {

// "{source}; {url}; edition {version}; downloaded at Unix time {now};
// sha256={digest}": where an installed book came from.
[[nodiscard]] Result<std::string> provenance_line(const Book& book,
                                                  std::string_view digest);

// The finishing steps: a cancel ("Download cancelled"), the book's own
// metadata over the module's, the verse links when the book has them, the
// catalogue licence before the module's own, and the module written into
// the work folder's `converted`.
[[nodiscard]] Result<std::filesystem::path> finish(const Job& job, module::Module module,
                                                   const std::string& provenance);

// The CrossWire road: the archive unpacked, its configuration checked
// against the catalogue, and the converter program run on it.
[[nodiscard]] Result<std::filesystem::path> crosswire(const Job& job,
                                                      const std::string& provenance);

// The Sefaria edition road: the edition file checked and walked into a
// module.
[[nodiscard]] Result<module::Module> sefaria_module(const Job& job);

// Attaches the verse links saved beside the edition file `download`
// ("….links.json") to the module's entries, and notes them in its source
// and licence.
[[nodiscard]] Result<void> apply_links(module::Module& module, const Book& book,
                                       const std::filesystem::path& download);

}  // namespace book_downloads::convert
