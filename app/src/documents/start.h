// The documents library's step of the application set-up, and the document
// scan thread it starts.
//
// The thread waits 2 seconds, opens an index connection of its own for its
// whole life (when that fails it ends, and the status stays empty), then
// runs one pass over the library (documents::Index::scan) after another, 5
// seconds apart. Around each pass it sets the status text: "Checking
// library folders…" while it runs, then "Library checked", or "Could not
// index library: " and the failure's chain. A poisoned status lock skips
// that update. A stop request ends the waits at once and the pass at its
// next document.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "documents/documents.h"
#include "error/error.h"

namespace documents {

inline constexpr std::string_view status_checking = "Checking library folders…";
inline constexpr std::string_view status_checked = "Library checked";
inline constexpr std::string_view status_failed = "Could not index library: ";

// The thread's pauses: before its first pass and between passes.
struct ScanTiming {
  std::chrono::milliseconds first{std::chrono::seconds(2)};
  std::chrono::milliseconds between{std::chrono::seconds(5)};
};

// What start gives the application: the shared state to register and the
// scan thread, which the application stops and joins when it goes.
struct Started {
  std::shared_ptr<Documents> state;
  std::jthread scan;
};

// Opens the documents index in `data_folder` (creating it), takes the
// resource folder from `resource_folder`, installs the built-in documents of
// its built-in-books/documents, closes the index, makes the Documents state
// with an empty status and starts the scan thread. Fails with the first
// step's error; a thread that cannot be started fails with "failed to spawn
// thread".
[[nodiscard]] Result<Started> start(
    const std::filesystem::path& data_folder,
    const std::function<Result<std::filesystem::path>()>& resource_folder,
    ScanTiming timing = {});

}  // namespace documents
