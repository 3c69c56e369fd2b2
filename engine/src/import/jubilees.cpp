// The book of Jubilees read from the topics of an e-Sword topics file.
#include "import/esword_internal.h"

namespace import {

Result<void> jubilees(module::Module&, const std::vector<Topic>&) {
  return fail("Reading Jubilees topics as a Bible is not available yet");
}

}  // namespace import
