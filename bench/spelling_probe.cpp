// Typing words with real keys at the end of a long note (bench/spelling.sh
// runs it under Xvfb), where the note editor's spelling is checked as each
// word ends: in the main window's page, a topic note of about 1 MB of text
// is written through the source view and saved, the caret put at its end,
// and xdotool types words into it (some misspelled), one key every 120 ms.
// Each key is timed from its keydown event's first listener to the end of
// the next frame.
// With PROBE_SPELLING=off (bench/program_probe.h) the program checks no
// spelling; otherwise the probe waits until the dictionaries are loaded.
// Prints one JSON line: {"key_ms": [...], "space_ms": [...] (the keys that
// end a word, where the word is checked), "chars", "languages"}.
//
//   spelling_probe RESOURCES [PARAGRAPHS]
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "long_note_script.h"
#include "program_probe.h"

namespace {

constexpr std::string_view typed =
    "so lovved the wurld that he gave his only begoten Son ";
constexpr int repeats = 3;

constexpr const char* parameters = R"(
  const paragraphs = PARAGRAPHS;
)";

constexpr const char* time_keys = R"(
  window.__keys = [];
  window.__spaces = [];
  // From the moment the page is handed the key (the first listener), as
  // the key's own time stamp is taken on another clock.
  window.addEventListener('keydown', (event) => {
    const start = performance.now();
    const space = event.key === ' ';
    requestAnimationFrame(() =>
      setTimeout(() => {
        const ms = performance.now() - start;
        window.__keys.push(ms);
        if (space) window.__spaces.push(ms);
      }, 0),
    );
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
  return { key_ms: window.__keys, space_ms: window.__spaces, chars: window.__chars };
)";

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
  std::string text;
  for (int i = 0; i < repeats; ++i) text += typed;
  std::string gather = collect;
  for (std::size_t at; (at = gather.find("KEYS")) != std::string::npos;)
    gather.replace(at, 4, std::to_string(text.size()));
  const char* spelling = std::getenv("PROBE_SPELLING");
  const bool checking = !(spelling && std::string_view(spelling) == "off");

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
                const std::string command =
                    "sh -c \"xdotool search --sync --onlyvisible --name '^Tavrell "
                    "Orvane$' "
                    "windowactivate --sync; xdotool type --delay 120 '" +
                    text + "'\"";
                if (!g_spawn_command_line_async(command.c_str(), nullptr)) {
                  std::fprintf(stderr, "spelling_probe: xdotool could not be started\n");
                  return platform.exit(1);
                }
                run_step(platform, gather, [&platform, &status](const Json& answer) {
                  Json result = answer;
                  Json languages = Json::array();
                  for (const std::string& language : platform.spell_checking().languages)
                    languages.push_back(language);
                  result["languages"] = languages;
                  std::printf("%s\n", result.dump().c_str());
                  status = 0;
                  platform.exit(0);
                });
              });
        };
        if (!checking) return measure();
        // Waits until the program has loaded its dictionaries.
        auto* wait = new std::function<bool()>([&platform, measure] {
          if (platform.spell_checking().languages.empty()) return false;
          measure();
          return true;
        });
        g_timeout_add(
            50,
            [](gpointer data) -> gboolean {
              auto* ready = static_cast<std::function<bool()>*>(data);
              if (!(*ready)()) return G_SOURCE_CONTINUE;
              delete ready;
              return G_SOURCE_REMOVE;
            },
            wait);
      });
}
