// The reader child's tests: the program calls dispatch first, as the
// desktop program does, so that the readings these tests start (the running
// program started again with --document-reader) are done by the real child.
#include <gtest/gtest.h>

#include "document_reader/dispatch.h"

// Fontconfig, which poppler and Cairo's text ask for fonts, keeps a few
// patterns of its caches for the life of the process; under
// LeakSanitizer those would fail every test that draws a page.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  document_reader::dispatch(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
