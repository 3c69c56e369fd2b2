#include "shell/application.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <system_error>

#include "assistant/state.h"
#include "book_downloads/downloads.h"
#include "context/context.h"
#include "documents/start.h"
#include "error/report.h"
#include "file/durable.h"
#include "file/read.h"
#include "library/data_folder.h"
#include "platform/spelling.h"
#include "platform_paths/user_folders.h"
#include "search/commands.h"
#include "settings/file.h"
#include "shell/closing.h"
#include "shell/commands.h"
#include "shell/geometry.h"
#include "shell/threads.h"
#include "updates/install.h"
#include "updates/updates.h"

namespace shell {
namespace {

constexpr std::string_view program_folder = "tavrell-orvane";
constexpr const char* data_folder_variable = "ORVANE_DATA_DIR";
constexpr std::string_view main_label = "main";

// The data folder: ORVANE_DATA_DIR when it is set and not empty, made
// absolute against the working folder (so that a later change of folder
// cannot move it); else the program's folder in the user's data folder,
// which must be known in either case.
Result<std::filesystem::path> data_folder(const Environment& environment) {
  const auto data_home = platform_paths::data_home();
  if (!data_home) return fail("Could not find the user's data folder");
  const auto variable = environment(data_folder_variable);
  if (!variable || variable->empty()) return *data_home / program_folder;
  std::error_code error;
  auto absolute = std::filesystem::absolute(*variable, error);
  if (error) {
    return fail(Error::from_errno(error.value())
                    .context("Could not find the folder ORVANE_DATA_DIR names"));
  }
  return absolute;
}

// The self-update's state: updates.json in the program's configuration
// folder (beside settings.json), its package cache in the program's cache
// folder; either left out when the user's folder is unknown.
std::shared_ptr<updates::Updates> make_updates(const Environment& environment,
                                               const http::Endpoints& endpoints,
                                               std::string key) {
  updates::Updates::Start start;
  if (const auto config_home = platform_paths::config_home()) {
    start.config_folder = *config_home / program_folder;
  }
  if (const auto cache_home = platform_paths::cache_home()) {
    start.cache_folder = *cache_home / context::identifier;
  }
  start.installation = updates::Installation::of_process(environment("APPIMAGE"));
  return updates::Updates::create(updates::Policy(endpoints, std::move(key)),
                                  std::move(start));
}

Result<std::filesystem::path> settings_file() {
  const auto config_home = platform_paths::config_home();
  if (!config_home) return fail("Could not find the user's configuration folder");
  return *config_home / program_folder / "settings.json";
}

// The private folder of the study assistant: created when missing, and
// made private again at every start in case its mode was widened.
Result<void> make_private_folder(const std::filesystem::path& folder) {
  TRY(file::create_folders(folder));
  if (::chmod(folder.c_str(), 0700) != 0) return fail(Error::from_errno(errno));
  return {};
}

// The settings file's text as it is on disk, or none; read as the settings
// load reads it (a regular file of bounded size only).
std::optional<std::string> read_file(const std::filesystem::path& path) {
  auto text = file::read_regular(path, settings::max_settings_bytes,
                                 settings::settings_too_large);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

Environment process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

std::vector<Command> Application::Options::default_commands() { return command_table(); }

platform::WindowOptions Application::Options::default_main_window() {
  return context::main_window();
}

Application::Application(platform::Platform& platform, Options options)
    : platform_(platform),
      environment_(std::move(options.environment)),
      main_window_(std::move(options.main_window)),
      resource_folder_(std::move(options.resource_folder)),
      endpoints_(std::move(options.endpoints)),
      updates_key_(std::move(options.updates_key)),
      dispatcher_(*this, std::move(options.commands)) {
  states_.manage(std::make_shared<state::Started>(
      state::Started{options.started.value_or(state::Clock::now())}));
  // The note editor's dictionaries load on a thread of their own from now
  // on: the first check, once a note is open, finds them ready.
  states_.manage(platform::Speller::for_user(options.spell_checking));
  platform_.set_ipc_handler([this](platform::Call& call) { return dispatcher_(call); });
  // From now on no window closes by itself: a close request is answered by
  // the close handshake.
  platform_.set_window_event_handler(
      [this](const std::string& label, const platform::WindowEvent& event) {
        handle_window_event(*this, label, event);
      });
}

Application::~Application() {
  {
    std::scoped_lock lock(stop_mutex_);
    stopping_ = true;
  }
  stop_wake_.notify_all();
  if (saver_notices_) saver_notices_->close();
  if (scan_thread_.joinable()) scan_thread_.join();
  documents_scan_.request_stop();
  if (documents_scan_.joinable()) documents_scan_.join();
  if (saver_thread_.joinable()) saver_thread_.join();
  runtime_.wait_idle();
  platform_.set_window_event_handler(nullptr);
  platform_.set_ipc_handler(nullptr);
}

bool Application::sleep_unless_stopping(state::Clock::duration duration) {
  std::unique_lock lock(stop_mutex_);
  return stop_wake_.wait_for(lock, duration, [this] { return stopping_; });
}

Result<void> Application::setup() {
  states_.manage(make_updates(environment_, endpoints_, updates_key_));
  // The paths. The user's data and configuration folders must be known even
  // when ORVANE_DATA_DIR names the data folder.
  paths_.data_folder = TRY(data_folder(environment_));
  paths_.settings_file = TRY(settings_file());

  TRY(orvane_engine::initialize(paths_.data_folder));
  paths_.resource_folder = TRY(resource_folder());
  states_.manage(std::make_shared<book_downloads::Downloads>(
      paths_.data_folder / "modules",
      paths_.resource_folder / "book-converter" / "orvane-sword", endpoints_));

  auto documents =
      TRY(documents::start(paths_.data_folder, [this] { return resource_folder(); }));
  states_.manage(std::move(documents.state));
  documents_scan_ = std::move(documents.scan);
  TRY(make_private_folder(paths_.data_folder / "assistant"));
  states_.manage(std::make_shared<assistant::Assistant>(paths_.data_folder / "assistant",
                                                        endpoints_));
  // A store that cannot be opened (damaged, newer, not writable) does not
  // keep the program from starting: it runs without notes, every notes
  // action says why, and the file stays as it is.
  auto notes = notes::Notes::open(paths_.data_folder);
  if (!notes) {
    report_failure("Starting without notes: {}", notes.error().text());
    notes = notes::Notes::unavailable(paths_.data_folder, notes.error());
  }
  states_.manage(std::make_shared<state::Personal>(std::move(*notes)));
  states_.manage(std::make_shared<state::NoteClosing>());

  settings::Loaded loaded = settings::load(paths_.settings_file);
  restore_open_bibles(paths_.settings_file, loaded.settings, loaded.writable);

  std::vector<std::filesystem::path> roots{paths_.data_folder / "modules"};
  roots.insert(roots.end(), loaded.settings.extra_folders.begin(),
               loaded.settings.extra_folders.end());
  const auto resources = TRY(resource_folder());
  auto modules = std::make_shared<state::Modules>(
      library::Library(std::move(roots))
          .with_built_in(resources / "built-in-books", loaded.settings.hidden_books));
  states_.manage(std::make_shared<search::Searches>());
  states_.manage(modules);
  TRY(start_module_scan(std::move(modules)));

  TRY(place_main_window(loaded.settings));
  if (loaded.writable) {
    // A failed first save is no reason not to start: the settings in memory
    // are good, and the next save tries again.
    if (const auto saved = settings::save(paths_.settings_file, loaded.settings);
        !saved) {
      report_failure("Could not save settings: {}", saved.error().text());
    }
  } else {
    report_failure("Settings file unreadable and could not be set aside; not saving");
  }

  auto notices = std::make_shared<state::Notices>();
  TRY(start_settings_saver(notices));
  states_.manage(std::make_shared<state::Store>(notices, paths_.settings_file,
                                                std::move(loaded.settings),
                                                state::Clock::now(), loaded.writable));
  TRY(platform_.show(main_label));
  return {};
}

Result<std::filesystem::path> Application::resource_folder() const {
  if (resource_folder_) return *resource_folder_;
  return platform_.folder(platform::Folder::Resource);
}

Result<void> Application::start_module_scan(std::shared_ptr<state::Modules> modules) {
  std::promise<void> holding;
  auto held = holding.get_future();
  try {
    scan_thread_ = std::thread([this, modules, holding = std::move(holding)]() mutable {
      {
        auto library = modules->library.lock();
        // Every later user of the library waits for this first scan.
        holding.set_value();
        if (library) (void)(*library)->scan();
      }
      // Opening the modules left freed pages behind; give them back.
      malloc_trim(0);
      modules.reset();
      scan_periodically();
    });
  } catch (const std::system_error&) {
    return fail("failed to spawn thread");
  }
  try {
    held.get();
  } catch (const std::future_error&) {
    return fail("The module scan ended before it began");
  }
  return {};
}

void Application::scan_periodically() {
  while (!sleep_unless_stopping(scan_interval)) {
    const auto modules = states_.find<state::Modules>();
    if (!modules) return;
    scan_unless_installing(*modules);
  }
}

Result<void> Application::place_main_window(settings::Settings& settings) {
  // The page starts loading here, but no call of it can be answered before
  // the set-up returns: both run on the window thread.
  if (!platform_.has_window(main_label)) {
    context::show_theme_first(main_window_, settings.theme);
    TRY(platform_.create_window(main_window_));
  }
  const auto text = read_file(paths_.settings_file);
  const bool stored = text && has_stored_size(*text);
  const auto monitor = TRY(platform_.current_monitor(main_label));
  const MainGeometry geometry =
      main_window_geometry(monitor, stored, {settings.width, settings.height});
  if (monitor) {
    settings.width = geometry.size.width;
    settings.height = geometry.size.height;
    TRY(platform_.set_min_inner_size(main_label, geometry.minimum));
    TRY(platform_.set_inner_size(main_label, geometry.size));
    TRY(platform_.set_position(main_label, *geometry.position));
  } else {
    TRY(platform_.set_inner_size(main_label, geometry.size));
    TRY(platform_.set_min_inner_size(main_label, std::nullopt));
    TRY(platform_.center(main_label));
  }
  if (settings.maximized) TRY(platform_.maximize(main_label));
  return {};
}

Result<void> Application::start_settings_saver(std::shared_ptr<state::Notices> notices) {
  saver_notices_ = notices;
  try {
    saver_thread_ =
        std::thread([this, notices] { save_after_resizes(states_, *notices); });
  } catch (const std::system_error&) {
    return fail("Could not start the settings saver");
  }
  pthread_setname_np(saver_thread_.native_handle(), "settings-saver");
  return {};
}

void Application::save_at_exit() {
  if (const auto store = states_.find<state::Store>()) store->save_now();
  // Only now, with the windows closed and the settings saved, may the new
  // program start: it reads what this one wrote.
  if (const auto updates = states_.find<updates::Updates>()) {
    if (const auto started = updates::start_requested_restart(*updates); !started) {
      report_failure("Could not start the updated program: {}", started.error().text());
    }
  }
}

}  // namespace shell
