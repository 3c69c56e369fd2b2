// The self-update's state and its small commands.
//
// Updates is the one object through which the self-update works: the
// release policy, how this copy was installed, the preferences of
// updates.json, the private cache folder for downloaded packages, the
// release of the last successful check and the flags of a running
// installation. The shell's set-up creates it first of all and registers
// it for the life of the program.
//
// updates.json, in the application's configuration folder, is one compact
// JSON object {"automatic":false,"last_check":0}: whether automatic checks
// are on, and when the last check (manual or automatic) began, in seconds
// since 1970 (0: never). It is read once, at start (any failure gives those
// defaults), and written whole through a temporary file (mode 0600) under
// the preferences lock; memory changes only after a write succeeded.
//
// Commands:
//   check_update {automatic}  the release, or null (an automatic check that
//                             is off or not due: less than 86,400 seconds
//                             after the last check); on the blocking pool
//   update_info               {current, automatic, kind, release, newer}
//   update_automatic {enabled}
//   update_download_page      opens {origin}/#download with xdg-open
//   cancel_update             asks a running installation to stop
// and install_update and restart_update (download.h, install.h).
//
// Locks: `preferences` and `release` are never held together; `cancel`,
// `busy`, `restart_pending`, `restart_requested` and INSTALLING are atomic
// flags read and set without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/json.h"
#include "locking/locked.h"
#include "updates/policy.h"

namespace updates {

// Set while an update is being installed; the module scan skips its rescans
// meanwhile. Cleared on every way out of the installation.
inline std::atomic<bool> INSTALLING{false};

// How this copy of the program was installed. Only AppImage and Deb copies
// are updated in place; another copy is updated through the download page.
struct InstallKind {
  enum class Type { AppImage, Deb, Other };
  Type type = Type::Other;
  std::filesystem::path image;  // AppImage: the absolute path of the image file

  bool operator==(const InstallKind&) const = default;
};

// The kind key of a release's package: "AppImage", "deb", or none for
// Other.
std::optional<std::string_view> kind_key(const InstallKind& kind);

// What the start-up looks at to tell the install kind.
struct Installation {
  std::optional<std::string> appimage;  // the variable APPIMAGE, when set
  // The running program's path, links resolved; empty when unknown.
  std::filesystem::path executable;
  std::filesystem::path deb_program = "/usr/bin/tavrell-orvane";
  std::filesystem::path dpkg_query = "/usr/bin/dpkg-query";

  // This process: APPIMAGE as given and the executable the system reports.
  static Installation of_process(std::optional<std::string> appimage);
};

// AppImage when `appimage` is set to an absolute path naming an existing
// regular file (links followed) that is not itself a link (else Other);
// without it Deb when the executable is `deb_program` (component by
// component) and `dpkg_query -W -f=${Status} tavrell-orvane`, with empty
// input, exits with status 0 after printing exactly "install ok installed";
// Other in every other case.
InstallKind detect_kind(const Installation& installation);

// Removes, from `folder`, each entry whose name is `prefix`, a positive
// process id (a signed 32-bit decimal number, up to the next "-" or the
// end) and anything, when no process of that id exists. An unreadable
// folder or entry, and every error of a removal, is passed over.
void clean_stale(const std::filesystem::path& folder, std::string_view prefix);

// The prefixes of the temporary files the download and the AppImage
// replacement leave behind when the program dies meanwhile.
inline constexpr std::string_view package_prefix = "package-";
inline constexpr std::string_view replacement_prefix = ".tavrell-orvane-update-";

struct Preferences {
  bool automatic = false;
  std::uint64_t last_check = 0;

  bool operator==(const Preferences&) const = default;
};

// updates.json's text: {"automatic":…,"last_check":…}, compact.
std::string preferences_text(const Preferences& preferences);
// Reads updates.json's text: one object with both keys (others ignored),
// white space after it and nothing else.
[[nodiscard]] Result<Preferences> read_preferences(std::string_view text);

// Seconds since 1970 (negative before).
using Clock = std::function<std::int64_t()>;
std::int64_t system_seconds();

class Updates {
 public:
  struct Start {
    // The application's configuration and cache folders, when the
    // platform gives them.
    std::optional<std::filesystem::path> config_folder;
    std::optional<std::filesystem::path> cache_folder;
    Installation installation;
    Clock clock = system_seconds;
  };

  // Reads updates.json, detects the install kind and removes stale
  // temporary files (of the cache folder, and of the AppImage's folder),
  // when both folders are known; with either unknown, the defaults and the
  // kind Other, and nothing is removed. Never fails.
  static std::shared_ptr<Updates> create(Policy policy, Start start);

  // The state as given, with nothing read, detected or removed: for tests.
  Updates(Policy policy, std::filesystem::path preferences_file,
          std::filesystem::path cache, InstallKind kind, Preferences preferences,
          Clock clock = system_seconds);

  // Writes `preferences` to updates.json. The caller holds the
  // preferences lock.
  [[nodiscard]] Result<void> save(const Preferences& preferences) const;

  // The automatic flag, and its change (written first, then kept): for the
  // preferences bundle and update_automatic.
  [[nodiscard]] Result<bool> automatic();
  [[nodiscard]] Result<void> set_automatic(bool enabled);

  const Policy policy;
  const std::filesystem::path preferences_file;  // empty: no configuration folder
  const std::filesystem::path cache;             // empty: no cache folder
  const InstallKind kind;
  const Clock clock;

  // Set by cancel_update; cleared when an installation starts; looked at by
  // the download and the installation.
  const std::shared_ptr<std::atomic<bool>> cancel =
      std::make_shared<std::atomic<bool>>(false);
  locking::Locked<Preferences> preferences;
  locking::Locked<std::optional<Release>> release;
  std::atomic<bool> busy{false};             // an installation runs
  std::atomic<bool> restart_pending{false};  // a new version is installed
  // restart_update asked for the new program once the program has closed.
  std::atomic<bool> restart_requested{false};
};

// The commands (see the top of this file). Every failure is one sentence.
[[nodiscard]] Result<Json> check_update(Updates& updates, bool automatic);
[[nodiscard]] Result<Json> update_info(Updates& updates);
[[nodiscard]] Result<Json> update_automatic(Updates& updates, bool enabled);
[[nodiscard]] Result<Json> update_download_page(const Updates& updates);
Json cancel_update(Updates& updates);

// The program that opens the download page.
inline constexpr std::string_view browser_opener = "/usr/bin/xdg-open";

}  // namespace updates
