// The Search pane and the print and export overlay in the real program (on a
// display of its own: with-display.sh): the program starts with the built-in
// books; "love" given to the Go-to input opens the Search pane, which
// searches the KJV (its index built first) and shows the results with the
// chart of hits per book; a screenshot is written. Then John 3:16-18 goes
// from the Bible pane's Passage output panel to the overlay, and a second
// screenshot is written. Both are for a person to look at.
//
//   search_window RESOURCES SEARCH_SCREENSHOT OUTPUT_SCREENSHOT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "program_probe.h"

namespace {

constexpr const char* prelude = R"(
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (test, what, ms = 60000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(20);
    }
  };
  const button = (name, root = document) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
  const chapter = () => document.querySelector('[aria-label="Bible chapter"]');
  const enter = (input, text) => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  };
  // Under Xvfb's software drawing the window can show an earlier frame for
  // a while: a few frames drawn and a pause before the screen is read.
  const settle = async () => {
    document.activeElement?.blur();
    for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
    await sleep(1500);
  };
  await until(() => document.documentElement.dataset.ready === 'true' && chapter()?.querySelector('.verse'), 'the page');
  const go = document.querySelector('input[aria-label="Go to passage"]');
)";

constexpr const char* search = R"(
  enter(go, 'love');
  const pane = () => document.querySelector('section[data-pane="search"]');
  const status = () => pane()?.querySelector('.search-status')?.textContent ?? '';
  await until(() => /^[\d,.\s]+ results$/.test(status()) && pane().querySelector('[aria-label="Hits per book"] rect'), 'the results');
  await settle();
  return 'ok';
)";

constexpr const char* output = R"(
  enter(go, 'John 3:16');
  const opener = () => document.querySelector('button[aria-label="Copy, print or export"]');
  await until(() => chapter().querySelector('.verse.selected[data-verse="16"]') && chapter().getAttribute('aria-busy') === 'false' && !opener().disabled, 'John 3:16');
  opener().click();
  const panel = () => document.querySelector('section[aria-label="Passage output"]');
  await until(() => panel(), 'the Passage output panel');
  const last = [...panel().querySelectorAll('label')].find((l) => l.textContent.trim().startsWith('Last verse')).querySelector('input');
  last.value = '18';
  last.dispatchEvent(new Event('input', { bubbles: true }));
  await sleep(50);
  button('Print or save passage', panel()).click();
  await until(() => document.querySelector('[role="dialog"][aria-label="Print and export"] tr'), 'the overlay');
  await settle();
  return 'ok';
)";

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  if (argc < 4) return 2;
  return probe::run_steps(argv[1], started, "search_window",
                          {{std::string(prelude) + search, argv[2]},
                           {std::string(prelude) + output, argv[3]}});
}
