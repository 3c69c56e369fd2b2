// The program's set-up and its command dispatcher on a real display (run
// under tests/with-display.sh, whose screen is 1920 x 1080): a real main
// window and web view showing the stored interface, whose page calls the
// commands through the WebKit bridge as the interface does.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "context/context.h"
#include "context/window_options.h"
#include "module/module.h"
#include "module/writer.h"
#include "page_script.h"
#include "platform/gtk_platform.h"
#include "shell/application.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

module::Module bible() {
  module::Module m;
  m.metadata = module::Metadata::make("crosswire-kjv", "bible", "King James Version");
  m.metadata.imported_at = 1700000000;
  m.add_book("GEN", "Genesis");
  m.add_book("JHN", "John");
  for (const auto& [book, chapter, number, text] :
       {std::tuple{"GEN", 1u, 1u, "In the beginning"},
        std::tuple{"JHN", 3u, 16u, "For God so loved"}}) {
    module::Verse verse;
    verse.reference = reference::VerseRef::make(book, chapter, number);
    verse.end_verse = number;
    verse.markup = text;
    m.verses.push_back(verse);
  }
  return m;
}

module::Module lexicon() {
  module::Module m;
  m.metadata = module::Metadata::make("strongs-greek", "lexicon", "Strong's Greek");
  m.metadata.imported_at = 1700000000;
  m.entries.push_back(module::Entry{"G26", "G0026", "G26", "agapē: love"});
  return m;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override { start(base_folder() / "resources"); }

  static fs::path base_folder() {
    return fs::path(std::getenv("HOME")) / "shell-window-test";
  }

  void start(const fs::path& resources) {
    // with-display.sh gives this run a home folder of its own.
    base_ = base_folder();
    fs::remove_all(base_);
    // Each test is a first start: no settings, and no search index an
    // earlier test of this run left in the cache.
    fs::remove_all(fs::path(std::getenv("XDG_CONFIG_HOME")) / "tavrell-orvane");
    fs::remove_all(fs::path(std::getenv("XDG_CACHE_HOME")) / context::identifier);
    fs::create_directories(base_ / "resources/built-in-books");
    kjv_ = module::write(base_ / "resources/built-in-books", bible()).value().native();
    (void)module::write(base_ / "resources/built-in-books", lexicon()).value();
    environment_["ORVANE_DATA_DIR"] = (base_ / "data").native();

    auto made = platform::GtkPlatform::create(context::gtk_options());
    ASSERT_TRUE(made) << made.error().text();
    shell_ = std::move(*made);
    shell_->on_page_loaded([this](const std::string& label) { loaded_.insert(label); });
    shell::Application::Options options;
    options.environment = [this](const char* name) -> std::optional<std::string> {
      const auto found = environment_.find(name);
      if (found == environment_.end()) return std::nullopt;
      return found->second;
    };
    options.resource_folder = resources;
    app_ = std::make_unique<shell::Application>(*shell_, std::move(options));
    const auto ready = app_->setup();
    ASSERT_TRUE(ready) << ready.error().text();
    ASSERT_TRUE(shell_->run_until([&] { return loaded_.contains("main"); }, 60s));
  }

  void TearDown() override {
    app_.reset();
    shell_.reset();
  }

  // The answer of `command` called with `args` (JSON text) from the page,
  // as {ok, value} or {ok: false, error}.
  Json invoke(const std::string& command, const std::string& args = "{}",
              std::chrono::milliseconds limit = 60s) {
    return script(
        "try { return { ok: true, value: await window.__ORVANE_BRIDGE__.invoke('" +
            command + "', " + args +
            ") }; } catch (e) { return { ok: false, error: e }; }",
        limit);
  }

  Json script(const std::string& body, std::chrono::milliseconds limit = 60s) {
    return testing_pages::page_script(*shell_, "main", body, limit);
  }

  // Answers compare as JSON values, whatever the order of their keys.
  static nlohmann::json plain(const Json& value) {
    return nlohmann::json::parse(value.dump());
  }
  static nlohmann::json ok(Json value) {
    return plain(Json{{"ok", true}, {"value", std::move(value)}});
  }
  static nlohmann::json refused(std::string sentence) {
    return plain(Json{{"ok", false}, {"error", sentence}});
  }

  fs::path base_;
  std::string kjv_;
  std::map<std::string, std::string, std::less<>> environment_;
  std::unique_ptr<platform::GtkPlatform> shell_;
  std::unique_ptr<shell::Application> app_;
  std::set<std::string> loaded_;
};

TEST_F(ShellWindow, TheFirstStartPlacesTheWindowAndTheCommandsAnswer) {
  EXPECT_EQ(shell_->inner_size("main").value(), (platform::PhysicalSize{1728, 972}));
  const auto settings = read_text(fs::path(std::getenv("XDG_CONFIG_HOME")) /
                                  "tavrell-orvane/settings.json");
  EXPECT_NE(settings.find("\"width\": 1728.0"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(base_ / "data/modules/bibles"));

  const Json loaded = invoke("load_settings");
  EXPECT_EQ(loaded["value"]["height"], Json(972.0));
  const Json catalog = invoke("module_catalog");
  ASSERT_EQ(catalog["value"]["modules"].size(), 2u) << catalog;
  EXPECT_EQ(catalog["value"]["modules"][0]["key"], kjv_);

  const std::string key = Json(kjv_).dump();
  const Json chapter =
      invoke("read_chapter", "{key: " + key + ", book: 'JHN', chapter: 3}");
  EXPECT_EQ(chapter["value"][0]["markup"], "For God so loved") << chapter;
  const Json john{{"book", "JHN"}, {"chapter", 3}, {"verse", 16}, {"part", ""}};
  EXPECT_EQ(plain(invoke("map_reference", "{from: " + key + ", to: " + key +
                                              ", reference: " + john.dump() + "}")),
            ok(Json{{"references", {john}}, {"message", nullptr}}));
  EXPECT_EQ(
      plain(invoke("parse_reference", "{text: 'jn 3 16'}")),
      ok(Json{{"book", "JHN"}, {"chapter", 3}, {"verse", 16}, {"end_verse", nullptr}}));
  EXPECT_EQ(plain(invoke("parse_reference", "{text: ''}")),
            refused("Use a book and chapter, for example John 3:16."));
  EXPECT_NE(
      invoke("strong_entry", "{number: 'G26'}")["value"].get<std::string>().find("love"),
      std::string::npos);
  EXPECT_EQ(plain(invoke("strong_entry", "{number: '26'}")),
            refused("Invalid Strong’s number"));
  EXPECT_EQ(plain(invoke("rescan_modules")), ok(nullptr));
  // A key the window's shared session does not carry: the page publishes
  // its session (theme, scale, reading state, shortcuts) before each save
  // of its own, which may come at any moment of its start.
  EXPECT_EQ(
      plain(invoke("save_settings", "{settings: {book_order: 'hebrew'}, base: null}")),
      ok(nullptr));
  EXPECT_EQ(plain(invoke("load_settings"))["value"]["book_order"], "hebrew");
  EXPECT_EQ(
      plain(invoke("read_chapter", "{key: " + key + ", book: 'JHN', chapter: '3'}")),
      refused("invalid args `chapter` for command `read_chapter`: invalid type: string "
              "\"3\", expected u32"));
  EXPECT_EQ(plain(invoke("nope")), refused("Command nope not found"));

  // Hiding a built-in book tells the page.
  const Json hidden = script(R"(
    const bridge = window.__ORVANE_BRIDGE__;
    const heard = [];
    await bridge.listen('books-changed', e => heard.push(e.payload));
    await bridge.invoke('set_builtin_visibility', { id: 'crosswire-kjv', visible: false });
    const catalog = await bridge.invoke('module_catalog', {});
    await new Promise(r => setTimeout(r, 50));
    return { heard, modules: catalog.modules.length, hidden: catalog.built_in[0].hidden };)");
  EXPECT_EQ(plain(hidden),
            plain(Json{{"heard", {nullptr}}, {"modules", 1}, {"hidden", true}}));

  const Json first = invoke("startup_elapsed");
  const Json second = invoke("startup_elapsed");
  ASSERT_TRUE(first["value"].is_number_unsigned()) << first;
  EXPECT_LE(first["value"].get<std::uint64_t>(), second["value"].get<std::uint64_t>());
}

TEST_F(ShellWindow, PreferencesPickingAndLinks) {
  const Json info = invoke("preferences_info");
  EXPECT_EQ(info["value"]["data"], (base_ / "data").native()) << info;
  const fs::path downloads = base_ / "downloads/new";
  EXPECT_EQ(plain(invoke("set_downloads_folder",
                         "{folder: " + Json(downloads.native()).dump() + "}")),
            ok(nullptr));
  EXPECT_TRUE(fs::is_directory(downloads));
  EXPECT_EQ(plain(invoke("preferences_info"))["value"]["downloads"], downloads.native());

  environment_["ORVANE_TEST_PICK"] = "/picked/one\n/picked/two";
  EXPECT_EQ(plain(invoke("pick_paths", "{kind: 'files'}")),
            ok(Json{"/picked/one", "/picked/two"}));
  environment_.erase("ORVANE_TEST_PICK");

  // A fake xdg-open, first in PATH, records what it was given.
  const fs::path bin = base_ / "bin";
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
              "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (bin.native() + ":" + path).c_str(), 1);
  EXPECT_EQ(plain(invoke("open_note_link", "{url: 'https://example.org/?q=a b'}")),
            ok(nullptr));
  ::setenv("PATH", path.c_str(), 1);
  for (int i = 0; i < 200 && !fs::exists(bin / "opened"); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(read_text(bin / "opened"), "https://example.org/?q=a b");
  EXPECT_EQ(plain(invoke("open_note_link", "{url: 'mailto:a@b?attach=/etc/passwd'}")),
            refused("Unsupported link"));

  // The folder picker: the real GTK dialog, answered from the window thread
  // once it is shown and has read the folder it was pointed at (keys typed
  // into it through the X server proved unreliable on a loaded machine).
  const fs::path chosen = base_ / "chosen";
  fs::create_directories(chosen);
  struct Answering {
    fs::path folder;
    bool pointed = false;
    bool answered = false;
  } answering{chosen};
  const guint source = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto& state = *static_cast<Answering*>(data);
        GtkWidget* chooser = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* item = all; item; item = item->next) {
          if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
              gtk_widget_get_visible(GTK_WIDGET(item->data)))
            chooser = GTK_WIDGET(item->data);
        }
        g_list_free(all);
        if (!chooser) return G_SOURCE_CONTINUE;
        if (!state.pointed) {
          gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), state.folder.c_str());
          state.pointed = true;
          return G_SOURCE_CONTINUE;
        }
        gchar* current = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        const bool there = current && fs::path(current) == state.folder;
        g_free(current);
        if (!there) return G_SOURCE_CONTINUE;
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        state.answered = true;
        return G_SOURCE_REMOVE;
      },
      &answering);
  const Json picked = invoke("choose_preferences_folder", "{}", 120s);
  if (!answering.answered) g_source_remove(source);
  EXPECT_TRUE(answering.answered);
  EXPECT_EQ(plain(picked), ok(chosen.native()));
}

TEST_F(ShellWindow, SearchAndStudyThroughTheBridge) {
  const std::string key = Json(kjv_).dump();
  const Json searched = script(R"(
    const bridge = window.__ORVANE_BRIDGE__;
    const stages = [];
    const progress = bridge.channel(m => stages.push(m.stage));
    const results = await bridge.invoke('search_module',
        { key: )" + key + R"(, query: { text: 'loved' }, progress });
    return { total: results.total, book: results.hits[0].reference.book, stages };)");
  ASSERT_TRUE(searched.is_object()) << searched;
  EXPECT_EQ(searched["total"], 1) << searched;
  EXPECT_EQ(searched["book"], "JHN");
  ASSERT_FALSE(searched["stages"].empty()) << searched;
  EXPECT_EQ(searched["stages"][0], "Indexing");
  EXPECT_EQ(plain(invoke("cancel_search")), ok(nullptr));

  const Json gen{{"book", "GEN"}, {"chapter", 1}, {"verse", 1}, {"part", ""}};
  const std::string lexicon =
      Json((base_ / "resources/built-in-books/lexicons/strongs-greek.lexicon").native())
          .dump();
  EXPECT_EQ(
      plain(invoke("study_query", "{action: 'keys', key: " + lexicon +
                                      ", reference: " + gen.dump() + ", query: ''}")),
      ok(Json{"G26"}));
  const Json batch =
      invoke("study_batch", "{requests: [{action: 'keys', key: " + lexicon +
                                ", reference: " + gen.dump() + ", query: 'g'}]}");
  EXPECT_EQ(plain(batch["value"]), plain(Json{{{"value", {"G26"}}, {"error", nullptr}}}));

  ::setenv("ORVANE_EXPORT_DIR", (base_ / "exports").c_str(), 1);
  const Json exported =
      invoke("export_search", "{text: 'one line', tabSeparated: false}");
  ::unsetenv("ORVANE_EXPORT_DIR");
  ASSERT_TRUE(exported["ok"] == true) << exported;
  EXPECT_EQ(read_text(exported["value"].get<std::string>()), "one line");
}

// What the open dialogs of the program show, read on the window thread
// every 20 ms while the loop runs: the name in a visible file chooser and
// whether a print dialog is up.
class DialogWatch {
 public:
  DialogWatch() { source_ = g_timeout_add(20, look, this); }
  ~DialogWatch() { g_source_remove(source_); }

  std::string name() {
    const std::lock_guard held(mutex_);
    return name_;
  }
  bool printing() {
    const std::lock_guard held(mutex_);
    return printing_;
  }
  // Whether the print dialog has drawn itself since it appeared.
  bool print_drawn() {
    const std::lock_guard held(mutex_);
    return printing_ && print_draws_ > 0;
  }

 private:
  static gboolean look(gpointer data) {
    auto& watch = *static_cast<DialogWatch*>(data);
    std::string name;
    bool printing = false;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next) {
      if (!gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
      if (GTK_IS_FILE_CHOOSER_DIALOG(item->data)) {
        gchar* current = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(item->data));
        if (current) name = current;
        g_free(current);
      }
      if (GTK_IS_PRINT_UNIX_DIALOG(item->data)) {
        printing = true;
        if (item->data != watch.print_dialog_) {
          watch.print_dialog_ = item->data;
          g_signal_connect_after(item->data, "draw", G_CALLBACK(drawn), &watch);
        }
      }
    }
    g_list_free(all);
    const std::lock_guard held(watch.mutex_);
    watch.name_ = name;
    watch.printing_ = printing;
    return G_SOURCE_CONTINUE;
  }

  static gboolean drawn(GtkWidget*, cairo_t*, gpointer data) {
    auto& watch = *static_cast<DialogWatch*>(data);
    const std::lock_guard held(watch.mutex_);
    ++watch.print_draws_;
    return FALSE;
  }

  guint source_ = 0;
  gpointer print_dialog_ = nullptr;  // window thread
  std::mutex mutex_;
  int print_draws_ = 0;    // guarded by mutex_
  std::string name_;       // guarded by mutex_
  bool printing_ = false;  // guarded by mutex_
};

// Runs a command line of the test's tools and answers its standard output.
std::string run_tool(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Waits up to `limit` for `done`, looking every 50 ms (a worker thread's
// wait; the window thread runs the loop meanwhile).
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A study saved through the real GTK save dialog, answered by keys typed
// with xdotool as a user types them, and the print dialog opened by
// print_output; the screenshots of both stay in the build's tests folder.
TEST_F(ShellWindow, AStudySavedThroughTheSaveDialogAndPrinted) {
  const fs::path downloads = fs::path(std::getenv("HOME")) / "Downloads";
  const fs::path shots = ORVANE_SCREENSHOTS;
  DialogWatch watch;
  bool typed = false;
  std::thread user([&] {
    const std::string window = run_tool(
        "timeout 90 xdotool search --sync --onlyvisible --name '^Save study$' | head "
        "-n1");
    if (window.empty()) return;
    // Keys sent to a busy X server can get lost: type the name again until
    // the dialog shows it.
    for (int attempt = 0; attempt < 5 && !typed; ++attempt) {
      run_tool("xdotool windowactivate --sync " + window + " 2>/dev/null");
      run_tool("xdotool key --clearmodifiers ctrl+a");
      run_tool("xdotool type --delay 40 typed-study.txt");
      typed = wait_for([&] { return watch.name() == "typed-study.txt"; }, 10s);
    }
    run_tool("import -window root " + (shots / "save-dialog.png").native());
    run_tool("xdotool key --clearmodifiers Return");
  });
  const Json saved = invoke(
      "save_output",
      R"({document: {title: 'Romans 8', rows: [['a', 'b'], ['c']]}, format: 'txt', filename: 'Romans 8: notes'})",
      180s);
  user.join();
  EXPECT_TRUE(typed);
  EXPECT_EQ(plain(saved), ok((downloads / "typed-study.txt").native()));
  EXPECT_EQ(read_text(downloads / "typed-study.txt"), "Romans 8\n\na\tb\n\nc\n");

  EXPECT_EQ(plain(invoke("print_output")), ok(nullptr));
  ASSERT_TRUE(shell_->run_until([&] { return watch.print_drawn(); }, 60s));
  bool shot = false;
  std::thread camera([&] {
    run_tool("import -window root " + (shots / "print-dialog.png").native());
    shot = true;
  });
  EXPECT_TRUE(shell_->run_until([&] { return shot; }, 60s));
  camera.join();
  // Escape cancels it, as the user would.
  std::thread closer([&] {
    const std::string window =
        run_tool("timeout 30 xdotool search --onlyvisible --name '^Print$' | head -n1");
    for (int attempt = 0; attempt < 5 && !window.empty(); ++attempt) {
      run_tool("xdotool windowactivate --sync " + window + " 2>/dev/null");
      run_tool("xdotool key --clearmodifiers Escape");
      if (wait_for([&] { return !watch.printing(); }, 10s)) break;
    }
  });
  EXPECT_TRUE(shell_->run_until([&] { return !watch.printing(); }, 90s));
  closer.join();
}

// The built-in books the build made from Debian's SWORD packages: a first
// start shows a real Bible, lexicons, a topical index and a commentary.
class BuiltInBooks : public ShellWindow {
 protected:
  void SetUp() override { start(ORVANE_RESOURCES); }
};

TEST_F(BuiltInBooks, AFirstStartShowsThem) {
  const Json catalog = invoke("module_catalog")["value"];
  std::map<std::string, std::string> kinds;
  std::string kjv;
  for (const Json& installed : catalog["modules"]) {
    kinds[installed["metadata"]["id"]] = installed["metadata"]["kind"];
    if (installed["metadata"]["id"] == "crosswire-kjv") kjv = installed["key"];
  }
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"crosswire-kjv", "bible"},
                                                       {"nave", "dictionary"},
                                                       {"scofield", "commentary"},
                                                       {"strongsgreek", "lexicon"},
                                                       {"strongshebrew", "lexicon"}}))
      << catalog;
  EXPECT_EQ(catalog["built_in"].size(), 5u);
  EXPECT_TRUE(catalog["refused"].empty()) << catalog["refused"];

  const Json john =
      invoke("read_chapter", "{key: " + Json(kjv).dump() + ", book: 'JHN', chapter: 3}");
  ASSERT_TRUE(john["ok"] == true) << john;
  EXPECT_EQ(john["value"].size(), 36u);
  EXPECT_NE(john["value"][15]["markup"].get<std::string>().find("loved"),
            std::string::npos);
  for (const char* number : {"G26", "H430"}) {
    const Json article =
        invoke("strong_entry", std::string("{number: '") + number + "'}");
    ASSERT_TRUE(article["ok"] == true) << article;
    EXPECT_EQ(article["value"].get<std::string>().find("No entry"), std::string::npos)
        << article;
  }
}

}  // namespace
