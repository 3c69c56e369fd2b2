// The window platform on a real display (run under tests/with-display.sh):
// real GTK windows and WebKitGTK web views showing the interface stored in
// the program, driven through the pages' own bridge.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "context/context.h"
#include "context/interface_files.h"
#include "page_script.h"
#include "platform/gl_renderer.h"
#include "platform/gtk_platform.h"

namespace {

using namespace std::chrono_literals;
using platform::Call;
using platform::Channel;
using platform::GtkPlatform;
using platform::Resolver;

// A page without the policy's meta element: only the response header can
// block its inline script.
constexpr std::string_view no_meta_page =
    "<!doctype html><html><head><title>header only</title></head><body>"
    "<script>window.inlineRan = true;</script></body></html>";

// A TCP listener on 127.0.0.1 that counts the connections it is offered.
class LoopbackListener {
 public:
  // Port 0 is left in the address, so the kernel picks a free port, and getsockname then tells
  // which. The thread starts last, once socket_ and port_ are set. A connection offered before its
  // first poll waits in the listen queue and is still counted.
  LoopbackListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket_, 8);
    // In and out: the call reads the buffer's size from it and writes back the size of the
    // address.
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    // The port comes back in network byte order; the tests put it in URLs as a decimal number.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd wanted{socket_, POLLIN, 0};
        // The wait ends after at most 50 ms, so stop_ is looked at again even when nobody
        // connects. A plain blocking accept would keep the destructor's join waiting for a
        // connection that these tests expect not to come.
        if (::poll(&wanted, 1, 50) > 0) {
          const int client = ::accept(socket_, nullptr, nullptr);
          if (client >= 0) {
            ++connections_;
            ::close(client);
          }
        }
      }
    });
  }
  // The order matters: the thread must have ended before the socket is closed, or it could poll a
  // descriptor that is closed or already belongs to something else.
  ~LoopbackListener() {
    stop_ = true;
    thread_.join();
    ::close(socket_);
  }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  int socket_ = -1;
  int port_ = 0;
  // Set by the test's thread and read by the listener's; connections_ goes the other way. Both are
  // atomic because no lock guards them.
  std::atomic<bool> stop_ = false;
  std::atomic<int> connections_ = 0;
  std::thread thread_;
};

// One platform serves the whole suite, while each test gets its own fixture object with fresh
// workers, held calls and counter. SetUp points the platform's command handler at the new object,
// and TearDown closes the windows and joins the workers before that object goes. Tests open
// windows with open, run JavaScript in them with script, and let the event loop run through
// shell->run_until, since pages, dialogs and closes make progress only while it runs.
class WindowPlatform : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::GtkOptions options;
    // Paths arrive with a leading slash, though open is given "test/no-meta.html" without one. The
    // test page is matched first; other paths go to the interface's stored files.
    options.files = [](std::string_view path) -> std::optional<std::string> {
      if (path == "/test/no-meta.html") return std::string(no_meta_page);
      return context::get(path);
    };
    options.content_type = context::content_type;
    options.content_security_policy = context::content_security_policy();
    options.permissions = context::permissions();
    options.bridge_script = std::string(context::bridge_script());
    options.storage_name = "orvane-window-tests";
    auto made = GtkPlatform::create(std::move(options));
    ASSERT_TRUE(made.has_value()) << made.error().text();
    shell = std::move(*made);
    shell->on_page_loaded([](const std::string& label) { loaded.insert(label); });
  }
  // Reset here rather than at static destruction: loaded is declared after shell and so would be
  // destroyed before it, while the page-loaded callback still writes to it.
  static void TearDownTestSuite() { shell.reset(); }

  void SetUp() override {
    ASSERT_TRUE(shell);
    // The lambda holds this fixture's address, so it has to be set anew for each test; the one
    // before it points to an object that is gone.
    shell->set_ipc_handler([this](Call& call) { return handle(call); });
    // Clears a handler that an earlier test may have set, as the close-request test does.
    shell->set_window_event_handler(nullptr);
  }

  // Labels are reused from test to test, and creating a second "main" while one exists is an
  // error, so the loop runs until no window is listed. The workers are joined last: destroying a
  // std::thread that is still joinable ends the process.
  void TearDown() override {
    for (const std::string& label : shell->windows()) (void)shell->destroy(label);
    shell->run_until([] { return shell->windows().empty(); }, 60s);
    for (auto& worker : workers) worker.join();
  }

  // The commands of these tests: "echo" answers its arguments; "count"
  // sends 1 to 50 on its channel from a worker thread, then answers "done";
  // "count" with {held: true} does that only once "release" is called;
  // "notes_closed" destroys the calling window.
  bool handle(Call& call) {
    // Null when the payload is not JSON. "echo" then answers a null value, and "count" goes on
    // with a null channel argument.
    const Json* args = std::get_if<Json>(&call.payload);
    if (call.command == "echo") {
      call.resolver.resolve(args ? *args : Json());
      return true;
    }
    if (call.command == "count") {
      auto channel = call.channel(args ? args->value("progress", Json()) : Json());
      if (!channel) {
        // A rejected call still returns true: the command was found and has been answered. False
        // is kept for names that this handler does not know.
        call.resolver.reject(channel.error().text());
        return true;
      }
      if (args && args->value("held", false)) {
        // The resolver moves into held, so this call stays unanswered after handle returns, until
        // "release" passes it to a worker.
        held.emplace_back(*channel, std::move(call.resolver));
      } else {
        count(*channel, std::move(call.resolver));
      }
      return true;
    }
    if (call.command == "release") {
      // Starts one worker for each held call and then answers "release" itself without waiting for
      // them, so the page may hear that answer before the counts are done.
      for (auto& [channel, resolver] : held) count(channel, std::move(resolver));
      held.clear();
      call.resolver.resolve(nullptr);
      return true;
    }
    if (call.command == "notes_closed") {
      // Counted before the destroy, so a test can tell that the page answered, whether or not the
      // window went.
      ++closed_answers;
      call.resolver.answer(shell->destroy(call.window).has_value()
                               ? Result<Json>(nullptr)
                               : Result<Json>(fail("could not destroy")));
      return true;
    }
    // The page gets this as a failure such as "Command Echo not found"; the close-request test
    // relies on the same answer for load_settings.
    return false;
  }

  // One thread sends the 50 messages and then the answer, so they leave in a fixed order, and the
  // tests check that the page sees that order. The lambda is mutable because the resolver it owns
  // is used up by answering.
  void count(const Channel& channel, Resolver resolver) {
    workers.emplace_back([channel, resolver = std::move(resolver)]() mutable {
      for (int i = 1; i <= 50; ++i) channel.send(i);
      resolver.resolve("done");
    });
  }

  static void open(const std::string& label, const std::string& page = "index.html",
                   const std::string& theme = "") {
    // A load noted for an earlier window of the same label would end the wait below at once,
    // before the new page is there.
    loaded.erase(label);
    // Starts from the program's own main window, so what is not overridden here, such as further
    // window settings, is tested as the program uses it.
    platform::WindowOptions options = context::main_window();
    options.label = label;
    options.page = page;
    options.visible = true;
    options.inner_size = {900, 650};
    if (!theme.empty()) context::show_theme_first(options, theme);
    ASSERT_TRUE(shell->create_window(options).has_value());
    ASSERT_TRUE(shell->run_until([&] { return loaded.contains(label); }, 60s))
        << "page of " << label;
  }

  // The result of an async function body run in the page of `label`.
  static Json script(const std::string& label, const std::string& body) {
    return testing_pages::page_script(*shell, label, body);
  }

  static inline std::unique_ptr<GtkPlatform> shell;
  static inline std::set<std::string> loaded;
  std::vector<std::thread> workers;
  std::vector<std::pair<Channel, Resolver>>
      held;  // calls of "count" waiting for "release"
  int closed_answers = 0;
};

TEST_F(WindowPlatform, TheInterfaceLoadsItsModuleScriptUnderThePolicy) {
  open("main");
  // The load event that open waits for comes before the interface mounts, hence the wait for the
  // frame. It gives up after 30 s, so a blocked module script shows as mounted being false and not
  // as a script without an answer.
  const auto page = script("main", R"(
    for (const end = Date.now() + 30000; !document.querySelector('#app .frame') && Date.now() < end;) {
      await new Promise(r => setTimeout(r, 50));
    }
    const scripts = [...document.querySelectorAll('script[type=module]')].map(s => s.src);
    return {
      mounted: document.querySelector('#app .frame') !== null,
      title: document.title,
      module: scripts.length === 1 && scripts[0].startsWith('orvane://localhost/assets/index-'),
      origin: location.origin,
    };)");
  EXPECT_EQ(page["mounted"], true) << page;
  EXPECT_EQ(page["title"], "Tavrell Orvane");
  EXPECT_EQ(page["module"], true);
}

TEST_F(WindowPlatform, TheSavedThemeIsOnThePageRootBeforeThePageRuns) {
  // Without the program's commands the interface cannot load the settings,
  // so the theme on its root is the one the window started it with.
  for (const std::string theme : {"dark", "light"}) {
    // Both themes are tried because a page that ignored the setting would show the same value
    // twice and so fail for at least one of them.
    open("main", "index.html", theme);
    const auto page = script("main", R"(
      return { theme: document.documentElement.dataset.theme ?? null };)");
    EXPECT_EQ(page["theme"], theme) << page;
    ASSERT_TRUE(shell->destroy("main").has_value());
    // The next round opens "main" again, which would be refused while this window still exists.
    ASSERT_TRUE(shell->run_until([] { return shell->windows().empty(); }, 60s));
  }
}

TEST_F(WindowPlatform, PagesAreNotCompositedOnTheVirtualDisplaysSoftwareOpenGl) {
  // Xvfb has no GPU of its own: Mesa draws OpenGL on the processor there.
  EXPECT_EQ(platform::x11_gl_renderer(), platform::GlRenderer::Software);
  open("main");
  EXPECT_FALSE(shell->compositing());
}

TEST_F(WindowPlatform, InlineScriptsAndOutsideRequestsAreRefused) {
  LoopbackListener outside;
  open("main");
  const auto refused =
      script("main", R"(
    const violations = [];
    document.addEventListener('securitypolicyviolation', e => violations.push(e.violatedDirective));
    const inline = document.createElement('script');
    inline.textContent = 'window.inlineRan = true;';
    document.body.appendChild(inline);
    let fetched;
    try { await fetch('http://127.0.0.1:)" +
                         std::to_string(outside.port()) + R"(/'); fetched = 'answered'; }
    catch (e) { fetched = 'refused'; }
    await new Promise(r => setTimeout(r, 100));
    return { inline: window.inlineRan === true, fetched, violations };)");
  EXPECT_EQ(refused["inline"], false) << refused;
  EXPECT_EQ(refused["fetched"], "refused");
  // This is the check that tells a blocked request from a failed one. The listener closes each
  // connection without a reply, so a fetch that did get out would be reported as "refused" too,
  // but it would have been counted here.
  EXPECT_EQ(outside.connections(), 0);

  // The response header alone blocks inline scripts of a page without the meta element.
  open("pane-test", "test/no-meta.html");
  const auto header =
      script("pane-test",
             "return { title: document.title, inline: window.inlineRan === true };");
  // Shows that the test page itself was loaded; without this, inline would also be false on some
  // other page.
  EXPECT_EQ(header["title"], "header only");
  EXPECT_EQ(header["inline"], false);
}

TEST_F(WindowPlatform, NavigationAwayAndNewWindowsAreRefused) {
  LoopbackListener outside;
  open("main");
  const std::string address = "http://127.0.0.1:" + std::to_string(outside.port()) + "/";
  const auto opened = script("main", "return window.open('" + address + "') === null;");
  EXPECT_EQ(opened, true);
  (void)script("main", "location.href = '" + address + "'; return null;");
  // The condition is never true, so the loop runs for the full 300 ms, time for the navigation to
  // be tried before the address is read again.
  shell->run_until([] { return false; }, 300ms);
  EXPECT_EQ(script("main", "return location.href;"), "orvane://localhost/index.html");
  EXPECT_EQ(outside.connections(), 0);
  // No second window was made for window.open either.
  EXPECT_EQ(shell->windows(), std::vector<std::string>{"main"});
}

TEST_F(WindowPlatform, TheLazyChunkAndEveryFontLoad) {
  open("main");
  const auto about = script("main", R"(
    // The interface mounts after the load event; wait for its Help menu,
    // which holds About.
    const button = (text) => [...document.querySelectorAll('button')].find(b => b.textContent.includes(text));
    for (const end = Date.now() + 30000; !button('Help') && Date.now() < end;) await new Promise(r => setTimeout(r, 50));
    button('Help').click();
    for (const end = Date.now() + 30000; !button('About') && Date.now() < end;) await new Promise(r => setTimeout(r, 20));
    button('About').click();
    for (const end = Date.now() + 30000; Date.now() < end;) {
      const text = document.querySelector('.licences')?.textContent ?? '';
      if (text.includes('SIL Open Font License')) break;
      await new Promise(r => setTimeout(r, 50));
    }
    return document.querySelector('.licences')?.textContent.includes('SIL Open Font License');)");
  EXPECT_EQ(about, true);
  // The text is only in the chunk, not in the main script.
  int chunks = 0;
  // Exactly one file under /assets/ may hold the licence text, the one whose name starts with
  // licenses-. The text seen on the page must then have come from loading that chunk on demand.
  // Files outside /assets/ are not looked at.
  for (const context::StoredFile& file : context::stored_files()) {
    const bool has_text =
        context::get(file.path)->find("SIL Open Font License") != std::string::npos;
    if (file.path.starts_with("/assets/licenses-")) {
      ++chunks;
      EXPECT_TRUE(has_text);
    } else if (file.path.starts_with("/assets/")) {
      EXPECT_FALSE(has_text) << file.path;
    }
  }
  EXPECT_EQ(chunks, 1);

  // For each font the page loads the faces that cover the sample character, and exactly one must
  // match and be loaded. A family without a matching face gives an empty list, not an error, so
  // the length is checked as well as the status.
  const auto fonts = script("main", R"(
    const wanted = [
      ['400 16px "Noto Sans"', 'a'], ['500 16px "Noto Sans"', 'a'], ['600 16px "Noto Sans"', 'a'],
      ['700 16px "Noto Sans"', 'a'], ['400 16px "Noto Sans Hebrew"', 'א'], ['700 16px "Noto Sans Hebrew"', 'א'],
      ['16px "Noto Sans Syriac"', 'ܐ'], ['16px "Noto Sans Ethiopic"', 'ሀ'], ['16px "Noto Sans Samaritan"', 'ࠀ'],
      ['16px "Noto Sans Phoenician"', '𐤀'], ['16px "BaR Paleo 2.0"', 'א־׃'],
    ];
    const loaded = {};
    for (const [font, sample] of wanted) {
      const faces = await document.fonts.load(font, sample);
      loaded[font] = faces.length === 1 && faces[0].status === 'loaded';
    }
    return loaded;)");
  // When the script fails, page_script answers with a string; stopping here prints it instead of
  // going on to walk its items.
  ASSERT_TRUE(fonts.is_object()) << fonts;
  // The answers are keyed by font, so this also catches an entry that was dropped or listed twice,
  // which the loop below would pass over. Change it along with the list above.
  EXPECT_EQ(fonts.size(), 11u);
  for (const auto& [font, ok] : fonts.items()) EXPECT_EQ(ok, true) << font;
}

TEST_F(WindowPlatform, AnInvokeIsAnsweredWithTheValueOrTheSentence) {
  open("main");
  const auto answers = script("main", R"(
    const bridge = window.__ORVANE_BRIDGE__;
    const value = await bridge.invoke('echo', { text: 'Ἐν ἀρχῇ', list: [1, 2.5, null, true] });
    let failure;
    try { await bridge.invoke('Echo', {}); } catch (e) { failure = e; }
    return { value, failure };)");
  // nlohmann::json keeps object keys sorted, so after the conversion the order of the keys does
  // not count in the comparison.
  EXPECT_EQ(
      nlohmann::json(answers["value"]),
      nlohmann::json::parse(R"({"text": "Ἐν ἀρχῇ", "list": [1, 2.5, null, true]})"));
  // Names are compared exactly: "Echo" is not "echo", so handle returns false and the invoke is
  // rejected.
  EXPECT_EQ(answers["failure"], "Command Echo not found");
}

TEST_F(WindowPlatform, ChannelMessagesArriveBeforeTheReply) {
  open("main");
  const auto seen = script("main", R"(
    const bridge = window.__ORVANE_BRIDGE__;
    const seen = [];
    const progress = bridge.channel(m => seen.push(m));
    seen.push(await bridge.invoke('count', { progress }));
    return seen;)");
  // The callback and the awaited reply append to the same array, so a message arriving late would
  // stand after "done". The result must be 1 to 50 and then "done", 51 entries in order.
  Json expected = Json::array();
  for (int i = 1; i <= 50; ++i) expected.push_back(i);
  expected.push_back("done");
  EXPECT_EQ(seen, expected);
}

// The page's engine may collect garbage at any moment while a call waits;
// a channel that only the call's arguments name must still hear everything
// sent on it before the answer.
TEST_F(WindowPlatform, AChannelOnlyTheCallNamesOutlivesACollection) {
  open("main");
  const auto seen = script("main", R"(
    const bridge = window.__ORVANE_BRIDGE__;
    const seen = [];
    const counting = bridge.invoke('count', { held: true, progress: bridge.channel(m => seen.push(m)) });
    // Made in the same task as the channel and as unreachable: once the
    // engine has collected it, it would have collected the channel too.
    const witness = new WeakRef({});
    let junk = [];
    while (witness.deref() !== undefined) {
      await new Promise(r => setTimeout(r, 0));
      for (let i = 0; i < 50; i++) junk.push(new Array(20000).fill(i));
      if (junk.length > 500) junk = [];
    }
    junk = null;
    await bridge.invoke('release');
    seen.push(await counting);
    return seen;)");
  // Messages lost with a collected channel would leave gaps here, or just "done".
  Json expected = Json::array();
  for (int i = 1; i <= 50; ++i) expected.push_back(i);
  expected.push_back("done");
  EXPECT_EQ(seen, expected);
}

TEST_F(WindowPlatform, AnEventReachesOneWindowOrAll) {
  open("main");
  open("pane-notes", "index.html?pane=notes");  // the query takes no part in the lookup
  for (const std::string label : {"main", "pane-notes"}) {
    // Both listeners are awaited before the script returns, so the events below cannot go out
    // ahead of them. The returned data-window value also shows that each page knows its own label.
    EXPECT_EQ(script(label, R"(
      const bridge = window.__ORVANE_BRIDGE__;
      window.heard = [];
      await bridge.listen('ping', e => heard.push(['any', e.payload]));
      await bridge.listen('ping', e => heard.push(['own', e.payload]), { target: ')" +
                                label + R"(' });
      return document.querySelector('.frame').dataset.window;)"),
              label);
  }
  ASSERT_TRUE(shell->emit("pane-notes", "ping", 1).has_value());
  ASSERT_TRUE(shell->emit(std::nullopt, "ping", 2).has_value());
  // The 50 ms give events already sent time to reach the listeners before the list is read.
  const auto heard = [&](const std::string& label) {
    return script(label, "await new Promise(r => setTimeout(r, 50)); return heard;");
  };
  // Payload 1 went to pane-notes alone, so even main's listener without a target must not hear it.
  // Payload 2 went to all windows and is heard by both listeners in each, which makes two entries
  // here and four in pane-notes.
  EXPECT_EQ(heard("main"), Json::parse(R"([["any", 2], ["own", 2]])"));
  EXPECT_EQ(heard("pane-notes"),
            Json::parse(R"([["any", 1], ["own", 1], ["any", 2], ["own", 2]])"));
}

TEST_F(WindowPlatform, ACloseRequestIsHeldBackUntilThePageAnswers) {
  // The close is held back; "notes-close" goes out only later, and the
  // interface's frame answers it by itself with notes_closed.
  shell->set_window_event_handler(
      [](const std::string&, const platform::WindowEvent&) {});
  open("main");
  // The frame has listened once its start-up has got past the settings
  // (which these tests' commands do not answer).
  EXPECT_EQ(script("main", R"(
    const status = () => document.querySelector('footer [role=status]')?.textContent ?? '';
    for (const end = Date.now() + 30000; !status().startsWith('Could not open workspace') && Date.now() < end;)
      await new Promise(r => setTimeout(r, 20));
    return status();)"),
            "Could not open workspace: Command load_settings not found");
  ASSERT_TRUE(shell->request_close("main").has_value());
  // Runs the loop for the full 200 ms, so that a close that was not held back would have happened
  // by the time of the checks.
  shell->run_until([] { return false; }, 200ms);
  EXPECT_TRUE(shell->has_window("main"));
  EXPECT_EQ(closed_answers, 0);
  (void)shell->emit("main", "notes-close", nullptr);
  ASSERT_TRUE(shell->run_until([] { return !shell->has_window("main"); }, 60s));
  // The window went because the page answered, and it answered once.
  EXPECT_EQ(closed_answers, 1);
}

TEST_F(WindowPlatform, LocalStorageIsSharedAndStorageEventsReachOtherWindows) {
  open("main");
  open("pane-search", "index.html?pane=search");
  (void)script("main", R"(
    window.changes = [];
    window.addEventListener('storage', e => changes.push([e.key, e.newValue]));
    return null;)");
  (void)script("pane-search",
               "localStorage.setItem('search-history', '[\"grace\"]'); return null;");
  const auto changes = script("main", R"(
    for (const end = Date.now() + 30000; changes.length === 0 && Date.now() < end;) await new Promise(r => setTimeout(r, 20));
    return { changes, value: localStorage.getItem('search-history') };)");
  // Browsers send storage events to the other documents of an origin, not to the one that wrote,
  // so the listener is in main and the write in pane-search. The new value is the stored string
  // ["grace"], not a parsed array.
  EXPECT_EQ(changes["changes"], Json::parse(R"([["search-history", "[\"grace\"]"]])"));
  EXPECT_EQ(changes["value"], "[\"grace\"]");
}

TEST_F(WindowPlatform, TheMainWindowHasItsSizeAndItsMonitor) {
  // Not made through open, which would replace the size that is tested here with 900 by 650.
  platform::WindowOptions options = context::main_window();
  ASSERT_TRUE(shell->create_window(options).has_value());
  ASSERT_TRUE(shell->show("main").has_value());
  ASSERT_TRUE(shell->run_until([] { return loaded.contains("main"); }, 60s));
  const auto size = shell->inner_size("main");
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(*size, (platform::PhysicalSize{1280, 850}));
  const auto monitor = shell->current_monitor("main");
  // Two layers: the outer one fails when the question could not be answered, the inner one is
  // empty when there is no monitor.
  ASSERT_TRUE(monitor.has_value() && monitor->has_value());
  EXPECT_EQ((*monitor)->size, (platform::PhysicalSize{1920, 1080}));
  EXPECT_EQ((*monitor)->scale, 1.0);
  // The first "main" is still open, so a second with the same label has to be refused with a
  // sentence.
  const auto created = shell->create_window(options);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().text(), "A window labelled main already exists");
  EXPECT_EQ(shell->print("pane-x").error().text(), "Window pane-x not found");
}

// The dialog of type `type` among the open top-level windows, or null.
GtkWidget* find_toplevel(GType type) {
  // The list belongs to the caller but the widgets in it do not, so the list alone is freed and
  // the returned pointer is borrowed. Derived types match too, hidden windows are passed over, and
  // the last match wins.
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = all; item; item = item->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) &&
        gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_WIDGET(item->data);
    }
  }
  g_list_free(all);
  return found;
}

// The dialogs open without blocking the window thread and answer through
// their callback; a cancelled dialog answers an empty list.
TEST_F(WindowPlatform, FileDialogsAndPrintingDoNotBlockTheWindowThread) {
  const auto folder = std::filesystem::temp_directory_path();
  for (const gint response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT}) {
    SCOPED_TRACE(response);
    platform::FileDialog dialog;
    dialog.kind = platform::FileDialogKind::Folder;
    dialog.title = "Choose folder";
    dialog.folder = folder;
    std::optional<Result<std::vector<std::filesystem::path>>> answer;
    shell->show_file_dialog(dialog, [&](auto result) { answer = std::move(result); });
    GtkWidget* chooser = nullptr;
    // The condition stores what it finds, so chooser is set as soon as the wait succeeds.
    ASSERT_TRUE(shell->run_until(
        [&] { return (chooser = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)); }, 60s));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choose folder");
    // The dialog is on screen and the call has long returned, yet nothing has been answered: the
    // answer waits for the response.
    EXPECT_FALSE(answer.has_value());
    // The dialog reads its folder after it is shown; an Accept before that
    // would answer another one.
    EXPECT_TRUE(shell->run_until(
        [&] {
          // GTK hands over a newly allocated string, or null while no folder is set; g_free takes
          // both.
          gchar* current = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
          const bool there = current && std::filesystem::path(current) == folder;
          g_free(current);
          return there;
        },
        60s));
    // Stands in for the user pressing a button of the dialog.
    gtk_dialog_response(GTK_DIALOG(chooser), response);
    ASSERT_TRUE(shell->run_until([&] { return answer.has_value(); }, 60s));
    // Cancelling counts as success with an empty list, so this holds in both rounds.
    ASSERT_TRUE(answer->has_value());
    if (response == GTK_RESPONSE_CANCEL) {
      EXPECT_TRUE((*answer)->empty());
    } else {
      EXPECT_EQ(**answer, std::vector<std::filesystem::path>{folder});
    }
  }

  open("main");
  ASSERT_TRUE(shell->print("main").has_value());
  GtkWidget* printing = nullptr;
  ASSERT_TRUE(shell->run_until(
      [&] { return (printing = find_toplevel(GTK_TYPE_PRINT_UNIX_DIALOG)); }, 60s));
  // Cancelled so that nothing is printed; the wait after it makes sure that the dialog has gone
  // before TearDown destroys the window.
  gtk_dialog_response(GTK_DIALOG(printing), GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(
      shell->run_until([] { return !find_toplevel(GTK_TYPE_PRINT_UNIX_DIALOG); }, 60s));
}

}  // namespace
