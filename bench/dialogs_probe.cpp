// The Download books dialog's figures in the desktop program
// (bench/dialogs.sh runs it under Xvfb, with the stand-in server serving a
// catalogue of 3,000 books): in the main window's page, the dialog opened
// from the header and the own library's list loaded ROUNDS times into an
// empty list, each from the list's answer to the end of the frame that
// shows it (the entries in view, drawn anew);
// then ROUNDS keys typed into the name filter, each from the key to the end
// of the next frame.
// Prints one JSON line: {"books", "paint_ms": [...], "key_ms": [...]}.
//
//   dialogs_probe RESOURCES ENDPOINTS [ROUNDS]
#include <chrono>
#include <cstdio>
#include <string>

#include "endpoints_file.h"
#include "program_probe.h"

namespace {

constexpr const char* measure = R"(
  const rounds = ROUNDS;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (test, what, ms = 120000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(5);
    }
  };
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const button = (name, root = document) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
  const opener = () => [...document.querySelectorAll('header button')].find((b) => b.querySelector('.label')?.textContent === 'Download books');
  await until(() => document.documentElement.dataset.ready === 'true' && opener(), 'the page');
  opener().click();
  const dialog = () => document.querySelector('.book-downloads');
  await until(() => dialog(), 'the dialog');
  const entries = () => dialog().querySelectorAll('.book-list li').length;
  // The list draws the entries in view; each says how long the list is.
  const listed = () => Number(dialog().querySelector('.book-list li')?.getAttribute('aria-setsize') ?? 0);
  const status = () => dialog().querySelector('.download-status').textContent;
  const paint = [];
  let books = 0;
  const search = dialog().querySelector('input[aria-label="Search books"]');
  for (let round = 0; round < rounds; round++) {
    // A filter that nothing passes empties the list, so that every load
    // draws all its entries anew (the answer clears the filter).
    search.value = 'nothing passes this';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    await frame();
    if (entries() !== 0) throw new Error('the list did not empty');
    performance.clearMarks('book-list-answer');
    button('Load book list', dialog()).click();
    // Looked at every frame: the list is drawn within the task that took
    // the answer, so the frame that shows it is the one after.
    for (;;) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
      if (/books or editions/.test(status()) && performance.getEntriesByName('book-list-answer').length > 0) break;
      if (!/Loading/.test(status()) && !/books or editions/.test(status())) throw new Error(status());
    }
    await new Promise((resolve) => setTimeout(resolve, 0));
    paint.push(performance.now() - performance.getEntriesByName('book-list-answer')[0].startTime);
    books = listed();
    if (books !== 3000 || entries() === 0) throw new Error(`${books} books listed, ${entries()} drawn`);
    await sleep(100);
  }
  const typed = 'edition 1234567890 holy';
  const keys = [];
  for (let round = 0; round < rounds; round++) {
    const text = typed.slice(0, (round % typed.length) + 1);
    const start = performance.now();
    search.value = text;
    search.dispatchEvent(new Event('input', { bubbles: true }));
    await frame();
    keys.push(performance.now() - start);
    await sleep(30);
  }
  return JSON.stringify({ books, paint_ms: paint, key_ms: keys });
)";

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  text.replace(text.find(what), what.size(), with);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  if (argc < 3) {
    std::fprintf(stderr, "usage: dialogs_probe RESOURCES ENDPOINTS [ROUNDS]\n");
    return 2;
  }
  const auto endpoints = test_host::read_endpoints_file(argv[2]);
  if (!endpoints) {
    std::fprintf(stderr, "dialogs_probe: %s\n", endpoints.error().text().c_str());
    return 1;
  }
  const std::string body = replaced(measure, "ROUNDS", argc > 3 ? argv[3] : "10");
  return probe::run_program(
      argv[1], started, "dialogs_probe",
      [&body](platform::GtkPlatform& platform, int& status) {
        platform.run_script("main", body, [&platform, &status](Result<Json> answer) {
          if (answer && answer->is_string()) {
            std::printf("%s\n", answer->get<std::string>().c_str());
            status = 0;
          } else {
            std::fprintf(stderr, "dialogs_probe: %s\n",
                         answer ? answer->dump().c_str() : answer.error().text().c_str());
          }
          platform.exit(status);
        });
      },
      [&endpoints](shell::Application::Options& options) {
        options.endpoints = *endpoints;
      });
}
