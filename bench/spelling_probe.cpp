// Typing words with real keys at the end of a long note (bench/spelling.sh
// runs it under Xvfb), where the note editor's spelling is checked as each
// word ends: in the main window's page, a topic note of about 1 MB of text
// is written through the source view and saved, the caret put at its end,
// and xdotool types words into it (some misspelled), one key every 120 ms.
// Each key is timed from its keydown event's first listener to the end of
// the next frame, and to its input event and its frame callback on the way.
// With PROBE_SPELLING=off (bench/program_probe.h) the program checks no
// spelling; otherwise the probe waits until the dictionaries are loaded.
// PROBE_WORDS=right types the words spelled right.
// Prints one JSON line: {"key_ms": [...], "space_ms": [...] (the keys that
// end a word, where the word is checked), "input_ms": [...] and
// "frame_ms": [...] (per key, keydown to its input event, -1 when none
// came, and to its frame callback), "key_names" (each key's name),
// "keydown_epoch_ms" and "frame_epoch_ms" (the same two moments on the wall
// clock), "window_pressed_ms", "window_pressed_monotonic_ms",
// "window_keys" and "window_drawn_ms" (the window's side, see WindowTimes),
// "chars", "languages"}.
//
// PARAGRAPH_CHARS (default 1000) sets the length of each paragraph.
//
//   spelling_probe RESOURCES [PARAGRAPHS [PARAGRAPH_CHARS]]
#include <glib.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "long_note_script.h"
#include "program_probe.h"

namespace {

constexpr std::string_view typed =
    "so lovved the wurld that he gave his only begoten Son ";
// The same words spelled right (PROBE_WORDS=right), so that WebKit marks
// hardly anything: only the first word, which joins the note's last
// paragraph's cut-off "Wor".
constexpr std::string_view typed_right =
    "so loved the world that he gave his only begotten Son ";
constexpr int repeats = 3;

constexpr const char* parameters = R"(
  const paragraphs = PARAGRAPHS;
)";

constexpr const char* time_keys = R"(
  window.__keys = [];
  window.__spaces = [];
  window.__inputs = [];
  window.__frames = [];
  window.__names = [];
  window.__keydown_epoch = [];
  window.__frame_epoch = [];
  // From the moment the page is handed the key (the first listener), as
  // the key's own time stamp is taken on another clock. Each key also
  // gives its time to the input event (WebKit has inserted the text and
  // checked the word a space ends) and to the frame callback (the editor
  // has handled the change).
  let input = null;
  window.addEventListener('input', () => {
    if (input) input(performance.now());
  }, { capture: true });
  window.addEventListener('keydown', (event) => {
    const start = performance.now();
    const space = event.key === ' ';
    let inputAt = null;
    input = (at) => {
      if (inputAt === null) inputAt = at;
    };
    requestAnimationFrame(() => {
      const frameAt = performance.now();
      setTimeout(() => {
        const ms = performance.now() - start;
        window.__keys.push(ms);
        window.__inputs.push(inputAt === null ? -1 : inputAt - start);
        window.__frames.push(frameAt - start);
        window.__names.push(event.key);
        window.__keydown_epoch.push(performance.timeOrigin + start);
        window.__frame_epoch.push(performance.timeOrigin + frameAt);
        if (space) window.__spaces.push(ms);
      }, 0);
    });
  }, { capture: true });
  window.__chars = chars;
  return 'ok';
)";

constexpr const char* collect = R"(
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const end = performance.now() + 120000;
  while (window.__keys.length < KEYS) {
    if (performance.now() > end) throw new Error(`only ${window.__keys.length} of KEYS keys arrived`);
    await sleep(20);
  }
  return { key_ms: window.__keys, space_ms: window.__spaces, input_ms: window.__inputs, frame_ms: window.__frames, key_names: window.__names, keydown_epoch_ms: window.__keydown_epoch, frame_epoch_ms: window.__frame_epoch, chars: window.__chars };
)";

// The window's side of each key: when GTK hands the window each key press
// and when the web view ends each drawing of the page into the window, on
// the wall clock that the page's time origin is on too, so that a key's
// frame can be found among the drawings (the first to end after the key's
// frame callback); and each press on the monotonic clock, which the
// spelling library's calls are timed on (bench/enchant_calls.cpp).
struct WindowTimes {
  std::vector<double> pressed_ms;  // wall clock
  std::vector<double> pressed_monotonic_ms;
  std::vector<std::string> names;  // each press's key name
  std::vector<double> drawn_ms;    // wall clock
};

double wall_ms() { return static_cast<double>(g_get_real_time()) / 1000.0; }

// Starts timing the keys of the main window (the one toplevel with a web
// view); false when there is none.
bool time_window_keys(WindowTimes& times) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* view = nullptr;
  GtkWidget* window = nullptr;
  for (GList* item = toplevels; item && !view; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child && gtk_widget_get_mapped(child)) {
      window = GTK_WIDGET(item->data);
      view = child;
    }
  }
  g_list_free(toplevels);
  if (!view) return false;
  g_signal_connect(
      window, "key-press-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer data) -> gboolean {
        auto& times = *static_cast<WindowTimes*>(data);
        times.pressed_ms.push_back(wall_ms());
        times.pressed_monotonic_ms.push_back(static_cast<double>(g_get_monotonic_time()) /
                                             1000.0);
        const char* name = gdk_keyval_name(key->keyval);
        times.names.emplace_back(name ? name : "");
        return FALSE;
      }),
      &times);
  g_signal_connect_after(view, "draw",
                         G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                           static_cast<WindowTimes*>(data)->drawn_ms.push_back(wall_ms());
                           return FALSE;
                         }),
                         &times);
  return true;
}

void run_step(platform::GtkPlatform& platform, const std::string& script,
              std::function<void(const Json&)> then) {
  platform.run_script("main", script, [&platform, then](Result<Json> answer) {
    if (!answer) {
      std::fprintf(stderr, "spelling_probe: %s\n", answer.error().text().c_str());
      return platform.exit(1);
    }
    then(*answer);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  if (argc < 2) return 2;
  const std::string paragraphs = argc > 2 ? argv[2] : "1000";
  std::string setup = std::string(parameters) + probe::long_note_script + time_keys;
  setup.replace(setup.find("PARAGRAPHS"), 10, paragraphs);
  if (argc > 3) {
    // The shared note script makes paragraphs of a thousand characters.
    const std::string_view thousand = "sentence.repeat(13).slice(0, 1000)";
    const std::size_t at = setup.find(thousand);
    if (at == std::string::npos) return 2;
    const std::string chars = argv[3];
    setup.replace(at, thousand.size(),
                  "sentence.repeat(Math.ceil(" + chars +
                      " / sentence.length)).slice(0, " + chars + ")");
  }
  std::string text;
  const char* words = std::getenv("PROBE_WORDS");
  const bool right = words && std::string_view(words) == "right";
  for (int i = 0; i < repeats; ++i) text += right ? typed_right : typed;
  std::string gather = collect;
  for (std::size_t at; (at = gather.find("KEYS")) != std::string::npos;)
    gather.replace(at, 4, std::to_string(text.size()));

  return probe::run_program(
      argv[1], started, "spelling_probe",
      [&](platform::GtkPlatform& platform, int& status) {
        auto measure = [&platform, &status, &setup, &gather, &text] {
          run_step(
              platform, setup, [&platform, &status, &gather, &text](const Json& answer) {
                if (answer != Json("ok")) {
                  std::fprintf(stderr, "spelling_probe: %s\n", answer.dump().c_str());
                  return platform.exit(1);
                }
                static WindowTimes window_times;
                if (!time_window_keys(window_times)) {
                  std::fprintf(stderr,
                               "spelling_probe: no main window to time keys in\n");
                  return platform.exit(1);
                }
                if (!probe::type_in_main_window("spelling_probe", text, 120))
                  return platform.exit(1);
                run_step(platform, gather, [&platform, &status](const Json& answer) {
                  Json result = answer;
                  result["languages"] = probe::spelling_languages();
                  const auto list = [](const std::vector<double>& values) {
                    Json answer = Json::array();
                    for (const double value : values) answer.push_back(value);
                    return answer;
                  };
                  result["window_pressed_ms"] = list(window_times.pressed_ms);
                  result["window_pressed_monotonic_ms"] =
                      list(window_times.pressed_monotonic_ms);
                  result["window_drawn_ms"] = list(window_times.drawn_ms);
                  Json window_keys = Json::array();
                  for (const std::string& name : window_times.names)
                    window_keys.push_back(name);
                  result["window_keys"] = window_keys;
                  std::printf("%s\n", result.dump().c_str());
                  status = 0;
                  platform.exit(0);
                });
              });
        };
        probe::once_spelling_ready(platform, measure);
      });
}
