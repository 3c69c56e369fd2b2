// Closing and pane windows in the real program on a real display (run under
// tests/with-display.sh, whose screen is 1920 x 1080 and whose window manager
// is openbox): the set-up, the dispatcher and the window-event handler over
// GTK windows showing the stored interface, whose frame answers the close
// handshake itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "context/context.h"
#include "context/window_options.h"
#include "json/strict.h"
#include "page_script.h"
#include "platform/gtk_platform.h"
#include "shell/application.h"
#include "state/state.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a shell command prints, without its last line break.
std::string output_of(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    ::pclose(pipe);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The X window of the visible window titled exactly `title`. A search may
// meet a window of an earlier test that is just going, which fails it:
// try again.
std::string x_window(const std::string& title) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string found =
        output_of("timeout 10 xdotool search --sync --onlyvisible --name '^" + title +
                  "$' 2>/dev/null | head -n1");
    if (!found.empty()) return found;
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

// The web processes WebKit started for this program's pages.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string command = stat.substr(open + 1, close - open - 1);
    pid_t parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) != 1) continue;
    if (parent == ::getpid() && command.starts_with("WebKitWebProces")) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

class ClosingWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::path(std::getenv("HOME")) / "closing-window-test";
    fs::remove_all(base_);
    fs::remove_all(config_folder());
    fs::create_directories(base_ / "resources/built-in-books");
    environment_["ORVANE_DATA_DIR"] = (base_ / "data").native();
  }

  void TearDown() override { stop(); }

  static fs::path config_folder() {
    return fs::path(std::getenv("XDG_CONFIG_HOME")) / "tavrell-orvane";
  }
  static fs::path settings_path() { return config_folder() / "settings.json"; }

  // Starts the program as main() does, over the settings file as it is.
  void start() {
    auto made = platform::GtkPlatform::create(context::gtk_options());
    ASSERT_TRUE(made) << made.error().text();
    shell_ = std::move(*made);
    loaded_.clear();
    shell_->on_page_loaded([this](const std::string& label) { loaded_.insert(label); });
    shell::Application::Options options;
    options.environment = [this](const char* name) -> std::optional<std::string> {
      const auto found = environment_.find(name);
      if (found == environment_.end()) return std::nullopt;
      return found->second;
    };
    options.resource_folder = base_ / "resources";
    app_ = std::make_unique<shell::Application>(*shell_, std::move(options));
    const auto ready = app_->setup();
    ASSERT_TRUE(ready) << ready.error().text();
    wait_ready("main");
  }

  void stop() {
    app_.reset();
    shell_.reset();
  }

  // Waits until the page of `label` has loaded and its frame is ready.
  void wait_ready(const std::string& label) {
    ASSERT_TRUE(shell_->run_until([&] { return loaded_.contains(label); }, 60s)) << label;
    ASSERT_EQ(
        script(label,
               "for (const end = Date.now() + 30000;"
               " document.documentElement.dataset.ready !== 'true' && Date.now() < end;)"
               " await new Promise(r => setTimeout(r, 20));"
               "return document.documentElement.dataset.ready === 'true';"),
        true)
        << label;
  }

  Json script(const std::string& label, const std::string& body) {
    return testing_pages::page_script(*shell_, label, body);
  }

  Json invoke(const std::string& label, const std::string& command,
              const std::string& args = "{}") {
    return script(
        label, "try { return { ok: true, value: await window.__ORVANE_BRIDGE__.invoke('" +
                   command + "', " + args +
                   ") }; } catch (e) { return { ok: false, error: e }; }");
  }

  // Records, in the page, every "notes-close" that reaches it.
  void hear_close_requests(const std::string& label) {
    EXPECT_EQ(script(label,
                     "window.heard = 0; await window.__ORVANE_BRIDGE__.listen("
                     "'notes-close', () => window.heard++); return true;"),
              true);
  }

  void wait(std::chrono::milliseconds time) {
    shell_->run_until([] { return false; }, time);
  }

  Json settings_file() {
    const auto parsed = json::parse_strict(read_text(settings_path()));
    return parsed ? *parsed : Json();
  }

  void write_settings(const Json& value) {
    fs::create_directories(config_folder());
    std::ofstream(settings_path(), std::ios::binary | std::ios::trunc) << value.dump();
  }

  std::optional<int> exit_status() const { return shell_->exit_status(); }

  std::set<std::string> stopped_pages() {
    const auto closing = app_->states().find<state::NoteClosing>();
    auto stopped = closing->stopped.lock();
    return stopped ? **stopped : std::set<std::string>{};
  }

  fs::path base_;
  std::map<std::string, std::string, std::less<>> environment_;
  std::unique_ptr<platform::GtkPlatform> shell_;
  std::unique_ptr<shell::Application> app_;
  std::set<std::string> loaded_;
};

// The main window's close asks every window; the program ends with status
// 0 once both pages have answered, and the pane window, left open, comes
// back at the next start where it was.
TEST_F(ClosingWindows, TheMainWindowsCloseEndsTheProgramAfterEveryAnswer) {
  start();
  ASSERT_EQ(invoke("main", "open_pane", "{pane: 'notes'}")["ok"], true);
  wait_ready("pane-notes");
  for (const char* label : {"main", "pane-notes"}) hear_close_requests(label);
  // The window manager has placed it and the place is saved.
  std::optional<platform::PhysicalPosition> place;
  ASSERT_TRUE(shell_->run_until(
      [&] {
        const auto now = shell_->outer_position("pane-notes");
        if (!now) return false;
        place = *now;
        const Json saved = settings_file()["windows"]["notes"];
        return saved["x"] == now->x && saved["y"] == now->y;
      },
      30s));

  ASSERT_TRUE(shell_->request_close("main"));
  ASSERT_TRUE(shell_->run_until([&] { return exit_status().has_value(); }, 60s));
  EXPECT_EQ(exit_status(), 0);
  for (const char* label : {"main", "pane-notes"})
    EXPECT_EQ(script(label, "return window.heard;"), 1) << label;
  app_->save_at_exit();
  Json notes = settings_file()["windows"]["notes"];
  EXPECT_EQ(notes["open"], true) << notes;
  EXPECT_EQ(notes["x"], place->x) << notes;
  EXPECT_EQ(notes["y"], place->y) << notes;

  stop();
  start();
  ASSERT_TRUE(shell_->run_until([&] { return shell_->has_window("pane-notes"); }, 60s));
  wait_ready("pane-notes");
  EXPECT_TRUE(shell_->run_until(
      [&] { return shell_->outer_position("pane-notes").value() == *place; }, 30s));
  EXPECT_EQ(shell_->outer_position("pane-notes").value(), *place);
}

// A pane window's own close: only it is asked; once its page answered it is
// gone and marked closed.
TEST_F(ClosingWindows, APaneWindowsCloseDestroysItAndMarksItClosed) {
  start();
  ASSERT_EQ(invoke("main", "open_pane", "{pane: 'search'}")["ok"], true);
  wait_ready("pane-search");
  EXPECT_EQ(settings_file()["windows"]["search"]["open"], true);
  hear_close_requests("main");
  ASSERT_TRUE(shell_->request_close("pane-search"));
  ASSERT_TRUE(shell_->run_until([&] { return !shell_->has_window("pane-search"); }, 60s));
  EXPECT_EQ(settings_file()["windows"]["search"]["open"], false);
  EXPECT_EQ(script("main", "return window.heard;"), 0);
  EXPECT_FALSE(exit_status());
}

// Saved places: on a monitor the window opens there, at its saved size; off
// every monitor the window manager places it, still at its size.
TEST_F(ClosingWindows, PaneWindowsOpenAtTheLastExitAreReopenedAtTheirPlaces) {
  write_settings(Json{
      {"windows",
       {{"notes",
         {{"open", true}, {"x", 240}, {"y", 160}, {"width", 640.0}, {"height", 480.0}}},
        {"words",
         {{"open", true}, {"x", 5000}, {"y", 100}, {"width", 500.0}, {"height", 400.0}}},
        {"topics", {{"open", false}, {"x", 10}, {"y", 10}}}}}});
  start();
  ASSERT_TRUE(shell_->run_until(
      [&] {
        return shell_->has_window("pane-notes") && shell_->has_window("pane-words");
      },
      60s));
  wait_ready("pane-notes");
  wait_ready("pane-words");
  EXPECT_TRUE(shell_->run_until(
      [&] {
        return shell_->outer_position("pane-notes").value() ==
                   platform::PhysicalPosition{240, 160} &&
               shell_->inner_size("pane-notes").value() ==
                   platform::PhysicalSize{640, 480} &&
               shell_->inner_size("pane-words").value() ==
                   platform::PhysicalSize{500, 400};
      },
      30s));
  EXPECT_FALSE(shell_->has_window("pane-topics"));
  EXPECT_EQ(shell_->outer_position("pane-notes").value(),
            (platform::PhysicalPosition{240, 160}));
  EXPECT_EQ(shell_->inner_size("pane-notes").value(), (platform::PhysicalSize{640, 480}));
  const auto words = shell_->outer_position("pane-words").value();
  EXPECT_LT(words.x, 1920);
  EXPECT_EQ(shell_->inner_size("pane-words").value(), (platform::PhysicalSize{500, 400}));
  // A second open_pane only brings it to the front.
  ASSERT_TRUE(shell_->focus("main"));
  EXPECT_EQ(script("main",
                   "for (const end = Date.now() + 30000; !document.hasFocus() && "
                   "Date.now() < end;)"
                   " await new Promise(r => setTimeout(r, 20));"
                   "return document.hasFocus();"),
            true);
  EXPECT_EQ(invoke("main", "open_pane", "{pane: 'notes'}")["ok"], true);
  EXPECT_EQ(script("pane-notes",
                   "for (const end = Date.now() + 30000; !document.hasFocus() && "
                   "Date.now() < end;)"
                   " await new Promise(r => setTimeout(r, 20));"
                   "return document.hasFocus();"),
            true);
  EXPECT_EQ(shell_->windows().size(), 3u);
}

// The main window's size is saved half a second after a resize; while it is
// maximised only that it is.
TEST_F(ClosingWindows, TheMainWindowsSizeAndMaximisedState) {
  start();
  const std::string window = x_window("Tavrell Orvane");
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(std::system(("xdotool windowsize " + window + " 1500 900").c_str()), 0);
  ASSERT_TRUE(shell_->run_until(
      [&] {
        return settings_file()["width"] == Json(1500.0) &&
               settings_file()["height"] == Json(900.0);
      },
      60s))
      << settings_file()["width"] << " " << settings_file()["height"];
  ASSERT_TRUE(shell_->maximize("main"));
  ASSERT_TRUE(
      shell_->run_until([&] { return settings_file()["maximized"] == true; }, 60s));
  wait(700ms);
  const Json stored = settings_file();
  EXPECT_EQ(stored["width"], Json(1500.0));
  EXPECT_EQ(stored["height"], Json(900.0));

  // Restored as a user does: a double click on the title bar.
  const std::string frame_top =
      output_of("xwininfo -id " + window +
                " | awk '/Absolute upper-left Y/ { y = $4 } /Relative upper-left Y/ { r "
                "= $4 } END { print y - r + 5 }'");
  ASSERT_EQ(std::system(
                ("xdotool mousemove 960 " + frame_top + " click --repeat 2 --delay 80 1")
                    .c_str()),
            0);
  ASSERT_TRUE(
      shell_->run_until([&] { return settings_file()["maximized"] == false; }, 60s))
      << settings_file()["maximized"];
  wait(700ms);
  EXPECT_EQ(settings_file()["width"], Json(1500.0));
  EXPECT_EQ(settings_file()["height"], Json(900.0));
  EXPECT_EQ(settings_file()["maximized"], false);
}

// A pane window moved by the window manager: its new place is in the
// settings file about half a second later, written once.
TEST_F(ClosingWindows, AMovedPaneWindowIsSavedOnceHalfASecondLater) {
  start();
  ASSERT_EQ(invoke("main", "open_pane", "{pane: 'topics'}")["ok"], true);
  wait_ready("pane-topics");
  const std::string window = x_window("Tavrell Orvane — Topics");
  ASSERT_FALSE(window.empty());

  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, config_folder().c_str(), IN_MOVED_TO), 0);
  // The saves of each rename of a new settings file, with their times.
  std::vector<std::chrono::steady_clock::time_point> saves;
  const auto collect = [&] {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len && std::string(event->name) == "settings.json")
          saves.push_back(std::chrono::steady_clock::now());
        at += sizeof(inotify_event) + event->len;
      }
    }
  };
  // Quiet first: the window's first place and focus are saved.
  for (int i = 0; i < 20; ++i) {
    saves.clear();
    shell_->run_until(
        [&] {
          collect();
          return false;
        },
        1s);
    if (saves.empty()) break;
  }
  ASSERT_TRUE(saves.empty());
  const auto before = shell_->outer_position("pane-topics").value();

  const auto moved = std::chrono::steady_clock::now();
  ASSERT_EQ(std::system(("xdotool windowmove " + window + " 300 200").c_str()), 0);
  // The first save, then a second of quiet in which no other may come (how
  // soon after the half second it comes depends on the machine's load).
  ASSERT_TRUE(shell_->run_until(
      [&] {
        collect();
        return !saves.empty();
      },
      30s));
  shell_->run_until(
      [&] {
        collect();
        return false;
      },
      1s);
  ::close(watch);

  const auto after = shell_->outer_position("pane-topics").value();
  EXPECT_NE(after, before);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_GE(saves.front() - moved, 450ms);
  const Json topics = settings_file()["windows"]["topics"];
  EXPECT_EQ(topics["x"], after.x) << topics;
  EXPECT_EQ(topics["y"], after.y) << topics;
  EXPECT_EQ(topics["open"], true);
  EXPECT_TRUE(topics["monitor"].is_string() || topics["monitor"].is_null()) << topics;
}

// Pages whose web process was killed can never answer: the program still
// closes.
TEST_F(ClosingWindows, KilledPagesDoNotKeepTheProgramOpen) {
  start();
  ASSERT_EQ(invoke("main", "open_pane", "{pane: 'words'}")["ok"], true);
  wait_ready("pane-words");
  const auto processes = web_processes();
  ASSERT_FALSE(processes.empty());
  for (const pid_t process : processes) ::kill(process, SIGKILL);
  ASSERT_TRUE(shell_->run_until([&] { return stopped_pages().size() == 2; }, 60s))
      << stopped_pages().size();
  ASSERT_TRUE(shell_->request_close("main"));
  ASSERT_TRUE(shell_->run_until([&] { return exit_status().has_value(); }, 60s));
  EXPECT_EQ(exit_status(), 0);
}

}  // namespace
