/*
 * Both functions fail at once with a fixed sentence, reading no argument and leaving the given
 * module unchanged.
 */
#include "book_downloads/convert/roads.h"

namespace book_downloads::convert {

Result<module::Module> sefaria_module(const Job&) {
  return fail("Books from Sefaria cannot be converted by this version yet");
}

Result<void> apply_links(module::Module&, const Book&, const std::filesystem::path&) {
  return fail("Verse links cannot be applied by this version yet");
}

}  // namespace book_downloads::convert
