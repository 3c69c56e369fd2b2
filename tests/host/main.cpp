// orvane-test-host: the program's interface served to a browser on
// 127.0.0.1, with the program behind it (its dispatcher, shared states,
// set-up and threads, over real module files in a temporary data folder)
// and a fake desktop in place of GTK, for browser tests. Not installed
// with the program.
//
//   orvane-test-host [--root DIR] [--resources DIR] [--port N]
//                    [--monitors JSON] [--module FILE]... [--endpoints FILE]
//                    [--updates-key BASE64] [--test-commands]
//
// --root       the fake user's folders (home, configuration, data, cache,
//              downloads, temporary); default: a new temporary folder,
//              removed when the host stops
// --resources  the folder of files installed with the program (the built-in
//              books); default: the program's own in this build
// --port       the port to listen on; default: a free one
// --monitors   the desktop's monitors as a JSON list (host_platform.h form);
//              default: one 1920 x 1080 monitor at scale 1
// --module     a module in its JSON form (seed.h), written into the data
//              folder before the program starts; may be repeated
// --endpoints  the outside services as a JSON file (endpoints_file.h form),
//              for example the stand-in server's (tests/stand-in); default:
//              the test origins, with nothing reachable
// --updates-key  the Base64 text of the 32-byte Ed25519 public key whose
//              signatures the self-update trusts (a test's own signer);
//              default: the build's key
// --test-commands  the host's own test commands (test_commands.h) and a
//              main window, instead of the program: for tests of the host
//
// Standard output carries one JSON object per line: first
//   {"origin": "http://127.0.0.1:PORT", "root", "data", "pid"}
// once the host listens, then {"window": label, "opened": bool, "url"} as
// windows open and go, and {"exit": status} when the application exits
// (after its last settings save). A failed set-up is written on standard
// error and exits the application with status 1.
// The host stops on SIGTERM or SIGINT, on POST /control/quit, and when the
// process that started it ends.
#include <fmt/format.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "context/context.h"
#include "document_reader/dispatch.h"
#include "endpoints_file.h"
#include "host_platform.h"
#include "json/strict.h"
#include "seed.h"
#include "server.h"
#include "shell/application.h"
#include "test_commands.h"
#include "text/base64.h"

namespace fs = std::filesystem;

namespace {

struct Arguments {
  std::optional<fs::path> root;
  std::optional<fs::path> resources;
  std::uint16_t port = 0;
  std::optional<std::string> monitors;
  std::vector<fs::path> modules;
  std::optional<fs::path> endpoints;
  std::optional<std::string> updates_key;  // Base64 of the release signer's public key
  bool test_commands = false;
};

Result<Arguments> read_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= argc) return fail(fmt::format("{} needs a value", name));
      return std::string(argv[++i]);
    };
    if (name == "--root") {
      arguments.root = fs::absolute(TRY(value()));
    } else if (name == "--resources") {
      arguments.resources = fs::absolute(TRY(value()));
    } else if (name == "--port") {
      const std::string port = TRY(value());
      char* end = nullptr;
      const unsigned long number = std::strtoul(port.c_str(), &end, 10);
      if (port.empty() || *end || number > 65535)
        return fail("--port needs a port number");
      arguments.port = static_cast<std::uint16_t>(number);
    } else if (name == "--monitors") {
      arguments.monitors = TRY(value());
    } else if (name == "--module") {
      arguments.modules.push_back(TRY(value()));
    } else if (name == "--endpoints") {
      arguments.endpoints = fs::absolute(TRY(value()));
    } else if (name == "--updates-key") {
      arguments.updates_key = TRY(value());
    } else if (name == "--test-commands") {
      arguments.test_commands = true;
    } else {
      return fail(fmt::format("Unknown argument {}", name));
    }
  }
  return arguments;
}

Result<std::vector<platform::Monitor>> read_monitors(
    const std::optional<std::string>& text) {
  if (!text) {
    platform::Monitor monitor;
    monitor.name = "HOST-1";
    monitor.size = monitor.work_size = {1920, 1080};
    return std::vector<platform::Monitor>{monitor};
  }
  const Json list = TRY_CONTEXT(json::parse_strict(*text), "--monitors is not JSON");
  if (!list.is_array()) return fail("--monitors needs a JSON list");
  std::vector<platform::Monitor> monitors;
  for (const Json& monitor : list)
    monitors.push_back(TRY(test_host::monitor_from_json(monitor)));
  return monitors;
}

Result<Json> read_json_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(fmt::format("Could not read {}", path.string()));
  const std::string text((std::istreambuf_iterator<char>(file)),
                         std::istreambuf_iterator<char>());
  return TRY_CONTEXT(json::parse_strict(text),
                     fmt::format("{} is not JSON", path.string()));
}

// The fake user's folders under `root`, made, and the environment pointed at
// them, so that every part of the program that asks the system for a
// folder finds these.
struct Folders {
  fs::path home, config, data_home, cache, downloads, temp, data, resources;
};

Result<Folders> make_folders(const fs::path& root,
                             const std::optional<fs::path>& resources) {
  Folders folders;
  folders.home = root / "home";
  folders.config = folders.home / ".config";
  folders.data_home = folders.home / ".local" / "share";
  folders.cache = folders.home / ".cache";
  folders.downloads = folders.home / "Downloads";
  folders.temp = root / "tmp";
  folders.data = root / "data";
  folders.resources = resources.value_or(ORVANE_RESOURCE_FOLDER);
  for (const fs::path* folder : {&folders.config, &folders.data_home, &folders.cache,
                                 &folders.downloads, &folders.temp, &folders.data}) {
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error)
      return fail(
          fmt::format("Could not make {}: {}", folder->string(), error.message()));
  }
  std::ofstream dirs(folders.config / "user-dirs.dirs", std::ios::binary);
  dirs << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  if (!dirs) return fail("Could not write the user's folder list");
  setenv("HOME", folders.home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", folders.config.c_str(), 1);
  setenv("XDG_DATA_HOME", folders.data_home.c_str(), 1);
  setenv("XDG_CACHE_HOME", folders.cache.c_str(), 1);
  setenv("TMPDIR", folders.temp.c_str(), 1);
  setenv("ORVANE_DATA_DIR", folders.data.c_str(), 1);
  return folders;
}

void say(const Json& line) {
  std::fputs((line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n").c_str(),
             stdout);
  std::fflush(stdout);
}

int run(const Arguments& arguments, state::Clock::time_point started) {
  // The host goes with the test that started it, even if that test dies.
  prctl(PR_SET_PDEATHSIG, SIGTERM);

  std::optional<fs::path> made_root;
  fs::path root;
  if (arguments.root) {
    root = *arguments.root;
  } else {
    std::string pattern =
        (fs::temp_directory_path() / "orvane-test-host-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::fprintf(stderr, "Could not make a temporary folder\n");
      return 1;
    }
    root = pattern;
    made_root = root;
  }
  auto folders = make_folders(root, arguments.resources);
  auto monitors = read_monitors(arguments.monitors);
  if (!folders || !monitors) {
    std::fprintf(stderr, "%s\n",
                 (!folders ? folders.error() : monitors.error()).text().c_str());
    return 1;
  }
  for (const fs::path& file : arguments.modules) {
    auto written = [&]() -> Result<fs::path> {
      return test_host::write_module(folders->data / "modules",
                                     TRY(read_json_file(file)));
    }();
    if (!written) {
      std::fprintf(stderr, "Could not seed %s: %s\n", file.c_str(),
                   written.error().text().c_str());
      return 1;
    }
  }

  using platform::Folder;
  test_host::HostOptions options;
  options.permissions = context::permissions();
  options.folders = {
      {Folder::Resource, folders->resources}, {Folder::Home, folders->home},
      {Folder::Config, folders->config},      {Folder::Data, folders->data_home},
      {Folder::Cache, folders->cache},        {Folder::Downloads, folders->downloads},
      {Folder::Temp, folders->temp}};
  options.monitors = std::move(*monitors);
  test_host::HostPlatform platform(std::move(options));

  test_host::ServerOptions server_options;
  server_options.port = arguments.port;
  server_options.modules_root = folders->data / "modules";
  server_options.quit = [&] { platform.quit(); };
  server_options.info = {{"root", root.string()},
                         {"data", folders->data.string()},
                         {"resources", folders->resources.string()}};
  auto server = test_host::Server::start(platform, std::move(server_options));
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().text().c_str());
    return 1;
  }
  const std::string origin = (*server)->origin();

  platform.on_window([&](const std::string& label, bool opened) {
    Json line = {{"window", label}, {"opened", opened}};
    if (opened) {
      for (const Json& window : platform.windows_json()) {
        if (window.at("label") == label) {
          std::string page = window.at("page").get<std::string>();
          if (!page.starts_with('/')) page.insert(page.begin(), '/');
          line["url"] = origin + page;
        }
      }
    }
    say(line);
  });
  // The program itself, as main() builds it, but over the fake desktop;
  // its environment is the one made above.
  std::unique_ptr<shell::Application> app;
  if (!arguments.test_commands) {
    shell::Application::Options app_options;
    app_options.started = started;
    // Without a file no outside service is reachable from the host: every
    // origin is a test host on 127.0.0.1, where nothing listens, so a
    // browser test that starts a download or a check reaches no network.
    auto endpoints = arguments.endpoints
                         ? test_host::read_endpoints_file(*arguments.endpoints)
                         : test_host::default_endpoints();
    if (!endpoints) {
      std::fprintf(stderr, "%s\n", endpoints.error().text().c_str());
      return 1;
    }
    app_options.endpoints = std::move(*endpoints);
    if (arguments.updates_key) {
      const auto key = text::base64_decode(*arguments.updates_key);
      if (!key) {
        std::fprintf(stderr, "--updates-key: %s\n", key.error().text().c_str());
        return 1;
      }
      app_options.updates_key = *key;
    }
    app = std::make_unique<shell::Application>(platform, std::move(app_options));
  }
  platform.on_exit([&](int status) {
    // As the program does once its event loop has ended: after whatever
    // was queued before the exit, never inside the call that caused it.
    platform.post([&app, status] {
      if (app) app->save_at_exit();
      say({{"exit", status}});
    });
  });

  const auto stop = +[](gpointer data) -> gboolean {
    static_cast<test_host::HostPlatform*>(data)->quit();
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, stop, &platform);
  g_unix_signal_add(SIGINT, stop, &platform);

  say({{"origin", origin},
       {"root", root.string()},
       {"data", folders->data.string()},
       {"pid", static_cast<long>(getpid())}});

  if (app) {
    platform.post([&] {
      if (const auto ready = app->setup(); !ready) {
        std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().text().c_str());
        platform.exit(1);
      }
    });
  } else {
    platform.set_ipc_handler(test_host::test_commands(platform));
    platform.set_window_event_handler(test_host::test_window_events(platform));
    auto opened = platform.create_window(context::main_window());
    if (opened) opened = platform.center("main");
    if (opened) opened = platform.show("main");
    if (!opened) {
      std::fprintf(stderr, "Could not open the main window: %s\n",
                   opened.error().text().c_str());
      return 1;
    }
  }

  if (getppid() != 1)
    platform.run();  // else the parent was gone before the death signal was set
  server->reset();
  if (made_root) {
    std::error_code ignored;
    fs::remove_all(*made_root, ignored);
  }
  // As the program does: the shell's threads and running tasks are not
  // joined (a task may be waiting for the window thread, which no longer
  // runs); everything the host writes is written by now.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // The program's documents library reads documents in children that are
  // this program started again.
  document_reader::dispatch(argc, argv);
  auto arguments = read_arguments(argc, argv);
  if (!arguments) {
    std::fprintf(stderr, "orvane-test-host: %s\n", arguments.error().text().c_str());
    return 2;
  }
  const auto started = state::Clock::now();
  return run(*arguments, started);
}
