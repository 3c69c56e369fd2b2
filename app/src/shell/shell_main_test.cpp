// The shell tests' own program: the application's set-up starts the
// document scan thread, which reads documents (the built-in ones too) in
// children that are this program started again, so it calls dispatch
// first, as the desktop program does.
#include <gtest/gtest.h>

#include "document_reader/dispatch.h"

int main(int argc, char** argv) {
  document_reader::dispatch(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
