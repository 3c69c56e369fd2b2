// Reading one document in a child process: the running program started
// again (/proc/self/exe) with the switch --document-reader, one JSON request
// on its standard input, one JSON value back on its standard output. A
// document whose reading crashes, hangs or runs into the child's limits
// ends only the child.
//
// The request, one compact JSON object with its keys in byte order:
//   cache    the page cache, document-cache in the data folder
//   image    1-based page of a PDF to answer as a picture; 0 for none
//   options  the library options (documents/options.h)
//   path     the document; the empty text asks for the installed
//            text-recognition languages
//   scratch  the scratch folder of this reading
// The answer is an array of pages ({"machine_read","number","text"}), a
// "data:image/png;base64,…" string, or an array of language names. On
// failure the child writes "Could not read: " and its error's chain on a
// line of standard error and exits with status 1.
//
// Each reading has a scratch folder of its own in document-work of the data
// folder, named reader-{pid}-{six letters or digits}; the child's standard
// output and error go to two unnamed files in it, and the child touches
// `progress` there after each finished PDF page. The folder goes when the
// reading ends, whatever the outcome; one left by a process that died is
// removed by the next reading of any process once no process has its id.
//
// Thread safety: reader may run on several threads at once; each call has
// its own scratch folder, files and child. It blocks the calling thread
// until the child has ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "documents/options.h"
#include "error/error.h"
#include "json/json.h"

namespace documents {

inline constexpr std::string_view reader_switch = "--document-reader";

// The sentences of reader's own failures.
inline constexpr std::string_view reader_not_started =
    "Could not start the bundled document reader";
inline constexpr std::string_view reader_input_unavailable =
    "Document reader input unavailable";
inline constexpr std::string_view reader_stalled =
    "Document reader made no progress for three minutes";
inline constexpr std::string_view reader_output_too_large =
    "Extracted document exceeds the reading limit";
inline constexpr std::string_view data_folder_not_text =
    "The data folder's path is not valid UTF-8 text";

// Largest output the parent reads: the child cannot write a larger file.
inline constexpr std::uint64_t max_reader_output = 64ull << 20;

// How the parent watches its child.
struct ReaderLimits {
  // How often the child is looked at.
  std::chrono::milliseconds poll{20};
  // The child is killed when its progress file has not changed for longer
  // than this since the start or its last change.
  std::chrono::milliseconds stall{std::chrono::seconds(180)};
};

// Reads the document at `path` (the empty text: the languages list) with
// `options`, in the data folder `data`, `image` 0 or a PDF page to render.
// Answers the child's JSON value, whatever its shape. Fails with the
// system's error (folders, files), reader_not_started over the system's
// error, the request's write error, reader_stalled, "Reader failed ({exit
// status}): {the child's error line}", reader_output_too_large or the JSON
// parse error of the output.
[[nodiscard]] Result<Json> reader(std::string_view path, const Options& options,
                                  const std::filesystem::path& data, std::uint32_t image,
                                  const ReaderLimits& limits = {});

}  // namespace documents
