#include "preferences/settings_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "assistant/store.h"
#include "documents/options.h"
#include "file/descriptor.h"
#include "file/durable.h"
#include "file/read.h"
#include "preferences/bundle.h"
#include "preferences/folders.h"
#include "settings/downloads.h"
#include "settings/file.h"
#include "text/unicode.h"

namespace preferences {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view books_changed = "books-changed";

std::string at_path(const Error& error, const fs::path& path) {
  return fmt::format("{} at path \"{}\"", error.text(),
                     text::to_valid_utf8(path.native()));
}

Result<Json> settings_answer(const settings::Settings& settings) {
  Json answer = Json::object();
  answer["settings"] = TRY(settings::to_json(settings));
  return answer;
}

// Writes `bytes` to `path` through a new ".tmp" file beside it, flushed and
// renamed over it. On failure the temporary file is gone and `path` is as
// it was.
Result<void> replace_file(const fs::path& path, std::string_view bytes) {
  // A file-system root ("/") names no file inside a folder.
  const fs::path folder = path.parent_path();
  if (folder.empty() || path.relative_path().empty())
    return fail(std::string(choose_a_folder));
  auto temporary = file::TemporaryFile::create(folder, ".tmp");
  if (!temporary) return fail(at_path(temporary.error(), folder));
  {
    const int fd = ::open(temporary->path().c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail(at_path(Error::from_errno(errno), temporary->path()));
    const file::Descriptor owner(fd);
    if (auto written = file::write_all(fd, bytes); !written) {
      return fail(at_path(written.error(), temporary->path()));
    }
    if (::fsync(fd) != 0) return fail(Error::from_errno(errno).text());
  }
  if (auto renamed = file::rename_over(temporary->path(), path); !renamed) {
    return fail(
        fmt::format("failed to persist temporary file: {}", renamed.error().text()));
  }
  temporary->keep();
  (void)file::sync_folder(folder);
  return {};
}

Result<Json> export_bundle(const SettingsServices& services, platform::FileDialog dialog,
                           settings::Settings copy) {
  dialog.kind = platform::FileDialogKind::Save;
  dialog.file_name = std::string(export_name);
  const auto chosen =
      TRY(platform::wait_for_file_dialog(services.platform, std::move(dialog)));
  if (chosen.empty()) return Json();
  const fs::path& path = chosen.front();
  const Stores stores{services.data_folder, services.personal, services.assistant,
                      services.updates};
  const Bundle bundle = TRY(snapshot(stores, std::move(copy)));
  const std::string bytes = TRY(write_bundle(bundle));
  TRY(replace_file(path, bytes));
  Json answer = Json::object();
  answer["path"] = TRY(path_text(path));
  return answer;
}

// The bytes of the chosen file, at most import_limit of them.
Result<std::string> read_import(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return fail(Error::from_errno(error.value()).text());
  if (size > import_limit) return fail(std::string(too_large));
  // The file may grow after its size was read: the reader stops one byte
  // past the limit.
  auto bytes = file::read_regular(path, import_limit, too_large);
  if (!bytes) {
    if (bytes.error().text() == too_large) return fail(std::string(too_large));
    return fail(std::string(unreadable));
  }
  if (!*bytes) return fail(std::string(unreadable));
  return std::move(**bytes);
}

// The assistant's busy lock, tried without waiting: a running question
// refuses at once with assistant_running.
Result<assistant::Assistant::BusyGuard> try_busy(assistant::Assistant& assistant) {
  auto busy = assistant.busy.try_lock();
  if (!busy) return fail(std::string(assistant::settings_unavailable));
  if (!*busy) return fail(std::string(assistant_running));
  return std::move(**busy);
}

Result<Json> apply_bundle(const SettingsServices& services, Bundle bundle) {
  if (auto valid = bundle.library.validate(services.data_folder); !valid) {
    return fail(fmt::format("{}. Nothing was changed.", valid.error().outermost()));
  }
  if (!services.store.writable) return fail(std::string(settings_cannot_be_saved));
  TRY(writable_folder(bundle.notes_backup));
  TRY(writable_folder(settings::downloads_folder(bundle.settings)));
  for (const fs::path& folder : bundle.settings.extra_folders) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
      return fail(std::string(module_folder_unavailable));
  }

  auto shared = TRY(services.store.current.lock());
  // The assistant's busy lock is tried, not waited for: a question may run
  // for minutes, and every window's next use of the settings would wait
  // behind this lock meanwhile. Once had, it is held to the answer.
  const auto busy = TRY(try_busy(services.assistant));
  const Stores stores{services.data_folder, services.personal, services.assistant,
                      services.updates, &busy};

  const Bundle previous = TRY(snapshot(stores, shared->settings));
  Result<void> applied = apply_auxiliary(stores, bundle);
  if (applied) applied = settings::save(services.store.settings_path, bundle.settings);
  if (!applied) {
    const std::string first = applied.error().outermost();
    if (auto restored = apply_auxiliary(stores, previous); !restored) {
      return fail(fmt::format("Could not restore settings: {}. Recovery also failed: {}",
                              first, restored.error().outermost()));
    }
    return fail(fmt::format("Could not restore settings: {}. Previous settings restored.",
                            first));
  }

  auto library = TRY(services.modules.library.lock());
  // Changes another command left waiting are older than these, which
  // replace them.
  if (auto pending = services.modules.pending.lock()) **pending = {};
  library->set_roots(module_roots(services.data_folder, bundle.settings));
  library->set_hidden(bundle.settings.hidden_books);
  shared->settings = bundle.settings;
  (void)services.platform.emit(std::nullopt, books_changed, Json());
  return settings_answer(bundle.settings);
}

Result<Json> import_bundle(const SettingsServices& services,
                           platform::FileDialog dialog) {
  dialog.kind = platform::FileDialogKind::OpenFile;
  const auto chosen =
      TRY(platform::wait_for_file_dialog(services.platform, std::move(dialog)));
  if (chosen.empty()) return Json();
  const std::string bytes = TRY(read_import(chosen.front()));
  Bundle bundle = TRY(decode(bytes));
  return apply_bundle(services, std::move(bundle));
}

Result<Json> reset(const SettingsServices& services) {
  Bundle bundle;
  {
    // Only the snapshot's failures matter here; its assistant part must
    // not wait for a running question either.
    const auto busy = TRY(try_busy(services.assistant));
    const Stores stores{services.data_folder, services.personal, services.assistant,
                        services.updates, &busy};
    bundle = TRY(snapshot(stores, settings::Settings{}));
  }
  bundle.library = documents::Options{};
  bundle.hidden_documents.clear();
  {
    // The notes store's own default, beside its database: the folder that
    // holds the backups made before any folder was chosen.
    auto notes = TRY(services.personal.notes.lock());
    bundle.notes_backup = notes->path().parent_path() / "backups";
  }
  bundle.assistant = Json::object();
  bundle.automatic_updates = false;
  return apply_bundle(services, std::move(bundle));
}

}  // namespace

std::vector<fs::path> module_roots(const fs::path& data_folder,
                                   const settings::Settings& settings) {
  std::vector<fs::path> roots{data_folder / "modules"};
  roots.insert(roots.end(), settings.extra_folders.begin(), settings.extra_folders.end());
  return roots;
}

Result<Json> settings_file(const SettingsServices& services, std::string_view action) {
  settings::Settings copy;
  {
    const auto shared = TRY(services.store.current.lock());
    copy = shared->settings;
  }
  const fs::path downloads = settings::downloads_folder(copy);
  if (action != "reset") TRY(writable_folder(downloads));
  platform::FileDialog dialog;
  dialog.folder = downloads;
  dialog.filters.push_back({std::string(bundle_filter), {"json"}});
  if (action == "reset") return reset(services);
  if (action == "export")
    return export_bundle(services, std::move(dialog), std::move(copy));
  if (action == "import") return import_bundle(services, std::move(dialog));
  return fail(std::string(unknown_settings_action));
}

}  // namespace preferences
