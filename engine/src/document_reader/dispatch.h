// The documents library's two modes of the program, chosen by the first
// argument after the program's name, matched exactly:
//   --library-index <data-folder> <source-folder>
//       the command-line indexer (library_index), tested first;
//   --document-reader
//       the reader child (document_reader/child.h); further arguments are
//       ignored.
// The program's start-up calls dispatch before anything else; so do test
// programs whose code starts reader children (the child is the running
// program started again).
#pragma once

#include <string>

#include "error/error.h"

namespace document_reader {

inline constexpr std::string_view index_switch = "--library-index";
inline constexpr std::string_view index_usage =
    "Usage: --library-index <data-folder> <source-folder>";

// Runs the mode the arguments name and ends the process: the indexer's
// document list on standard output and status 0, or its error's chain and a
// line feed on standard error and status 1; the reader child's answer and
// status 0, or "Could not read: ", its error's chain and a line feed on
// standard error and status 1. Returns only when neither switch is given.
void dispatch(int argc, char** argv);

// The command-line indexer: makes `source` the only library folder of the
// documents index in `data` (the other options as stored), runs one scan
// pass and answers the document list as a compact JSON array of
// {"path","status","pages"}. `arguments` are the whole command line; other
// than four of them fail with index_usage.
[[nodiscard]] Result<std::string> library_index(int argc, char** argv);

}  // namespace document_reader
