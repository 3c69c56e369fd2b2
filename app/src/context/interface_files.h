// The interface's files (the page, its scripts and style sheets, the logo and
// the fonts), stored brotli-compressed inside the program when it is built,
// each under its path.
//
// The table is made by the build from the interface's build output and never
// changes while the program runs; every function here is safe from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace context {

// One stored file.
struct StoredFile {
  std::string_view path;                 // begins with "/", e.g. "/index.html"
  std::span<const std::uint8_t> stored;  // one brotli stream
  std::uint64_t size = 0;                // bytes once decompressed
};

// Every stored file, in byte order of their paths.
std::span<const StoredFile> stored_files();

// The decompressed bytes of the file stored under `path`, or nothing when no
// file is stored there. The path is matched exactly, byte for byte; a query
// ("?pane=notes") or a fragment after it takes no part in the lookup.
std::optional<std::string> get(std::string_view path);

// The bridge script that the shell injects into every page (built with the
// interface, stored uncompressed).
std::string_view bridge_script();

// The content type a file is served with, from its extension:
// "text/html; charset=utf-8" for .html, and so on; "application/octet-stream"
// for an extension not listed.
std::string_view content_type(std::string_view path);

}  // namespace context
