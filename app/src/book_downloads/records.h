// The records every part of the book downloads shares: a catalogue entry
// (Book) with its JSON form, the state of the running book operation
// (Progress) that the interface polls, and the cancel flag.
//
// Books are plain values, copied whole wherever they are taken out of the
// commands' cache. Progress lives behind a lock that the running work and
// the polling command share; the cancel flag is read and written without a
// lock (relaxed order: it only has to be seen eventually).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/json.h"
#include "locking/locked.h"

namespace book_downloads {

// The sources' names, as the "list" action takes them and Book::source
// holds them.
inline constexpr std::string_view orvane_library_source = "Tavrell Orvane library";
inline constexpr std::string_view ebible_source = "eBible";
inline constexpr std::string_view crosswire_source = "CrossWire";
inline constexpr std::string_view sefaria_source = "Sefaria";

// One book a catalogue offers. Its JSON form has exactly these seventeen
// keys, in this order.
struct Book {
  std::string id;         // the key of the commands' cache and the installed module's id
  std::string name;       // the title shown to the user
  std::string language;   // as the source gives it
  std::string direction;  // "ltr" or "rtl"
  std::string kind;       // a module kind, or a source's category label
  std::string source;     // one of the four source names above
  std::string licence;    // the terms shown and carried into the module
  std::string url;        // the download's HTTPS address; empty for a heading
  std::optional<std::uint64_t> size;  // the download's size in bytes, when known
  std::string size_note;              // what the size rests on
  std::optional<std::string>
      checksum;           // the download's SHA-256 (hexadecimal), when given
  std::string source_id;  // the book's identity in its source
  std::string version;    // the source's version text; may be empty
  std::optional<std::string> links_url;  // a verse-links request, when there is one
  std::string checksums_url;  // the checksum list that names the download, or empty
  std::string file;   // the download's path in the program's own library, or empty
  std::string notes;  // notes for the user from the program's own library, or empty

  bool operator==(const Book&) const = default;
};

// A book as the commands answer it: "size" a number or null, "checksum" and
// "links_url" strings or null, every other value a string.
Json to_json(const Book& book);
// Books as a JSON array, in their order.
Json to_json(std::span<const Book> books);

// The state of the running book operation, or the outcome of the last one.
struct Progress {
  bool busy = false;                   // an operation is running
  std::uint64_t received = 0;          // bytes of the current download read so far
  std::optional<std::uint64_t> total;  // the length the source announced for it
  std::string message;                 // the stage, or the last outcome, for the user
};

// {"busy", "received", "total" (a number or null), "message"}.
Json to_json(const Progress& progress);

using SharedProgress = locking::Locked<Progress>;

// Set by any thread to ask the running operation to stop; cleared when an
// operation starts.
using CancelFlag = std::atomic<bool>;

// The answer of any step that finds the cancel flag set.
inline constexpr std::string_view download_cancelled = "Download cancelled";

// Whether the flag is set (relaxed order).
inline bool cancelled(const CancelFlag& flag) {
  return flag.load(std::memory_order_relaxed);
}

// "Download cancelled" when the flag is set, else nothing.
[[nodiscard]] Result<void> check_cancel(const CancelFlag& flag);

// Replaces the progress message under the progress lock; fails only when
// the lock is poisoned.
[[nodiscard]] Result<void> set_message(SharedProgress& progress, std::string message);

}  // namespace book_downloads
