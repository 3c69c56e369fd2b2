// Study-pane figures of the desktop program (bench/study.sh runs it under
// Xvfb), with the built-in books and nine more Bibles installed:
//
//   study_probe prepare RESOURCES DATA   writes nine Bibles into DATA/modules:
//                                        the built-in KJV's every verse under
//                                        other ids, without its word tags (as
//                                        most Bibles come)
//   study_probe panes RESOURCES ROUNDS   starts as tavrell-orvane does and, in
//                                        the main window's page, times
//     - a verse move (the Go-to input's Enter) until Commentary, Cross
//       references, Comparison Bible and the Verse inspector all show the new
//       verse's answers;
//     - opening Psalm 119 (its chapter button in the Scripture navigator)
//       until the Parallel Bibles grid shows its last verse in six columns;
//   study_probe words RESOURCES ACTION   starts the same way and times the
//                                        first word study of H430 in the KJV
//                                        ("words": the Word study button, over
//                                        every Bible; "occurrences": Find every
//                                        occurrence, the KJV only), from the
//                                        click until its verses are listed;
//                                        the study cache is the caller's to
//                                        empty first, so the word indexes are
//                                        built inside the figure
// Each prints one JSON line of milliseconds.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "markup/escape.h"
#include "markup/plain.h"
#include "module/reader.h"
#include "module/writer.h"
#include "program_probe.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int extra_bibles = 9;

int prepare(const fs::path& resources, const fs::path& data) {
  auto kjv = module::ModuleReader::open(resources / "built-in-books" / "bibles" /
                                        "crosswire-kjv.bible");
  if (!kjv) {
    std::fprintf(stderr, "study_probe: %s\n", kjv.error().text().c_str());
    return 1;
  }
  module::Module copy;
  const auto books = kjv->available();
  if (!books) {
    std::fprintf(stderr, "study_probe: %s\n", books.error().text().c_str());
    return 1;
  }
  for (const module::Available& book : *books) {
    copy.add_book(book.code, book.name);
    for (std::uint32_t chapter = 1; chapter <= book.chapters; ++chapter) {
      auto rows = kjv->chapter(book.code, chapter);
      if (!rows) {
        std::fprintf(stderr, "study_probe: %s\n", rows.error().text().c_str());
        return 1;
      }
      for (module::Verse& row : *rows) {
        const auto text = markup::plain(row.markup);
        if (!text) continue;
        row.markup = markup::escape(*text);
        copy.verses.push_back(std::move(row));
      }
    }
  }
  for (int index = 1; index <= extra_bibles; ++index) {
    copy.metadata = module::Metadata::make(fmt::format("study-bench-{}", index), "bible",
                                           fmt::format("Bench Bible {}", index));
    copy.metadata.short_name = fmt::format("BB{}", index);
    copy.metadata.language = "en";
    copy.metadata.versification = "eng";
    if (auto written = module::write(data / "modules", copy); !written) {
      std::fprintf(stderr, "study_probe: %s\n", written.error().text().c_str());
      return 1;
    }
  }
  return 0;
}

// What every measurement in the page starts with: waiting, keys pressed as
// the page's own key handler hears them, the Go-to input, and a wait for a
// condition that a mutation observer checks as the page changes.
constexpr const char* helpers = R"(
  const root = document.documentElement;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (test, ms = 60000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error('timed out waiting for the page');
      await sleep(10);
    }
  };
  // Resolves with the milliseconds from `act` until `test` holds and the
  // page is laid out.
  const timed = (act, test) => new Promise((resolve, reject) => {
    const start = performance.now();
    const failing = setTimeout(() => reject(new Error('timed out waiting for the panes')), 60000);
    const observer = new MutationObserver(() => {
      if (!test()) return;
      observer.disconnect();
      clearTimeout(failing);
      void document.body.offsetHeight;
      resolve(performance.now() - start);
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    act();
  });
  const key = (name, more = {}) => {
    document.activeElement?.blur?.();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, ...more }));
  };
  const pane = (id) => document.querySelector(`section[data-pane="${id}"]`);
  const text = (element) => element?.textContent ?? '';
  const goTo = (passage) => {
    const input = document.querySelector('input[aria-label="Go to passage"]');
    input.value = passage;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  };
  await until(() => root.dataset.ready === 'true' && document.querySelector('[aria-label="Bible chapter"] .verse'));
)";

constexpr const char* panes_measure = R"(
  const rounds = ROUNDS;
  // Classic, with Cross references, Comparison Bible and the Verse inspector.
  key('0', { code: 'Digit0', ctrlKey: true, altKey: true });
  await sleep(300);
  for (const name of ['x', 'e', 'i']) {
    key(name);
    await sleep(300);
  }
  for (const id of ['commentary', 'references', 'comparison', 'inspector'])
    if (!pane(id)?.isConnected) throw new Error(`the ${id} pane is not shown`);
  const bibles = 10;
  // Every open pane shows the answers for the verse.
  const shown = (label) => {
    const commentary = pane('commentary');
    const references = pane('references');
    const comparison = pane('comparison');
    const inspector = pane('inspector');
    const answered = (part) => part.querySelector('.study-article, .study-empty') !== null;
    return text(commentary.querySelector('.study-reference')) === label && answered(commentary) &&
      text(references.querySelector('.study-heading')) === `Cross references · ${label}` && answered(references) &&
      text(comparison.querySelector('.study-heading')) === `Compare this verse · ${label}` &&
      comparison.querySelectorAll('.study-article').length === bibles &&
      text(inspector.querySelector('.study-stack-heading')) === label &&
      inspector.querySelectorAll('.comparison-part .study-article').length === bibles &&
      answered(inspector.querySelector('.commentary-part')) &&
      answered(inspector.querySelector('.references-part')) &&
      text(inspector.querySelector('.related-topics h4')) === `Topics mentioning ${label}` &&
      inspector.querySelector('.related-topics .reference-button, .related-topics .study-empty') !== null;
  };
  goTo('John 3:1');
  await until(() => shown('John 3:1'));
  const moves = [];
  for (let round = 0; round < rounds; round++) {
    const verse = 2 + (round % 30);
    await sleep(150);
    moves.push(await timed(() => goTo(`John 3:${verse}`), () => shown(`John 3:${verse}`)));
  }

  // Parallel, with six columns of six Bibles.
  key('3', { code: 'Digit3', altKey: true });
  await until(() => pane('parallel')?.querySelector('button'));
  const parallel = pane('parallel');
  const add = [...parallel.querySelectorAll('button')].find((b) => b.textContent === 'Add Bible');
  for (let i = 0; i < 4; i++) {
    add.click();
    await sleep(50);
  }
  await until(() => parallel.querySelectorAll('select[aria-label="Comparison Bible"]').length === 6);
  for (let i = 0; i < 6; i++) {
    const select = parallel.querySelectorAll('select[aria-label="Comparison Bible"]')[i];
    select.value = select.options[i].value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await sleep(50);
  }
  const filter = document.querySelector('input[aria-label="Filter books"]');
  filter.value = 'psa';
  filter.dispatchEvent(new Event('input', { bubbles: true }));
  await sleep(50);
  filter.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  const chapterButton = (n) => [...document.querySelectorAll('.nav-chapters [aria-label="Chapters"] button')][n - 1];
  await until(() => chapterButton(119));
  // The grid shows the chapter's last verse in all six columns.
  const last = (psalm, verse) => {
    const label = `Psalms ${psalm}:${verse}`;
    const cells = [...parallel.querySelectorAll('.parallel-cell')].slice(-6);
    return cells.length === 6 && cells.every((cell) => text(cell.querySelector('.parallel-label')) === label &&
      cell.querySelector('.parallel-verse') !== null);
  };
  const psalm119 = [];
  for (let round = 0; round < rounds; round++) {
    chapterButton(118).click();
    await until(() => last(118, 29));
    await sleep(150);
    psalm119.push(await timed(() => chapterButton(119).click(), () => last(119, 176)));
  }
  return JSON.stringify({ verse_move_ms: moves, psalm119_six_columns_ms: psalm119 });
)";

constexpr const char* words_measure = R"(
  const action = 'ACTION';
  goTo('Gen 1:1');
  key('w');
  await until(() => [...(pane('words')?.querySelectorAll('.word-items button') ?? [])].some((b) => b.textContent === 'God · H430'));
  [...pane('words').querySelectorAll('.word-items button')].find((b) => b.textContent === 'God · H430').click();
  await until(() => text(pane('dictionary')?.querySelector('.pinned-strong .study-heading')) === 'H430 · Hebrew');
  const dictionary = pane('dictionary');
  const name = action === 'words' ? 'Word study' : 'Find every occurrence';
  const button = [...dictionary.querySelectorAll('.pinned-strong button')].find((b) => b.textContent === name);
  const ms = await timed(() => button.click(), () => {
    const kjv = [...dictionary.querySelectorAll('.studied-bible')].find((s) => text(s.querySelector('h4')) === 'King James Version');
    return !!kjv && kjv.querySelectorAll('.study-references .reference-button').length === 100;
  });
  return JSON.stringify({ action, ms });
)";

int measure(const char* resources, Clock::time_point started, std::string body) {
  return probe::print_page_answer(resources, started, "study_probe",
                                  std::string(helpers) + body);
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  if (argc != 4) return 2;
  const std::string_view mode = argv[1];
  if (mode == "prepare") return prepare(argv[2], argv[3]);
  if (mode == "panes") {
    std::string body = panes_measure;
    body.replace(body.find("ROUNDS"), 6, argv[3]);
    return measure(argv[2], started, body);
  }
  if (mode == "words") {
    const std::string_view action = argv[3];
    if (action != "words" && action != "occurrences") return 2;
    std::string body = words_measure;
    body.replace(body.find("ACTION"), 6, action);
    return measure(argv[2], started, body);
  }
  return 2;
}
