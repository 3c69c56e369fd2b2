// The Download books dialog in the real program (on a display of its own,
// with-display.sh, and the stand-in server for the outside services,
// with-stand-in.sh, whose endpoints file it reads): the dialog opened from
// the header, the own library's list loaded and a Bible chosen with its
// details; a screenshot is written. Then its download starts, delivered
// slowly, and once part of it has come a second screenshot shows the
// progress; the download is cancelled. Both are for a person to look at.
//
//   downloads_window RESOURCES ENDPOINTS LIST_SCREENSHOT PROGRESS_SCREENSHOT
#include <chrono>
#include <cstdio>
#include <string>

#include "endpoints_file.h"
#include "program_probe.h"

namespace {

constexpr const char* prelude = R"(
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (test, what, ms = 60000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
      await sleep(20);
    }
  };
  const button = (name, root = document) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
  const dialog = () => document.querySelector('.book-downloads');
  const status = () => dialog()?.querySelector('.download-status')?.textContent ?? '';
  // Under Xvfb's software drawing the window can show an earlier frame for
  // a while: a few frames drawn and a pause before the screen is read.
  const settle = async () => {
    for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
    await sleep(1500);
  };
)";

constexpr const char* listed = R"(
  const opener = () => [...document.querySelectorAll('header button')].find((b) => b.querySelector('.label')?.textContent === 'Download books');
  await until(() => document.documentElement.dataset.ready === 'true' && opener(), 'the page');
  opener().click();
  await until(() => dialog(), 'the dialog');
  button('Load book list', dialog()).click();
  await until(() => /books or editions/.test(status()), 'the list');
  const entry = [...dialog().querySelectorAll('.book-list button')].find((b) => b.textContent.includes('World English Bible'));
  entry.click();
  await until(() => /bytes — /.test(dialog().querySelector('.book-details')?.textContent ?? '') && !entry.disabled, 'the details');
  await settle();
  return 'ok';
)";

constexpr const char* progress = R"(
  button('Download and install', dialog()).click();
  const bar = () => dialog().querySelector('progress');
  await until(() => bar() && bar().max > 1 && bar().value / bar().max > 0.2, 'a fifth of the download');
  await settle();
  return 'ok';
)";

constexpr const char* cancelled = R"(
  button('Cancel', dialog()).click();
  await until(() => status() === 'Download cancelled', () => `the cancellation (the status: ${status()})`);
  return 'ok';
)";

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  if (argc < 5) return 2;
  const auto endpoints = test_host::read_endpoints_file(argv[2]);
  if (!endpoints) {
    std::fprintf(stderr, "downloads_window: %s\n", endpoints.error().text().c_str());
    return 1;
  }
  return probe::run_steps(argv[1], started, "downloads_window",
                          {{std::string(prelude) + listed, argv[3]},
                           {std::string(prelude) + progress, argv[4]},
                           {std::string(prelude) + cancelled, ""}},
                          *endpoints);
}
