// Search pane and study export figures of the desktop program
// (bench/search_pane.sh runs it under Xvfb): the program's set-up over GTK
// with the built-in books in a fresh data folder, then, in the main page,
//   - the first search of "love" in the KJV, its index built on the way,
//     from Enter in the query input to the results drawn;
//   - the same search again, ROUNDS times;
//   - Export study over Psalm 119 with 20 study notes on its verses and the
//     built-in commentary, from the click to the print and export overlay
//     shown with every row, ROUNDS times.
// Prints one JSON line: {"first_search_ms", "again_ms", "export_ms",
// "results", "rows"}; each search as [first hits drawn, whole page drawn]
// in ms (the pane draws a page's hits in steps, the first ones at once).
//
//   search_probe RESOURCES [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "program_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* measure = R"(
  const rounds = ROUNDS;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (test, what, ms = 60000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(5);
    }
  };
  // Resolves once `test` holds, checked at every change of the page.
  const observe = (test) => new Promise((resolve) => {
    if (test()) return resolve();
    const observer = new MutationObserver(() => {
      if (!test()) return;
      observer.disconnect();
      void document.body.offsetHeight;
      resolve();
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  const button = (name, root = document) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
  const chapter = () => document.querySelector('[aria-label="Bible chapter"]');
  const bridge = window.__ORVANE_BRIDGE__;
  await until(() => document.documentElement.dataset.ready === 'true' && chapter()?.querySelector('.verse'), 'the page');

  // The Search pane, opened as the Go-to input opens it, without a search.
  const go = document.querySelector('input[aria-label="Go to passage"]');
  const enter = (input, text) => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  };
  const pane = () => document.querySelector('section[data-pane="search"]');
  const status = () => pane()?.querySelector('.search-status')?.textContent ?? '';
  document.dispatchEvent(new CustomEvent('study-open', { detail: 'search' }));
  await until(() => pane()?.querySelector('input[aria-label="Search query"]'), 'the Search pane');
  const query = pane().querySelector('input[aria-label="Search query"]');
  const drawn = () => /^[\d,.\s]+ results$/.test(status()) && pane().querySelector('.search-hit mark') !== null &&
    pane().querySelector('[aria-label="Hits per book"] rect') !== null;
  // Answers the milliseconds from Enter to the first hits drawn (marked, with
  // the chart) and to the whole page of 200 hits drawn.
  const search = async () => {
    const start = performance.now();
    let shown = null;
    const fresh = () => drawn() && !pane().querySelector('.search-hit mark.stale');
    const done = observe(() => {
      if (shown === null && fresh()) shown = performance.now() - start;
      return shown !== null && pane().querySelector('.search-pane').dataset.drawn === 'true';
    });
    enter(query, 'love');
    await done;
    return [shown, performance.now() - start];
  };
  const mark = () => pane().querySelectorAll('.search-hit mark').forEach((m) => m.classList.add('stale'));
  const first = await search();
  const results = status();
  const again = [];
  for (let round = 0; round < rounds; round++) {
    mark();
    await sleep(100);
    again.push(await search());
  }

  // Psalm 119 with 20 study notes and the built-in commentary.
  const catalog = await bridge.invoke('module_catalog', {});
  const kjv = catalog.modules.find((m) => m.key.includes('kjv'));
  const commentary = catalog.modules.find((m) => m.metadata.kind === 'commentary' && m.metadata.short_name !== 'TSK');
  for (let i = 1; i <= 20; i++) {
    const id = `5d0c4a34-0000-4000-8000-${String(i).padStart(12, '0')}`;
    const text = `Note on verse ${i * 8}`;
    await bridge.invoke('notes_action', { action: 'save', args: { item: {
      id, kind: 'study', title: text, folder: '', scheme: kjv.metadata.versification,
      passage: { book: 'PSA', chapter: 119, verse: i * 8, part: '' },
      document: { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] },
      html: `<p>${text}</p>`, color: '', label: '', changed: 0, revision: 0, deleted: false } } });
  }
  enter(go, 'Psalm 119');
  await until(() => /^Psalms 119$/.test(document.querySelector('.chapter-caption .chapter-name')?.textContent ?? '') &&
    chapter().getAttribute('aria-busy') === 'false' && chapter().querySelector('.verse[data-verse="176"]') &&
    !document.querySelector('button[aria-label="Copy, print or export"]').disabled, 'Psalm 119');
  document.querySelector('button[aria-label="Copy, print or export"]').click();
  const panel = () => document.querySelector('section[aria-label="Passage output"]');
  await until(() => panel(), 'the Passage output panel');
  const set = (label, value, event = 'input') => {
    const field = [...panel().querySelectorAll('label')].find((l) => l.textContent.trim().startsWith(label)).querySelector('input, select');
    field.value = value;
    field.dispatchEvent(new Event(event, { bubbles: true }));
  };
  set('First verse', '1');
  set('Last verse', '176');
  set('Commentary', commentary.key, 'change');
  await sleep(100);
  const overlay = () => document.querySelector('[role="dialog"][aria-label="Print and export"]');
  const exported = [];
  let rows = 0;
  for (let round = 0; round < rounds; round++) {
    const start = performance.now();
    const shown = observe(() => overlay()?.querySelectorAll('tr').length > 177);
    button('Export study', panel()).click();
    await shown;
    exported.push(performance.now() - start);
    rows = overlay().querySelectorAll('tr').length;
    button('Close output', overlay()).click();
    await until(() => !overlay(), 'the overlay closed');
    await sleep(100);
  }
  return JSON.stringify({ first_search_ms: first, again_ms: again, export_ms: exported, results, rows });
)";

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  if (argc < 2) return 2;
  const std::string rounds = argc > 2 ? argv[2] : "10";
  std::string body = measure;
  body.replace(body.find("ROUNDS"), 6, rounds);
  return probe::print_page_answer(argv[1], started, "search_probe", body);
}
