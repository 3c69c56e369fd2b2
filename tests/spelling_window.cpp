// Spelling in the note editor of the real program (on a display of its own:
// with-display.sh): once the program has loaded the editor's dictionaries
// (the test machine has the English one installed), a study note with
// misspelled words is typed beside John 3:16 with real keys; the editor must
// mark exactly the misspelled words, WebKit's own checker must be off in the
// note text (it would check the whole paragraph at the keys around a word's
// end), and once the screen is still a screenshot is written for a person to
// look at (the misspelled words underlined).
//
//   spelling_window RESOURCES SCREENSHOT
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "program_probe.h"
#include "study_note_script.h"

namespace {

constexpr const char* type_note_after_opening = R"(
  const surface = document.querySelector('.note-surface');
  if (surface.getAttribute('spellcheck') !== 'false') return 'WebKit checks the note text itself';
  await until(() => {
    surface.focus();
    return document.activeElement === surface;
  }, 'the note focused');
  return 'ok';
)";

const std::string type_note =
    std::string(testing_pages::study_note_at_john_3_16) + type_note_after_opening;

constexpr const char* check_note = R"(
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (test, what, ms = 60000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(20);
    }
  };
  const surface = document.querySelector('.note-surface');
  await until(() => surface.textContent.includes('begoten Son.'), 'the typed text');
  const status = () => document.querySelector('.notes-status')?.textContent ?? '';
  await until(() => status() === 'Saved', 'the save');
  if (!surface.textContent.includes('lovved the wurld')) return 'the typed text is not in the note';
  const marked = () => [...surface.querySelectorAll('.misspelt')].map((mark) => mark.textContent).join(' ');
  await until(() => marked() === 'lovved wurld begoten', `the misspelled words marked (marked: "${marked()}")`);
  for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
  await sleep(1000);
  return 'ok';
)";

// Runs `script` in the main page and calls `then` when it answered "ok";
// any other answer is said on standard error and ends the program with 1.
void run_step(platform::GtkPlatform& platform, const std::string& script,
              std::function<void()> then) {
  platform.run_script("main", script, [&platform, then](Result<Json> answer) {
    if (!answer || *answer != Json("ok")) {
      std::fprintf(stderr, "spelling_window: %s\n",
                   answer ? answer->dump().c_str() : answer.error().text().c_str());
      return platform.exit(1);
    }
    then();
  });
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  if (argc < 3) return 2;
  const std::string screenshot = argv[2];
  return probe::run_program(
      argv[1], started, "spelling_window",
      [&screenshot](platform::GtkPlatform& platform, int& status) {
        probe::once_spelling_ready(platform, [&platform, &status, &screenshot] {
          std::printf("spell checking on in: %s\n",
                      probe::spelling_languages().dump().c_str());
          run_step(platform, type_note, [&platform, &status, &screenshot] {
            // Typed as a user types, into the focused note; a word is
            // marked once the caret has left it and typing pauses.
            if (!probe::type_in_main_window(
                    "spelling_window",
                    "God so lovved the wurld that he gave his only begoten Son. ", 30))
              return platform.exit(1);
            run_step(platform, check_note, [&platform, &status, &screenshot] {
              if (probe::screenshot(screenshot)) status = 0;
              platform.exit(status);
            });
          });
        });
      });
}
