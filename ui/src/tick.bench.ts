// One 500 ms tick of the main window with 200 modules installed, 66 books
// each: the scale check, the session pull, the returned panes and the
// catalogue poll, which finds the catalogue unchanged (the common case).
// "with the answer's parse" includes reading the catalogue's JSON, as the
// bridge does for every answer; "tick only" hands the tick answers already
// read.
import { bench, describe } from 'vitest';

import { canonicalBooks } from './books';
import { createFrame } from './frame';
import { fakeProgram, type Catalog, type Installed } from './ipc';
import { fallbackSettings } from './settings_store';

(globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

function catalogue(): Catalog {
  const modules: Installed[] = Array.from({ length: 200 }, (_, i) => ({
    key: `/home/reader/.local/share/tavrell-orvane/modules/bibles/module-${String(i).padStart(3, '0')}.bible`,
    metadata: {
      id: `module-${i}`,
      kind: i % 4 === 0 ? 'commentary' : 'bible',
      title: `Module number ${i}`,
      short_name: `M${i}`,
      language: 'en',
      direction: 'ltr',
      versification: 'kjv',
    },
    books: canonicalBooks.map((book) => ({ code: book.code, name: book.name, chapters: book.chapters })),
  }));
  return { built_in: [], modules, refused: [] };
}

const text = JSON.stringify(catalogue());
const parsed = Array.from({ length: 8 }, () => JSON.parse(text) as Catalog);
let next = 0;

async function frameWith(answer: () => Catalog) {
  const program = fakeProgram({
    load_settings: () => fallbackSettings(),
    save_settings: () => null,
    screen_width: () => 1920,
    notes_action: () => [],
    notes_close_pending: () => false,
    module_catalog: answer,
    session_state: () => null,
    publish_session: () => null,
    returned_panes: () => [],
  });
  const element = document.createElement('div');
  document.body.append(element);
  const frame = createFrame({ program, search: '', autoResize: false, systemDark: () => false });
  await frame.start(element);
  return frame;
}

const withParse = await frameWith(() => JSON.parse(text));
const tickOnly = await frameWith(() => parsed[next++ % parsed.length]);

describe(`tick with 200 modules (catalogue ${Math.round(text.length / 1024)} KiB)`, () => {
  bench("with the answer's parse", async () => {
    await withParse.tick();
  });
  bench('tick only', async () => {
    await tickOnly.tick();
  });
});
