/*
 * Keeps the self-update's state and answers its small commands. Updates::create reads the saved
 * preferences, works out how the program was installed and clears the leftovers of ended
 * processes; the commands then work on the object it returns. A check records its time under the
 * preferences lock, asks the policy with no lock held, and puts the release where update_info
 * finds it. Changes to the preferences go through save, which must succeed before memory follows.
 */
#include "updates/updates.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>

#include "file/descriptor.h"
#include "file/durable.h"
#include "json/record.h"
#include "json/strict.h"
#include "platform/programs.h"
#include "text/unicode.h"
#include "updates/messages.h"
#include "updates/process.h"
#include "updates/removal.h"
#include "updates/version.h"

namespace updates {
namespace {

// updates.json is a few dozen bytes; anything much larger is not ours.
constexpr std::size_t preferences_cap = 65'536;
// dpkg-query's answer for an installed package.
constexpr std::string_view installed_status = "install ok installed";
constexpr std::int64_t day = 86'400;

// These keys must stay those that preferences_text writes: a file that does not fit is refused
// whole at the next start, and the defaults take its place.
constexpr json::Field<Preferences> preferences_fields[] = {
    {"automatic", json::into<&Preferences::automatic>},
    {"last_check", json::into<&Preferences::last_check>},
};
constexpr json::RecordForm preferences_form{.type = "struct Preferences",
                                            .fields = preferences_fields,
                                            .array = json::Array::Refused};

// The whole file, at most `cap` bytes; none when it cannot be read or is
// larger.
std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t cap) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const file::Descriptor owned(fd);
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before a byte has come; giving up here would lose the saved
    // preferences for this run.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    // Looked at after the append, so the text can pass the cap by at most one buffer: 65,536 +
    // 4,096 bytes for updates.json.
    if (text.size() > cap) return std::nullopt;
  }
}

// lstat looks at the entry itself, not at what it points to. A path that cannot be examined counts
// as no link, so detect_kind asks names_regular_file first.
bool is_link(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool names_regular_file(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The process id a stale file's name holds after the prefix: up to the
// next "-" or the end, as a signed 32-bit decimal number.
std::optional<std::int32_t> process_of(std::string_view rest) {
  // "4711-a1b2c3.deb" gives "4711"; without a dash, find answers npos and substr takes the whole
  // rest.
  const std::size_t dash = rest.find('-');
  std::string_view number = rest.substr(0, dash);
  // from_chars reads a minus sign but no plus. "+-5" therefore gives -5, which clean_stale then
  // passes over.
  if (number.starts_with('+')) number.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value);
  // The number must fill the whole text: "12x" stops early and is refused, and 99999999999 is out
  // of range for 32 bits.
  if (error != std::errc() || end != number.data() + number.size() || number.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::string_view> kind_key(const InstallKind& kind) {
  switch (kind.type) {
    case InstallKind::Type::AppImage:
      return appimage_kind;
    case InstallKind::Type::Deb:
      return deb_kind;
    case InstallKind::Type::Other:
      return std::nullopt;
  }
  // Reached only by a value outside the enum. With no default in the switch, a compiler can warn
  // when a new kind is left out.
  return std::nullopt;
}

Installation Installation::of_process(std::optional<std::string> appimage) {
  Installation answer;
  answer.appimage = std::move(appimage);
  std::error_code error;
  answer.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // An empty path makes detect_kind answer Other when APPIMAGE is not set either.
  if (error) answer.executable.clear();
  return answer;
}

InstallKind detect_kind(const Installation& installation) {
  if (installation.appimage) {
    const std::filesystem::path image(*installation.appimage);
    // create later clears leftovers in the image's parent folder, so a relative path, whose
    // meaning depends on the working directory, is turned away.
    if (image.is_absolute() && names_regular_file(image) && !is_link(image)) {
      return InstallKind{InstallKind::Type::AppImage, image};
    }
    // A set but unfit APPIMAGE decides the matter: the Debian question below is not asked.
    return {};
  }
  // Compared first, so that dpkg-query is started only for a program at the package's own path.
  if (installation.executable.empty() ||
      installation.executable != installation.deb_program) {
    return {};
  }
  // The limit is 21 bytes, one more than the expected 20, so that longer output, such as the
  // status with a line break, shows as different instead of being cut to a match.
  const auto answer = capture_output(installation.dpkg_query.string(),
                                     {"-W", "-f=${Status}", "tavrell-orvane"},
                                     installed_status.size() + 1);
  if (!answer || !answer->exited || answer->code != 0 ||
      answer->output != installed_status) {
    return {};
  }
  return InstallKind{InstallKind::Type::Deb, {}};
}

void clean_stale(const std::filesystem::path& folder, std::string_view prefix) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  struct Close {
    DIR* listing;
    ~Close() { ::closedir(listing); }
  } close{listing};
  while (true) {
    // readdir answers null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno == EINTR) continue;
      return;
    }
    const std::string name = text::to_valid_utf8(entry->d_name);
    if (!name.starts_with(prefix)) continue;
    const auto process = process_of(std::string_view(name).substr(prefix.size()));
    // To kill, 0 and negative ids mean process groups, not one process, so they must not reach it.
    if (!process || *process <= 0) continue;
    // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH says it is gone;
    // EPERM, for one, means that it runs under another user, and its file stays.
    if (::kill(*process, 0) == 0 || errno != ESRCH) continue;
    // Removed by the name as listed (the bytes, not their repair).
    (void)::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
}

// Doubled braces print as single ones, and fmt writes a bool as true or false, which is JSON
// already: {true, 17} gives {"automatic":true,"last_check":17}.
std::string preferences_text(const Preferences& preferences) {
  return fmt::format(R"({{"automatic":{},"last_check":{}}})", preferences.automatic,
                     preferences.last_check);
}

Result<Preferences> read_preferences(std::string_view text) {
  const Json document = TRY(json::parse_strict(text));
  return json::read_record<preferences_form>(document);
}

std::int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::shared_ptr<Updates> Updates::create(Policy policy, Start start) {
  const bool complete = start.config_folder && start.cache_folder;
  std::filesystem::path preferences_file;
  std::filesystem::path cache;
  if (start.config_folder) preferences_file = *start.config_folder / "updates.json";
  if (start.cache_folder) cache = *start.cache_folder / "updates";

  Preferences preferences;
  if (complete) {
    // The preferences are replaced only by a record read in full, so a failure at either step
    // leaves both defaults standing.
    if (const auto text = read_small_file(preferences_file, preferences_cap)) {
      if (auto read = read_preferences(*text)) preferences = *read;
    }
  }
  const InstallKind kind = complete ? detect_kind(start.installation) : InstallKind{};
  auto updates = std::make_shared<Updates>(std::move(policy), std::move(preferences_file),
                                           std::move(cache), kind, preferences,
                                           std::move(start.clock));
  if (complete) {
    // The local cache path was moved into the object above, so it is read from there; kind was
    // copied and can still be used.
    clean_stale(updates->cache, package_prefix);
    if (kind.type == InstallKind::Type::AppImage) {
      clean_stale(kind.image.parent_path(), replacement_prefix);
    }
  }
  return updates;
}

Updates::Updates(Policy policy, std::filesystem::path preferences_file,
                 std::filesystem::path cache, InstallKind kind, Preferences preferences,
                 Clock clock)
    : policy(std::move(policy)),
      preferences_file(std::move(preferences_file)),
      cache(std::move(cache)),
      kind(std::move(kind)),
      clock(std::move(clock)),
      preferences(preferences) {}

// Writes a temporary file in the same folder and renames it over updates.json, so that a reader
// meets the old text or the new one, never a part.
Result<void> Updates::save(const Preferences& values) const {
  if (preferences_file.empty() || !preferences_file.has_parent_path()) {
    return refuse(invalid_information);
  }
  const std::filesystem::path folder = preferences_file.parent_path();
  if (!file::create_folders(folder)) return refuse(cannot_save_settings);
  auto created = file::create_exclusive(folder, ".tmp", {}, 0600);
  if (!created) return refuse(cannot_save_settings);
  const file::Descriptor fd(created->fd);
  // The temporary file goes again unless it became updates.json.
  RemovedUnlessKept remove(created->path);
  if (!file::write_all(fd.get(), preferences_text(values))) {
    return refuse(cannot_save_settings);
  }
  // Flushed before the rename; otherwise a power cut could leave the name in place with its text
  // missing.
  if (::fsync(fd.get()) != 0) return refuse(cannot_save_settings);
  if (!file::rename_over(created->path, preferences_file)) {
    return refuse(cannot_save_settings);
  }
  remove.keep();
  // The name is in place; a folder that cannot be flushed loses at worst
  // this change in a power cut.
  (void)file::sync_folder(folder);
  return {};
}

Result<bool> Updates::automatic() {
  const auto held = preferences.lock();
  if (!held) return refuse(invalid_information);
  return (*held)->automatic;
}

Result<void> Updates::set_automatic(bool enabled) {
  auto held = preferences.lock();
  if (!held) return refuse(invalid_information);
  // A copy takes the change, so a failed save leaves memory as it was. The lock stays held across
  // the write, or a check at the same moment could have its last_check overwritten.
  Preferences changed = **held;
  changed.automatic = enabled;
  TRY(save(changed));
  (*held)->automatic = enabled;
  return {};
}

Result<Json> check_update(Updates& updates, bool automatic) {
  try {
    {
      auto held = updates.preferences.lock();
      if (!held) return refuse(invalid_information);
      const std::int64_t now = updates.clock();
      if (now < 0) return refuse(invalid_information);
      const auto seconds = static_cast<std::uint64_t>(now);
      Preferences& current = **held;
      if (automatic) {
        if (!current.automatic) return Json();
        // A last check ahead of the clock counts as 0 seconds ago; the plain unsigned subtraction
        // would wrap to a huge number and make the check due.
        const std::uint64_t since =
            current.last_check > seconds ? 0 : seconds - current.last_check;
        if (since < static_cast<std::uint64_t>(day)) return Json();
      }
      Preferences changed = current;
      // Recorded before the server is asked, so a failed check counts too, and a second automatic
      // check waiting for the lock finds this one and answers null.
      changed.last_check = seconds;
      TRY(updates.save(changed));
      current.last_check = seconds;
    }
    // No lock is held while the policy works, so update_info and the automatic flag stay
    // available. A failure returns here and leaves the earlier release in place.
    Release release = TRY(updates.policy.check());
    {
      auto held = updates.release.lock();
      if (!held) return refuse(invalid_information);
      **held = release;
    }
    return to_json(release);
  } catch (...) {
    // Exceptions from the steps before the server end in this same answer.
    return refuse(cannot_reach);
  }
}

Result<Json> update_info(Updates& updates) {
  std::optional<Release> release;
  {
    // Copied in a block of its own, so that this lock is released before automatic() takes the
    // preferences lock.
    const auto held = updates.release.lock();
    if (!held) return refuse(invalid_information);
    release = **held;
  }
  const bool automatic = TRY(updates.automatic());
  bool is_newer = false;
  if (release && !release->missing_for_this_system) {
    // A comparison that gives no answer counts as not newer.
    is_newer = newer(release->version, current_version).value_or(false);
  }
  Json answer = Json::object();
  answer["current"] = current_version;
  answer["automatic"] = automatic;
  const auto key = kind_key(updates.kind);
  answer["kind"] = key ? Json(*key) : Json();
  answer["release"] = release ? to_json(*release) : Json();
  answer["newer"] = is_newer;
  return answer;
}

Result<Json> update_automatic(Updates& updates, bool enabled) {
  TRY(updates.set_automatic(enabled));
  return Json();
}

Result<Json> update_download_page(const Updates& updates) {
  if (!platform::start_detached(std::string(browser_opener),
                                {updates.policy.download_page()})) {
    return refuse(cannot_open_browser);
  }
  return Json();
}

// Raises the flag and returns without waiting for an installation to stop.
Json cancel_update(Updates& updates) {
  (void)updates.cancel->exchange(true);
  return Json();
}

}  // namespace updates
