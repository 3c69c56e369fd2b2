/*
 * Ends the process in one of two modes or leaves it to the caller, depending on the first
 * argument. The index mode opens the stored index, swaps in the given folder, scans and serialises
 * the list; any failed step stops the chain, and its error reaches standard error. Output goes
 * straight to a file descriptor before the process ends.
 */
#include "document_reader/dispatch.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "document_reader/child.h"
#include "documents/index.h"
#include "documents/reader.h"
#include "file/descriptor.h"
#include "json/writing.h"

namespace document_reader {
namespace {

// A failed write is ignored, so the exit status alone still tells success from failure. std::_Exit
// skips exit handlers and static destructors.
[[noreturn]] void finish(int fd, const std::string& text, int status) {
  (void)file::write_all(fd, text);
  std::_Exit(status);
}

}  // namespace

Result<std::string> library_index(int argc, char** argv) {
  if (argc != 4) return fail(std::string(index_usage));
  auto index = TRY(documents::Index::open(argv[2]));
  documents::Options options = TRY(index.options());
  // Only the folders are replaced in the options just read, so single files and the paused flag
  // survive.
  options.folders = {argv[3]};
  TRY(index.configure(std::move(options), /*rebuild=*/false));
  TRY(index.scan());
  Json list = Json::array();
  for (const documents::Document& document : TRY(index.list())) {
    list.push_back(documents::to_json(document));
  }
  return json::write_compact(list);
}

void dispatch(int argc, char** argv) {
  if (argc < 2) return;
  const std::string_view first = argv[1];
  if (first == index_switch) {
    const auto listed = library_index(argc, argv);
    if (!listed) finish(STDERR_FILENO, listed.error().text() + "\n", 1);
    finish(STDOUT_FILENO, *listed, 0);
  }
  if (first == documents::reader_switch) {
    const auto done = run_child();
    if (!done) finish(STDERR_FILENO, "Could not read: " + done.error().text() + "\n", 1);
    std::_Exit(0);
  }
}

}  // namespace document_reader
