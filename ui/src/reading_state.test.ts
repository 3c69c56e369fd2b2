import { describe, expect, it } from 'vitest';

import { fakeProgram, type Catalog, type Installed } from './ipc';
import { createReading, rekeyed, restoredComparisons, restoredHistory, sameCatalogue } from './reading_state';

function mod(key: string, id: string, kind = 'bible', books = ['GEN', 'JHN']): Installed {
  return {
    key,
    metadata: {
      id,
      kind,
      title: id.toUpperCase(),
      short_name: id,
      language: 'en',
      direction: 'ltr',
      versification: 'kjv',
    },
    books: books.map((code) => ({ code, name: code, chapters: 10 })),
  };
}

function catalogue(...modules: Installed[]): Catalog {
  return { built_in: [], modules, refused: [] };
}

function setup(initial: Catalog) {
  let current = initial;
  const program = fakeProgram({ module_catalog: () => current, strong_entry: ({ number }) => `entry ${number}` });
  const reading = createReading({ program });
  return { program, reading, set: (next: Catalog) => void (current = next) };
}

describe('restoring the history', () => {
  const place = (chapter: number) => ({ key: 'k', book: 'GEN', chapter, verse: null });

  it('keeps the last 200 places and follows the index', () => {
    const places = Array.from({ length: 250 }, (_, i) => place(i + 1));
    expect(restoredHistory({ places, index: 400 })).toEqual({ places: places.slice(50), index: 199 });
    expect(restoredHistory({ places, index: 100 }).index).toBe(50);
    expect(restoredHistory({ places, index: 'x' }).index).toBe(199);
  });

  it('drops bad places and moves the index down by those before it', () => {
    const stored = [
      place(1),
      { ...place(0) },
      place(3),
      { key: 'k', book: 'GEN', chapter: 4, verse: -1 },
      place(5),
      { ...place(6), verse: 2, extra: 1 },
    ];
    const history = restoredHistory({ places: stored, index: 4 });
    expect(history.places.map((p) => p.chapter)).toEqual([1, 3, 5, 6]);
    expect(history.places[3]).toEqual({ key: 'k', book: 'GEN', chapter: 6, verse: 2 });
    expect(history.index).toBe(2);
  });

  it.each([null, [], { places: 'x' }])('an unusable history %j is empty', (value) =>
    expect(restoredHistory(value)).toEqual({ places: [], index: -1 }),
  );

  it('clamps the index', () => {
    expect(restoredHistory({ places: [place(1)], index: -5 }).index).toBe(-1);
    expect(restoredHistory({ places: [], index: 3 }).index).toBe(-1);
  });
});

describe('restoring comparisons', () => {
  it.each([
    [['a'], ['', '']],
    ['x', ['', '']],
    [
      ['a', 'b', 'c', 'd', 'e', 'f', 'g'],
      ['a', 'b', 'c', 'd', 'e', 'f'],
    ],
    [
      ['a', 5],
      ['a', ''],
    ],
    [
      ['', ''],
      ['', ''],
    ],
  ])('%j gives %j', (stored, restored) => expect(restoredComparisons(stored)).toEqual(restored));
});

describe('re-keying', () => {
  it('follows a built-in book to the module of its id and kind', () => {
    const moved = mod('/new/modules/bibles/crosswire-kjv.bible', 'crosswire-kjv');
    expect(rekeyed('/usr/share/app/built-in-books/bibles/crosswire-kjv.bible', [moved])).toBe(moved.key);
    expect(rekeyed('/usr/share/app/built-in-books/bibles/crosswire-kjv.commentary', [moved])).toContain(
      'built-in-books',
    );
    expect(rekeyed('/home/u/modules/bibles/crosswire-kjv.bible', [mod('/x', 'crosswire-kjv')])).toBe(
      '/home/u/modules/bibles/crosswire-kjv.bible',
    );
  });
});

describe('reading state', () => {
  it('on a first start makes every Bible a tab and shows the KJV', async () => {
    const { reading } = setup(
      catalogue(
        mod('/a.bible', 'web'),
        mod('/c.commentary', 'mhc', 'commentary'),
        mod('/b/crosswire-kjv.bible', 'crosswire-kjv'),
        mod('/c.bible', 'asv'),
      ),
    );
    const saves: number[] = [];
    await reading.restore(null, () => saves.push(1));
    expect(reading.state.tabs).toEqual(['/a.bible', '/b/crosswire-kjv.bible', '/c.bible']);
    expect(reading.state.key).toBe('/b/crosswire-kjv.bible');
    expect(reading.state.started).toBe(true);
    expect(reading.location.available?.map((b) => b.code)).toEqual(['GEN', 'JHN']);
    reading.requestSave();
    expect(saves).toEqual([1]);
  });

  it('knows it has a catalogue only once one came, empty or not', async () => {
    const { reading } = setup(catalogue());
    expect(reading.catalogued).toBe(false);
    await reading.restore(null, () => {});
    expect(reading.catalogued).toBe(true);
    expect(reading.state.modules).toEqual([]);
  });

  it('applies at restore a catalogue asked for before it, asking no second time', async () => {
    const { program, reading } = setup(catalogue(mod('/a.bible', 'web')));
    reading.prefetchCatalogue();
    await reading.restore(null, () => {});
    expect(program.argsOf('module_catalog')).toHaveLength(1);
    expect(reading.state.modules.map((m) => m.key)).toEqual(['/a.bible']);
    // The next refresh asks again.
    await reading.refreshCatalogue();
    expect(program.argsOf('module_catalog')).toHaveLength(2);
  });

  it('without the KJV shows the first tab; without a Bible shows none', async () => {
    const first = setup(catalogue(mod('/a.bible', 'web'), mod('/c.bible', 'asv')));
    await first.reading.restore(null, () => {});
    expect(first.reading.state.key).toBe('/a.bible');
    const none = setup(catalogue(mod('/c.commentary', 'mhc', 'commentary')));
    await none.reading.restore(null, () => {});
    expect(none.reading.state.key).toBe('');
    expect(none.reading.location.available).toEqual([]);
  });

  it('restores a stored reader and adds no tab for Bibles already installed', async () => {
    const { reading, set } = setup(catalogue(mod('/a.bible', 'web'), mod('/b.bible', 'asv')));
    await reading.restore(
      {
        tabs: ['/b.bible', 7, '/gone.bible'],
        key: '/b.bible',
        red: false,
        paleo: true,
        showVerses: true,
        copyFormat: { reference: 'sideways', numbers: false },
        history: { places: [{ key: '/b.bible', book: 'JHN', chapter: 3, verse: 16 }], index: 0 },
        versions: { TOB: '/a.bible', SIR: 5 },
        chapters: { JHN: 3, GEN: 0, EXO: 2.5 },
      },
      () => {},
    );
    const s = reading.state;
    expect(s.tabs).toEqual(['/b.bible']);
    expect(s.key).toBe('/b.bible');
    expect([s.red, s.paleo]).toEqual([false, true]);
    expect(s.copyFormat).toEqual({ reference: 'after', numbers: false, bible: true });
    expect(s.versions).toEqual({ TOB: '/a.bible' });
    expect(s.chapters).toEqual({ JHN: 3 });
    expect(reading.location).toMatchObject({ book: 'JHN', chapter: 3, verse: 16, showVerses: true });

    // A Bible installed later becomes a tab at the next refresh.
    set(catalogue(mod('/a.bible', 'web'), mod('/b.bible', 'asv'), mod('/d.bible', 'lxx')));
    await reading.refreshCatalogue();
    expect(s.tabs).toEqual(['/b.bible', '/d.bible']);
  });

  it('takes the key of the current place when the stored reader has none', async () => {
    const { reading } = setup(catalogue(mod('/a.bible', 'web'), mod('/b.bible', 'asv')));
    await reading.restore(
      {
        tabs: ['/a.bible', '/b.bible'],
        history: { places: [{ key: '/b.bible', book: 'GEN', chapter: 2, verse: null }], index: 0 },
      },
      () => {},
    );
    expect(reading.state.key).toBe('/b.bible');
  });

  it('keeps tabs, places and columns of a re-keyed built-in book', async () => {
    const oldKey = '/opt/app/built-in-books/bibles/crosswire-kjv.bible';
    const moved = mod('/data/built-in-books/bibles/crosswire-kjv.bible', 'crosswire-kjv');
    const { reading } = setup(catalogue(moved, mod('/b.bible', 'asv')));
    await reading.restore(
      {
        tabs: [oldKey, '/b.bible', moved.key],
        key: oldKey,
        lastBible: oldKey,
        comparisons: [oldKey, '/b.bible'],
        versions: { TOB: oldKey },
        history: { places: [{ key: oldKey, book: 'JHN', chapter: 1, verse: null }], index: 0 },
      },
      () => {},
    );
    const s = reading.state;
    expect(s.tabs).toEqual([moved.key, '/b.bible']);
    expect(s.key).toBe(moved.key);
    expect(s.lastBible).toBe(moved.key);
    expect(s.comparisons).toEqual([moved.key, '/b.bible']);
    expect(s.versions.TOB).toBe(moved.key);
    expect(s.history.places[0].key).toBe(moved.key);
  });

  it('applies an unchanged catalogue once and refetches a pinned entry on a change', async () => {
    const { program, reading, set } = setup(catalogue(mod('/a.bible', 'web')));
    await reading.restore(null, () => {});
    let heard = 0;
    reading.subscribe(() => heard++);
    await reading.refreshCatalogue();
    expect(heard).toBe(0);
    reading.state.strong = 'G25';
    set(catalogue(mod('/a.bible', 'web'), mod('/z.bible', 'z')));
    await reading.refreshCatalogue();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(reading.state.dictionary).toBe('entry G25');
    expect(program.argsOf('strong_entry')).toEqual([{ number: 'G25' }]);
    expect(heard).toBeGreaterThan(0);
  });

  it('asks with the revision it holds, and a null answer changes nothing', async () => {
    // The program's side: null while `known` is the current revision.
    let current = { ...catalogue(mod('/a.bible', 'web')), revision: 7 };
    const program = fakeProgram({
      module_catalog: ({ known }) => (known === current.revision ? null : current),
      strong_entry: () => '',
    });
    const reading = createReading({ program });
    await reading.restore(null, () => {});
    let heard = 0;
    reading.subscribe(() => heard++);
    await reading.refreshCatalogue();
    expect(heard).toBe(0);
    // Same content under a new revision: nothing applied, the new one held.
    current = { ...current, revision: 8 };
    await reading.refreshCatalogue();
    await reading.refreshCatalogue();
    expect(heard).toBe(0);
    current = { ...catalogue(mod('/a.bible', 'web'), mod('/z.bible', 'z')), revision: 9 };
    await reading.refreshCatalogue();
    expect(reading.state.modules.map((m) => m.key)).toEqual(['/a.bible', '/z.bible']);
    // A forced refresh takes the whole catalogue.
    await reading.refreshCatalogue(true);
    expect(program.argsOf('module_catalog')).toEqual([{}, { known: 7 }, { known: 7 }, { known: 8 }, { known: 8 }, {}]);
  });

  it('moves off a Bible that went away, to the KJV tab, and clears the mapping message', async () => {
    const { reading, set } = setup(
      catalogue(mod('/a.bible', 'web'), mod('/k/crosswire-kjv.bible', 'other-id'), mod('/b.bible', 'asv')),
    );
    await reading.restore({ tabs: ['/a.bible', '/k/crosswire-kjv.bible', '/b.bible'], key: '/a.bible' }, () => {});
    reading.state.mapping = 'old';
    set(catalogue(mod('/k/crosswire-kjv.bible', 'other-id'), mod('/b.bible', 'asv')));
    await reading.refreshCatalogue();
    expect(reading.state.key).toBe('/k/crosswire-kjv.bible');
    expect(reading.state.tabs).toEqual(['/k/crosswire-kjv.bible', '/b.bible']);
    expect(reading.state.mapping).toBe('');
  });

  it('with history but no tabs left shows nothing rather than a fallback', async () => {
    const { reading, set } = setup(catalogue(mod('/a.bible', 'web')));
    await reading.restore(
      {
        tabs: ['/a.bible'],
        key: '/a.bible',
        history: { places: [{ key: '/a.bible', book: 'GEN', chapter: 1, verse: null }], index: 0 },
      },
      () => {},
    );
    set(catalogue(mod('/b.bible', 'asv')));
    await reading.refreshCatalogue();
    // /b.bible is new, so it became a tab, and the first tab is shown.
    expect(reading.state.key).toBe('/b.bible');
    set(catalogue());
    await reading.refreshCatalogue();
    expect(reading.state.key).toBe('');
  });

  it('snapshots the stored reader in its key order, as a copy', async () => {
    const { reading } = setup(catalogue(mod('/a.bible', 'web')));
    await reading.restore(
      {
        tabs: ['/a.bible'],
        history: { places: [{ key: '/a.bible', book: 'GEN', chapter: 1, verse: null }], index: 0 },
      },
      () => {},
    );
    const shot = reading.snapshot();
    expect(Object.keys(shot)).toEqual([
      'tabs',
      'comparisons',
      'copyFormat',
      'key',
      'red',
      'paleo',
      'showVerses',
      'history',
      'lastBible',
      'versions',
      'chapters',
    ]);
    expect(shot.history).toEqual({ places: [{ key: '/a.bible', book: 'GEN', chapter: 1, verse: null }], index: 0 });
    shot.tabs.push('x');
    expect(reading.state.tabs).toEqual(['/a.bible']);
  });
});

it('compares catalogues by what they hold', () => {
  const a = catalogue(mod('/a.bible', 'web'), mod('/b.bible', 'asv'));
  const copy = () => JSON.parse(JSON.stringify(a)) as Catalog;
  expect(sameCatalogue(a, copy())).toBe(true);
  const renamed = copy();
  renamed.modules[1].books[0].name = 'Genesis';
  const retitled = copy();
  retitled.modules[0].metadata.title = 'x';
  const refused = copy();
  refused.refused.push({ path: '/x', message: 'no' });
  const extra = copy();
  (extra.modules[0].books[1] as unknown as Record<string, unknown>).extra = 1;
  const fewer = copy();
  fewer.modules.pop();
  for (const other of [renamed, retitled, refused, extra, fewer]) expect(sameCatalogue(a, other)).toBe(false);
});
