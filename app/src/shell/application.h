// The application: the platform it runs on, its shared state objects, the
// runtime for asynchronous commands, the IPC dispatcher, and the shell's
// threads (the module scan, the document scan and the settings saver). main() builds one
// over the GTK platform; tests and the interface test host build one over any other
// Platform (FakePlatform, say) in the same way:
//
//   platform::FakePlatform fake(context::permissions(), root);
//   shell::Application app(fake, shell::Application::Options{
//       .environment = [&](const char* name) { return test_environment(name); }});
//   ASSERT_TRUE(app.setup());            // on the platform's window thread
//   auto call = fake.invoke("main", "load_settings");
//   platform::Reply reply = fake.wait(call);
//
// The constructor registers the dispatcher as the platform's IPC handler,
// the window-event handler of the close handshake (closing.h) and the
// Started state; setup() does everything else, in the program's fixed
// start-up order, and ends with the main window shown.
//
// Lifetime: one Application per platform. The destructor stops the shell's
// threads and waits for every running task. Requires: nothing is waiting
// for the window thread meanwhile (answer every call before destroying).
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error/error.h"
#include "http/endpoints.h"
#include "platform/platform.h"
#include "shell/dispatcher.h"
#include "shell/runtime.h"
#include "shell/states.h"
#include "state/state.h"
#include "updates/policy.h"

namespace shell {

// Looks up one environment variable; none when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
Environment process_environment();

// Raises this process's soft limit of open files to its hard limit: a large
// library keeps a descriptor per open module, and more for its indexes.
// Does nothing when the limit cannot be read or is at its hard limit.
void raise_open_file_limit();

// The paths the set-up works out (see setup()).
struct Paths {
  std::filesystem::path
      data_folder;  // ORVANE_DATA_DIR, else <XDG data home>/tavrell-orvane
  std::filesystem::path settings_file;  // <XDG config home>/tavrell-orvane/settings.json
  std::filesystem::path resource_folder;  // the files installed with the program
};

class Application {
 public:
  struct Options {
    Environment environment = process_environment();
    std::vector<Command> commands = default_commands();  // the dispatcher's table
    platform::WindowOptions main_window = default_main_window();
    // When the program began; defaults to the moment of construction.
    std::optional<state::Clock::time_point> started;
    // The files installed with the program; defaults to the platform's
    // resource folder. For hosts and tests with built-in books of their own.
    std::optional<std::filesystem::path> resource_folder;
    // The outside services' origins and how they are reached: the program's
    // own build settings. Only tests set other values (a stand-in server on
    // 127.0.0.1); the program's main never does, and nothing changes them
    // while the application runs.
    http::Endpoints endpoints = http::Endpoints::built_in();
    // The release signer's public key (32 raw bytes) the self-update
    // trusts: the build's own unless a test signs releases with a key of
    // its own.
    std::string updates_key = updates::Policy::built_in_key();
    // Whether the note editor's spelling is checked (when a dictionary is
    // installed); off only for the benchmarks' comparison.
    bool spell_checking = true;

    static std::vector<Command> default_commands();
    static platform::WindowOptions default_main_window();
  };

  Application(platform::Platform& platform, Options options);
  explicit Application(platform::Platform& platform) : Application(platform, Options()) {}
  ~Application();

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The set-up, once, on the window thread, when the event loop is ready:
  // first registers the self-update's state (Updates: updates.json beside
  // the settings file, its cache in the application's cache folder, the
  // install kind; never fails); then works out the data folder and the settings file;
  // creates the data folder's tree; registers the book downloads (Downloads, with the
  // modules folder and the converter in the resource folder's
  // book-converter; a resource folder that cannot be found fails the
  // set-up); opens the documents index, installs the built-in documents and
  // registers the documents state (documents::start), whose scan thread
  // starts here;
  // makes the private assistant folder (mode 0700) and registers the
  // Assistant (that folder, the endpoints, a free busy lock and an empty
  // sign-in slot); opens the notes store
  // and registers it as Personal (a store that cannot be opened, a newer or
  // damaged one say, is registered as unavailable: the start goes on, one
  // line says so on standard error, every notes action answers why, and
  // the file is left as it is); registers NoteClosing;
  // loads the settings and takes back reading tabs kept across an update;
  // builds the module library over its folders and the built-in books,
  // registers the search cancel flags (search::Searches) and Modules; starts the
  // module-scan thread and waits until it holds the library lock; creates the main window
  // (hidden) unless it exists, sizes and places it on its monitor (maximised when the
  // settings say so); saves the settings when the file may be written; starts the
  // settings saver; registers the Store; shows the main window.
  // Fails with the first fatal step's error; what earlier steps did stays.
  [[nodiscard]] Result<void> setup();

  // The exit step: saves the settings once more (Store::save_now) when the
  // Store exists and the file may be written; then, when restart_update
  // asked for it, starts the newly installed program (a failure is
  // reported, and the program ends all the same).
  void save_at_exit();

  platform::Platform& platform() const { return platform_; }
  States& states() { return states_; }
  const States& states() const { return states_; }
  Runtime& runtime() { return runtime_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  const Environment& environment() const { return environment_; }
  // Known once setup() has worked them out.
  const Paths& paths() const { return paths_; }

 private:
  [[nodiscard]] Result<std::filesystem::path> resource_folder() const;
  [[nodiscard]] Result<void> start_module_scan(std::shared_ptr<state::Modules> modules);
  [[nodiscard]] Result<void> place_main_window(settings::Settings& settings);
  [[nodiscard]] Result<void> start_settings_saver(
      std::shared_ptr<state::Notices> notices);
  void scan_periodically();
  // Sleeps `duration`, or less when the application stops; answers whether
  // it is stopping.
  bool sleep_unless_stopping(state::Clock::duration duration);

  platform::Platform& platform_;
  Environment environment_;
  platform::WindowOptions main_window_;
  std::optional<std::filesystem::path> resource_folder_;
  const http::Endpoints endpoints_;
  const std::string updates_key_;
  Paths paths_;
  States states_;
  Dispatcher dispatcher_;
  Runtime
      runtime_;  // after the dispatcher: goes first, waiting for the tasks that use it

  std::mutex stop_mutex_;
  std::condition_variable stop_wake_;
  bool stopping_ = false;  // guarded by stop_mutex_
  std::shared_ptr<state::Notices> saver_notices_;
  std::thread scan_thread_;
  std::jthread documents_scan_;  // the document scan, stopped and joined with the others
  std::thread saver_thread_;
};

}  // namespace shell
