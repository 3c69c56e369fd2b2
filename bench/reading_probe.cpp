// Reading figures of the desktop program (bench/reading.sh runs it under
// Xvfb): the program's set-up over GTK with the built-in books, then, in the
// main window's page,
//   - firstChapterMs: the page's own record of the time from program start
//     to the first chapter on screen;
//   - opening Psalm 119 in the KJV from the click on its chapter button in
//     the Scripture navigator to its first verses laid out, and to all 176;
//   - moving to the next chapter the same way.
// Prints one JSON line: {"first_chapter_ms", "psalm119_ms", "next_chapter_ms"},
// each run of the last two as [first verses, whole chapter] in ms.
//
//   reading_probe RESOURCES [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "program_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

// The measurement inside the page. A chapter counts as drawn once its last
// verse is in the page, the pane no longer loading and the page laid out;
// a mutation observer sees the change as it happens, without waiting for
// animation frames.
constexpr const char* measure = R"(
  const rounds = ROUNDS;
  const root = document.documentElement;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (test, ms = 20000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error('timed out waiting for the page');
      await sleep(10);
    }
  };
  await until(() => root.dataset.firstChapterMs !== undefined);
  const first = Number(root.dataset.firstChapterMs);
  const chapter = () => document.querySelector('[aria-label="Bible chapter"]');
  const caption = () => document.querySelector('.chapter-caption .chapter-name')?.textContent ?? '';
  const filter = document.querySelector('input[aria-label="Filter books"]');
  filter.value = 'psa';
  filter.dispatchEvent(new Event('input', { bubbles: true }));
  await sleep(50);
  filter.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  await until(() => /^Psalms \d+$/.test(caption()) && chapter().getAttribute('aria-busy') === 'false');

  // Clicks chapter `n` of the shown book; answers the milliseconds until its
  // first verses are laid out (what the pane shows first) and until its
  // verse `last` is laid out (the whole chapter).
  const open = (n, last) => new Promise((resolve) => {
    const shown = (verse) => {
      const c = chapter();
      return caption().endsWith(` ${n}`) && c.getAttribute('aria-busy') === 'false' &&
        c.querySelector(`.verse[data-verse="${verse}"]`) !== null;
    };
    const start = performance.now();
    let first = null;
    const observer = new MutationObserver(() => {
      if (first === null && shown(1)) {
        void document.body.offsetHeight;
        first = performance.now() - start;
      }
      if (first === null || !shown(last)) return;
      observer.disconnect();
      void document.body.offsetHeight;
      resolve([first, performance.now() - start]);
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    [...document.querySelectorAll('.nav-chapters [aria-label="Chapters"] button')][n - 1].click();
  });

  // The verses of Psalms 101 to 111 in the KJV.
  const lengths = { 101: 8, 102: 28, 103: 22, 104: 35, 105: 45, 106: 48, 107: 43, 108: 13, 109: 31, 110: 7, 111: 10 };
  const psalm119 = [];
  const next = [];
  for (let round = 0; round < rounds; round++) {
    await open(1, 6);
    await sleep(100);
    psalm119.push(await open(119, 176));
    await sleep(100);
  }
  for (let round = 0; round < rounds; round++) {
    const n = 101 + (round % 10);
    await open(n - 1, 1);
    await sleep(100);
    next.push(await open(n, lengths[n]));
    await sleep(100);
  }
  return JSON.stringify({ first_chapter_ms: first, psalm119_ms: psalm119, next_chapter_ms: next });
)";

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  if (argc < 2) return 2;
  const std::string rounds = argc > 2 ? argv[2] : "10";
  std::string body = measure;
  body.replace(body.find("ROUNDS"), 6, rounds);

  return probe::print_page_answer(argv[1], started, "reading_probe", body);
}
