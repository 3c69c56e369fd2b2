import { describe, expect, it } from 'vitest';

import { copyText } from './copy_text';
import { fakeProgram, type Catalog, type FakeCommands, type Installed, type Verse } from './ipc';
import { createReader, missingPassageMessage, noBibleMessage, pushedHistory } from './reader';
import { createReading, type Place } from './reading_state';
import { createUndoList } from './undo_list';

function mod(key: string, id: string, books: Array<[string, number]>, kind = 'bible'): Installed {
  return {
    key,
    metadata: {
      id,
      kind,
      title: `${id} title`,
      short_name: id.toUpperCase(),
      language: 'en',
      direction: 'ltr',
      versification: 'kjv',
    },
    books: books.map(([code, chapters]) => ({ code, name: `${code} name`, chapters })),
  };
}

const kjv = mod('/b/kjv.bible', 'crosswire-kjv', [
  ['GEN', 50],
  ['PSA', 150],
  ['JHN', 21],
]);
const web = mod('/b/web.bible', 'web', [
  ['GEN', 50],
  ['JHN', 21],
  ['TOB', 14],
]);
const apoc = mod('/b/apoc.bible', 'apoc', [
  ['TOB', 12],
  ['SIR', 51],
]);
const commentary = mod(
  '/c/mhc.commentary',
  'mhc',
  [
    ['GEN', 0],
    ['JHN', 0],
    ['JUB', 0],
  ],
  'commentary',
);
const jubilees = mod('/k/jub.book', 'jub', [['JUB', 50]], 'book');

function verse(book: string, chapter: number, v: number, end = v): Verse {
  return {
    reference: { book, chapter, verse: v, part: '' },
    end_verse: end,
    markup: `${book} ${chapter}:${v}`,
    paragraph: false,
    notes: [],
    headings: [],
  };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
const ticks = async () => {
  for (let i = 0; i < 5; i++) await tick();
};

function setup(modules: Installed[], extra: FakeCommands = {}) {
  const catalogue: Catalog = { built_in: [], modules, refused: [] };
  const program = fakeProgram({
    module_catalog: () => catalogue,
    read_chapter: ({ book, chapter }) => [verse(book, chapter, 1), verse(book, chapter, 2, 3), verse(book, chapter, 4)],
    map_reference: ({ reference }) => ({ references: [reference], message: null }),
    ...extra,
  });
  const reading = createReading({ program });
  const undo = createUndoList();
  const reader = createReader({ reading, program, undo });
  let saves = 0;
  const start = async (stored: unknown = null) => {
    await reading.restore(stored as never, () => (saves += 1));
    await settle();
  };
  const settle = async () => {
    for (let i = 0; i < 5; i++) {
      await tick();
      await reader.settled();
    }
  };
  return {
    program,
    reading,
    reader,
    undo,
    start,
    settle,
    saves: () => saves,
    state: reading.state,
    location: reading.location,
  };
}

const stored = (over: Record<string, unknown>) => ({ tabs: [], key: '', history: { places: [], index: -1 }, ...over });

describe('reading a chapter', () => {
  it('shows the KJV on a first start with every Bible as a tab, and reads its chapter', async () => {
    const t = setup([apoc, web, kjv]);
    await t.start();
    expect(t.state.tabs).toEqual([apoc.key, web.key, kjv.key]);
    expect(t.state.key).toBe(kjv.key);
    expect(t.program.argsOf('read_chapter')).toEqual([{ key: kjv.key, book: 'GEN', chapter: 1 }]);
    expect(t.state.verses).toHaveLength(3);
    expect(t.state.message).toBe('');
    expect(t.state.history).toEqual({ places: [{ key: kjv.key, book: 'GEN', chapter: 1, verse: null }], index: 0 });
    expect(t.state.lastBible).toBe(kjv.key);
    expect(t.state.chapters).toEqual({ GEN: 1 });
    expect(t.saves()).toBe(1);
  });

  it('reads again when a verse is selected and records it; a verse no row covers has the message', async () => {
    const t = setup([kjv]);
    await t.start();
    t.reading.goTo({ verse: 3 });
    await t.settle();
    expect(t.program.argsOf('read_chapter')).toHaveLength(2);
    expect(t.state.message).toBe('');
    expect(t.state.history.places.map((p) => p.verse)).toEqual([null, 3]);
    t.reading.goTo({ verse: 9 });
    await t.settle();
    expect(t.state.message).toBe(missingPassageMessage);
  });

  it('keeps only the latest of overlapping reads', async () => {
    const answers: Array<() => void> = [];
    const t = setup([kjv], {
      read_chapter: ({ book, chapter }) =>
        new Promise<Verse[]>((resolve) => answers.push(() => resolve([verse(book, chapter, 1)]))),
    });
    void t.reading.restore(null, () => {});
    await ticks();
    t.reading.goTo({ chapter: 2 });
    await ticks();
    answers[1]();
    await ticks();
    answers[0]();
    await ticks();
    expect(t.state.verses[0].reference.chapter).toBe(2);
    expect(t.state.history.places.map((p) => p.chapter)).toEqual([2]);
    expect(t.state.loading).toBe(false);
  });

  it.each([
    ['an empty chapter', () => [], missingPassageMessage, 1],
    [
      'a failed read',
      () => {
        throw 'This module is no longer installed';
      },
      'This module is no longer installed',
      0,
    ],
  ])('%s', async (_, read, message, places) => {
    const t = setup([kjv], { read_chapter: read });
    await t.start();
    expect(t.state.verses).toEqual([]);
    expect(t.state.message).toBe(message);
    expect(t.state.history.places).toHaveLength(places);
  });

  it('says so when no Bible is installed', async () => {
    const t = setup([]);
    await t.start();
    expect(t.state.message).toBe(noBibleMessage);
    expect(t.program.argsOf('read_chapter')).toEqual([]);
  });
});

describe('the Bible for a book', () => {
  it('takes the Bible remembered for Tobit, else the first Bible that has it, else any module that has it', async () => {
    const t = setup([web, apoc, kjv]);
    await t.start(stored({ tabs: [kjv.key], key: kjv.key, versions: { TOB: apoc.key } }));
    expect(t.reader.bibleForBook('TOB')).toBe(apoc.key);
    t.state.versions = {};
    expect(t.reader.bibleForBook('TOB')).toBe(web.key);
    expect(t.reader.bibleForBook('SIR')).toBe(apoc.key);
    expect(t.reader.bibleForBook('MAN')).toBe(kjv.key);
  });

  it('never chooses a module without verse rows, and never makes a non-Bible a tab', async () => {
    const t = setup([commentary, jubilees, kjv]);
    await t.start(stored({ tabs: [kjv.key], key: kjv.key }));
    expect(t.reader.bibleForBook('JHN')).toBe(kjv.key);
    t.reading.goTo({ book: 'JUB', chapter: 1 });
    await t.settle();
    expect(t.state.key).toBe(jubilees.key);
    expect(t.state.tabs).toEqual([kjv.key]);
    expect(t.state.versions.JUB).toBe(jubilees.key);
  });

  it('opens a canonical book the shown Bible lacks in a tab that has it', async () => {
    const t = setup([web, kjv]);
    await t.start(stored({ tabs: [web.key, kjv.key], key: web.key }));
    t.reading.goTo({ book: 'PSA', chapter: 23 });
    await t.settle();
    expect(t.state.key).toBe(kjv.key);
    expect(t.program.argsOf('read_chapter').at(-1)).toEqual({ key: kjv.key, book: 'PSA', chapter: 23 });
  });
});

describe('the history', () => {
  const place = (chapter: number): Place => ({ key: 'k', book: 'GEN', chapter, verse: null });

  it('drops the forward places when a new place is read, keeps 200 and ignores the same place', () => {
    const history = { places: [place(1), place(2), place(3)], index: 0 };
    expect(pushedHistory(history, place(1))).toBe(history);
    expect(pushedHistory(history, place(9))).toEqual({ places: [place(1), place(9)], index: 1 });
    const full = { places: Array.from({ length: 200 }, (_, i) => place(i + 1)), index: 199 };
    const pushed = pushedHistory(full, place(500));
    expect(pushed.places).toHaveLength(200);
    expect(pushed.places[0].chapter).toBe(2);
    expect(pushed.index).toBe(199);
  });

  it('steps back and forward without cutting the history', async () => {
    const t = setup([kjv]);
    await t.start();
    for (const chapter of [2, 3]) {
      t.reading.goTo({ chapter });
      await t.settle();
    }
    expect(t.reader.canStep(1)).toBe(false);
    t.reader.stepHistory(-1);
    await t.settle();
    t.reader.stepHistory(-1);
    await t.settle();
    expect(t.location.chapter).toBe(1);
    expect(t.reader.canStep(-1)).toBe(false);
    t.reader.stepHistory(1);
    await t.settle();
    expect(t.location.chapter).toBe(2);
    expect(t.state.history.places.map((p) => p.chapter)).toEqual([1, 2, 3]);
    t.reading.goTo({ chapter: 7 });
    await t.settle();
    expect(t.state.history.places.map((p) => p.chapter)).toEqual([1, 2, 7]);
  });

  it('returns to the module of the place even where another Bible would be chosen', async () => {
    const t = setup([web, kjv]);
    await t.start(stored({ tabs: [web.key, kjv.key], key: kjv.key }));
    t.reader.openAt(web.key, 'JHN', 3);
    await t.settle();
    t.reading.goTo({ chapter: 4 });
    await t.settle();
    t.reader.stepHistory(-1);
    await t.settle();
    expect(t.state.key).toBe(web.key);
    expect(t.program.argsOf('read_chapter').at(-1)).toEqual({ key: web.key, book: 'JHN', chapter: 3 });
  });
});

describe('switching the Bible', () => {
  async function atJohn(extra: FakeCommands = {}, modules = [kjv, web]) {
    const t = setup(modules, extra);
    await t.start(stored({ tabs: modules.map((m) => m.key), key: kjv.key }));
    t.reading.goTo({ book: 'JHN', chapter: 3, verse: 16 });
    await t.settle();
    return t;
  }

  it('maps the verse into the other numbering', async () => {
    const t = await atJohn({
      map_reference: () => ({
        references: [{ book: 'JHN', chapter: 3, verse: 17, part: '' }],
        message: 'Numbering correspondence is not known for these Bibles; showing the same printed reference.',
      }),
    });
    await t.reader.showBible(web.key);
    await t.settle();
    expect(t.program.argsOf('map_reference')).toEqual([
      { from: kjv.key, to: web.key, reference: { book: 'JHN', chapter: 3, verse: 16, part: '' } },
    ]);
    expect(t.state.key).toBe(web.key);
    expect([t.location.book, t.location.chapter, t.location.verse]).toEqual(['JHN', 3, 17]);
    expect(t.state.mapping).toBe(
      'Numbering correspondence is not known for these Bibles; showing the same printed reference.',
    );
  });

  it('opens at the first of several verses and names them all', async () => {
    const t = await atJohn({
      map_reference: () => ({
        references: [
          { book: 'JHN', chapter: 3, verse: 16, part: '' },
          { book: 'JHN', chapter: 3, verse: 17, part: '' },
        ],
        message: null,
      }),
    });
    await t.reader.showBible(web.key);
    expect(t.state.mapping).toBe('This passage corresponds to JHN 3:16, JHN 3:17.');
    expect(t.location.verse).toBe(16);
  });

  it('keeps the place when mapping fails', async () => {
    const t = await atJohn({
      map_reference: () => {
        throw 'This module is no longer installed';
      },
    });
    await t.reader.showBible(web.key);
    expect(t.state.mapping).toBe('This module is no longer installed');
    expect([t.state.key, t.location.chapter, t.location.verse]).toEqual([web.key, 3, 16]);
  });

  it('opens a Bible without the book at its first book and stays there', async () => {
    const t = setup([web, apoc, kjv]);
    await t.start(stored({ tabs: [web.key, kjv.key], key: web.key }));
    t.reading.goTo({ book: 'TOB', chapter: 2 });
    await t.settle();
    await t.reader.showBible(kjv.key);
    await t.settle();
    expect(t.state.mapping).toBe('CROSSWIRE-KJV has no TOB name, so it opens at GEN name 1.');
    expect([t.state.key, t.location.book, t.location.chapter, t.location.verse]).toEqual([kjv.key, 'GEN', 1, null]);
    expect(t.program.argsOf('read_chapter').at(-1)).toEqual({ key: kjv.key, book: 'GEN', chapter: 1 });
  });

  it('drops a switch overtaken by a pick', async () => {
    let answer!: () => void;
    const t = await atJohn({
      map_reference: ({ reference }) =>
        new Promise((resolve) => (answer = () => resolve({ references: [reference], message: null }))),
    });
    const switching = t.reader.showBible(web.key);
    await tick();
    t.reader.cancelPendingSwitch();
    answer();
    await switching;
    expect(t.state.key).toBe(kjv.key);
  });
});

describe('the tabs', () => {
  it('closes a tab with an undo entry that puts it back where it was', async () => {
    const t = setup([apoc, web, kjv]);
    await t.start(stored({ tabs: [web.key, kjv.key, apoc.key], key: kjv.key }));
    t.reader.closeTab(kjv.key);
    await t.settle();
    expect(t.state.tabs).toEqual([web.key, apoc.key]);
    expect(t.state.key).toBe(web.key);
    expect(t.undo.shown?.label).toBe('CROSSWIRE-KJV tab closed');
    expect(t.undo.shown?.key).toBe(`bible:${kjv.key}`);
    await t.undo.undo();
    await t.settle();
    expect(t.state.tabs).toEqual([web.key, kjv.key, apoc.key]);
    expect(t.state.key).toBe(kjv.key);
  });

  it('shows nothing after the last Bible tab is closed', async () => {
    const t = setup([kjv]);
    await t.start();
    t.reader.closeTab(kjv.key);
    await t.settle();
    expect([t.state.key, t.state.tabs, t.state.message]).toEqual(['', [], noBibleMessage]);
  });

  it('moves tabs among those shown and cycles through them', async () => {
    const t = setup([apoc, web, kjv]);
    await t.start(stored({ tabs: [web.key, apoc.key, kjv.key], key: web.key }));
    expect(t.reader.shownTabs().map((m) => m.key)).toEqual([web.key, kjv.key]);
    t.reader.moveTab(web.key, -1);
    expect(t.state.tabs).toEqual([web.key, apoc.key, kjv.key]);
    t.reader.moveTab(web.key, 1);
    expect(t.state.tabs).toEqual([kjv.key, apoc.key, web.key]);
    t.reader.moveTabTo(web.key, 0);
    expect(t.state.tabs).toEqual([web.key, kjv.key, apoc.key]);
    t.reader.moveTabTo('unknown', 0);
    t.reader.moveTabTo(web.key, 3);
    expect(t.state.tabs).toEqual([web.key, kjv.key, apoc.key]);
    t.reader.cycleBible(-1);
    await t.settle();
    expect(t.state.key).toBe(kjv.key);
    t.reader.cycleBible(1);
    await t.settle();
    expect(t.state.key).toBe(web.key);
  });

  it('shows every Bible that has an other book, in catalogue order', async () => {
    const t = setup([apoc, web, kjv]);
    await t.start(stored({ tabs: [kjv.key], key: kjv.key }));
    t.reading.goTo({ book: 'TOB', chapter: 1 });
    await t.settle();
    expect(t.reader.shownTabs().map((m) => m.key)).toEqual([apoc.key, web.key]);
    expect(t.state.tabs).toEqual([kjv.key]);
  });
});

describe('opening at a chosen place', () => {
  it('shows that module at that chapter, with no verse and no mapping, once', async () => {
    const t = setup([web, kjv]);
    await t.start(stored({ tabs: [kjv.key], key: kjv.key }));
    t.state.mapping = 'old';
    t.reader.openAt(web.key, 'GEN', 5);
    await t.settle();
    expect([t.state.key, t.location.book, t.location.chapter, t.location.verse, t.state.mapping]).toEqual([
      web.key,
      'GEN',
      5,
      null,
      '',
    ]);
    expect(t.state.tabs).toEqual([kjv.key, web.key]);
    expect(t.program.argsOf('read_chapter').at(-1)).toEqual({ key: web.key, book: 'GEN', chapter: 5 });
  });
});

describe('the copy text', () => {
  const rows = [verse('JHN', 3, 16), verse('JHN', 3, 17, 18)];
  const plain = (markup: string) => `«${markup}»`;
  it.each([
    [{ reference: 'after', numbers: true, bible: true }, '16 «JHN 3:16»\n17–18 «JHN 3:17»\nJohn 3:16–18 — KJV'],
    [{ reference: 'before', numbers: false, bible: true }, 'John 3:16–18 — KJV\n«JHN 3:16»\n«JHN 3:17»'],
    [{ reference: 'none', numbers: true, bible: true }, '16 «JHN 3:16»\n17–18 «JHN 3:17»\nKJV'],
    [{ reference: 'none', numbers: false, bible: false }, '«JHN 3:16»\n«JHN 3:17»'],
    [{ reference: 'before', numbers: true, bible: false }, 'John 3:16–18\n16 «JHN 3:16»\n17–18 «JHN 3:17»'],
  ] as const)('%j', (format, text) => expect(copyText(rows, 'John', 'KJV', format, plain)).toBe(text));

  it('labels a chapter that starts with its heading row by the chapter alone', () => {
    expect(
      copyText(
        [verse('PSA', 119, 0), verse('PSA', 119, 1)],
        'Psalms',
        'KJV',
        { reference: 'after', numbers: true, bible: false },
        plain,
      ),
    ).toBe('«PSA 119:0»\n1 «PSA 119:1»\nPsalms 119');
    expect(copyText([], 'John', 'KJV', { reference: 'after', numbers: true, bible: true }, plain)).toBe('');
  });
});
