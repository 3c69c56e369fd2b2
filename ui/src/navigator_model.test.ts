import { describe, expect, it, vi } from 'vitest';

import { fakeProgram, type Catalog, type Installed } from './ipc';
import {
  apostolicTitle,
  bookGroups,
  bookMatches,
  createNavigator,
  filterKey,
  filteredGroups,
  navigatorSources,
  tanakhTitle,
  type BookRow,
  type Group,
} from './navigator_model';
import { createReader } from './reader';
import { createReading } from './reading_state';
import { createUndoList } from './undo_list';

function bible(key: string, short: string, books: Array<[string, number, string?]>): Installed {
  return {
    key,
    metadata: {
      id: short,
      kind: 'bible',
      title: short,
      short_name: short,
      language: 'en',
      direction: 'ltr',
      versification: 'kjv',
    },
    books: books.map(([code, chapters, name]) => ({ code, name: name ?? code, chapters })),
  };
}

// A Bible without Tobit and without Jude, another with both.
const nt = bible('/nt.bible', 'NT', [
  ['MAT', 28, 'Matthew'],
  ['JHN', 21, 'John'],
  ['1SA', 31, '1 Samuel'],
]);
const lxx = bible('/lxx.bible', 'LXX', [
  ['GEN', 50, 'Genesis'],
  ['JUD', 1, 'Jude'],
  ['TOB', 14, 'Tobias'],
  ['1SA', 20, '1 Samuel'],
]);

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

async function setup(modules: Installed[], reader: Record<string, unknown> = {}) {
  const catalogue: Catalog = { built_in: [], modules, refused: [] };
  const program = fakeProgram({
    module_catalog: () => catalogue,
    read_chapter: ({ book, chapter }) =>
      [1, 2, 3].map((verse) => ({
        reference: { book, chapter, verse, part: '' },
        end_verse: verse === 3 ? 5 : verse,
        markup: 'x',
        paragraph: false,
        notes: [],
        headings: [],
      })),
    map_reference: ({ reference }) => ({ references: [reference], message: null }),
  });
  const reading = createReading({ program });
  const r = createReader({ reading, program, undo: createUndoList() });
  const first = { key: modules[0].key, book: modules[0].books[0].code, chapter: 1, verse: null };
  const stored = { tabs: modules.map((m) => m.key), key: first.key, history: { places: [first], index: 0 }, ...reader };
  await reading.restore(stored, () => {});
  const onOrder = vi.fn();
  const navigator = createNavigator({ reading, reader: r, onOrder });
  const settle = async () => {
    for (let i = 0; i < 4; i++) {
      await tick();
      await r.settled();
    }
  };
  await settle();
  return { reading, reader: r, navigator, onOrder, settle, program };
}

const rows = (groups: Group[], title: string) =>
  groups.find((g) => g.title === title)?.sections.flatMap((s) => s.books) ?? [];
const row = (groups: Group[], code: string) =>
  groups.flatMap((g) => g.sections.flatMap((s) => s.books)).find((b) => b.code === code) as BookRow;

describe('the book groups', () => {
  it('lists books the source lacks where another Bible has them, and its other books', async () => {
    const { reading } = await setup([nt, lxx]);
    const groups = bookGroups(navigatorSources(reading), 'english');
    expect(groups.map((g) => g.title)).toEqual([tanakhTitle, apostolicTitle, 'Pre-Canonical Scriptures']);
    expect(row(groups, 'JUD')).toEqual({
      code: 'JUD',
      name: 'Jude',
      chapters: 1,
      missing: true,
      holder: { key: lxx.key, short: 'LXX' },
    });
    expect(row(groups, 'EXO')).toMatchObject({ missing: true, holder: null, chapters: 40 });
    expect(row(groups, '1SA')).toMatchObject({ missing: false, chapters: 31 });
    expect(rows(groups, 'Pre-Canonical Scriptures')).toEqual([
      { code: 'TOB', name: 'Tobias', chapters: 14, missing: false, holder: null },
    ]);
  });

  it('puts the Tanakh in Hebrew order', async () => {
    const { reading } = await setup([nt, lxx]);
    const tanakh = bookGroups(navigatorSources(reading), 'hebrew')[0];
    expect(tanakh.sections.map((s) => s.title)).toEqual(['Torah', "Prophets (Nevi'im)", 'Writings (Ketuvim)']);
    expect(tanakh.sections[2].books[0].code).toBe('PSA');
  });

  it('orders the other Bibles current first, then tabs, then the catalogue', async () => {
    const third = bible('/x.bible', 'X', [['GEN', 50]]);
    const start = { key: nt.key, book: 'MAT', chapter: 1, verse: null };
    const { reading } = await setup([lxx, nt, third], {
      tabs: [nt.key, third.key],
      key: nt.key,
      history: { places: [start], index: 0 },
    });
    expect(navigatorSources(reading).others.map((o) => o.key)).toEqual([third.key, lxx.key]);
    reading.state.lastBible = lxx.key;
    expect(navigatorSources(reading).others.map((o) => o.key)).toEqual([nt.key, third.key, lxx.key]);
  });
});

describe('filtering', () => {
  const samuel = [
    { code: '1SA', name: '1 Samuel' },
    { code: '2SA', name: '2 Samuel' },
  ];
  it.each([
    ['1 sam', ['1SA']],
    ['sam', ['1SA', '2SA']],
    ['2s', ['2SA']],
    ['', ['1SA', '2SA']],
    ['amuel', []],
  ])('%j matches %j', (filter, codes) =>
    expect(samuel.filter((book) => bookMatches(book, filterKey(filter))).map((b) => b.code)).toEqual(codes),
  );

  it('leaves out empty sections and groups', async () => {
    const { reading } = await setup([nt, lxx]);
    const groups = filteredGroups(bookGroups(navigatorSources(reading), 'english'), 'sam');
    expect(groups.map((g) => g.title)).toEqual([tanakhTitle]);
    expect(groups[0].sections.map((s) => [s.title, s.books.map((b) => b.name)])).toEqual([
      ['History', ['1 Samuel', '2 Samuel']],
    ]);
    expect(filteredGroups(groups, 'zzz')).toEqual([]);
  });
});

describe('the navigator', () => {
  it('keeps the current chapter for the current book and opens the last chapter read elsewhere', async () => {
    const { navigator, reading, settle } = await setup([nt, lxx]);
    reading.goTo({ book: 'JHN', chapter: 3, verse: 16 });
    await settle();
    navigator.clickBook(row(navigator.view().groups, 'JHN'));
    expect([reading.location.chapter, reading.location.verse]).toEqual([3, 16]);
    reading.state.chapters['1SA'] = 25;
    navigator.clickBook(row(navigator.view().groups, '1SA'));
    await settle();
    expect([reading.location.book, reading.location.chapter, reading.location.verse]).toEqual(['1SA', 25, null]);
    // 1 Samuel has 20 chapters in the LXX.
    expect(navigator.lastChapter('1SA', 31)).toBe(25);
    reading.state.chapters['TOB'] = 30;
    expect(navigator.lastChapter('TOB', 14)).toBe(14);
  });

  it('peeks at a book no Bible has without moving the location', async () => {
    const { navigator, reading } = await setup([nt, lxx]);
    navigator.clickBook(row(navigator.view().groups, 'EXO'));
    const view = navigator.view();
    expect(view.shown?.code).toBe('EXO');
    expect(view.chapterCount).toBe(40);
    navigator.openChapter(2);
    expect(reading.location.book).toBe('MAT');
  });

  it('opens a book the source lacks in a Bible that has it', async () => {
    const { navigator, reading, settle } = await setup([nt, lxx]);
    navigator.clickBook(row(navigator.view().groups, 'JUD'));
    await settle();
    expect([reading.state.key, reading.location.book, reading.location.chapter]).toEqual([lxx.key, 'JUD', 1]);
  });

  it('folds a section, reopens it when the location returns to its book, and opens all while filtering', async () => {
    const { navigator, reading, settle } = await setup([nt, lxx]);
    const groups = () => navigator.view().groups;
    const gospels = () => groups()[1].sections[0];
    expect(navigator.groupOpen(groups()[1], gospels())).toBe(true);
    expect(navigator.groupOpen(groups()[0], groups()[0].sections[0])).toBe(false);
    navigator.toggle(groups()[1], gospels());
    expect(navigator.groupOpen(groups()[1], gospels())).toBe(false);
    navigator.toggle(groups()[0], null);
    expect(navigator.groupOpen(groups()[0], null)).toBe(false);
    navigator.setFilter('ge');
    expect(navigator.groupOpen(groups()[0], null)).toBe(true);
    navigator.setFilter('');
    reading.goTo({ book: 'GEN', chapter: 1 });
    await settle();
    expect(navigator.groupOpen(groups()[0], null)).toBe(true);
    reading.goTo({ book: 'MAT', chapter: 1 });
    await settle();
    expect(navigator.groupOpen(groups()[1], gospels())).toBe(true);
  });

  it('opens the first filtered book on Enter and lists verses when verse chips are on', async () => {
    const { navigator, reading, settle } = await setup([nt, lxx]);
    navigator.setFilter('joh');
    navigator.openFirst();
    await settle();
    expect(reading.location.book).toBe('JHN');
    expect(navigator.view().verseCount).toBe(0);
    reading.location.showVerses = true;
    expect(navigator.view().verseCount).toBe(5);
    navigator.chooseVerse(4);
    expect(reading.location.verse).toBe(4);
  });

  it('changes the book order through the frame', async () => {
    const { navigator, onOrder, reading } = await setup([nt]);
    navigator.setOrder('hebrew');
    navigator.setOrder('hebrew');
    expect(onOrder.mock.calls).toEqual([['hebrew']]);
    expect(reading.location.order).toBe('hebrew');
  });
});
