import { describe, expect, it } from 'vitest';

import {
  chapterScroll,
  copyChoice,
  createChapterCard,
  firstStrong,
  footnoteText,
  initialRows,
  nextRows,
  pickerGroups,
  verseNumber,
} from './bible_pane';
import type { Installed, Verse } from './ipc';

function row(verse: number, end = verse, part = ''): Verse {
  return {
    reference: { book: 'JHN', chapter: 3, verse, part },
    end_verse: end,
    markup: '',
    paragraph: false,
    notes: [],
    headings: [],
  };
}

function bible(key: string, language: string, books = ['GEN']): Installed {
  return {
    key,
    metadata: { id: key, kind: 'bible', title: key, short_name: key, language, direction: 'ltr', versification: '' },
    books: books.map((code) => ({ code, name: code, chapters: 1 })),
  };
}

describe('verse rows', () => {
  it.each([
    [row(16), '16'],
    [row(17, 18), '17–18'],
    [row(2, 2, 'a'), '2a'],
    [row(0), ''],
  ])('%j is numbered %j', (verse, text) => expect(verseNumber(verse)).toBe(text));

  it.each([
    ['', 0, '1'],
    ['a', 3, 'a'],
  ])('footnote %j at %i reads %j', (marker, index, text) => expect(footnoteText(marker, index)).toBe(text));
});

describe('drawing a long chapter in steps', () => {
  const psalm = Array.from({ length: 177 }, (_, i) => row(i));
  it.each([
    [null, 40],
    [10, 40],
    [100, 120],
    [170, 177],
  ])('with verse %j selected starts with %i rows', (verse, rows) => expect(initialRows(psalm, verse)).toBe(rows));

  it('adds a step at a time up to the whole chapter', () => {
    expect(nextRows(40, 177)).toBe(100);
    expect(nextRows(160, 177)).toBe(177);
    expect(initialRows([row(1), row(2)], null)).toBe(2);
  });
});

describe('the module picker', () => {
  it('groups Bibles with canonical books by language, in code order', () => {
    const groups = pickerGroups([
      bible('a', 'he'),
      bible('b', 'en'),
      bible('c', 'en'),
      bible('d', 'xx-zz'),
      bible('e', 'en', ['TOB']),
    ]);
    expect(groups.map((g) => [g.code, g.name, g.bibles.map((b) => b.key)])).toEqual([
      ['en', 'English', ['b', 'c']],
      ['he', 'Hebrew', ['a']],
      ['xx-zz', 'xx-zz', ['d']],
    ]);
  });
});

describe('copying', () => {
  const verses = [row(16), row(17, 18)];
  const base = { selected: false, selectionInChapter: false, paleo: false, inTextField: false, verses, verse: 17 };
  it.each([
    [{}, { kind: 'verse', row: verses[1] }],
    [{ verse: 18 }, { kind: 'verse', row: verses[1] }],
    [{ verse: null }, { kind: 'browser' }],
    [{ verse: 30 }, { kind: 'browser' }],
    [{ inTextField: true }, { kind: 'browser' }],
    [{ selected: true }, { kind: 'browser' }],
    [{ selected: true, paleo: true }, { kind: 'browser' }],
    [{ selected: true, paleo: true, selectionInChapter: true }, { kind: 'selection' }],
  ])('%j', (over, choice) => expect(copyChoice({ ...base, ...over })).toEqual(choice));
});

describe('the chapter’s Strong’s card', () => {
  function setup(entry: (n: string) => Promise<string>) {
    const timers: Array<() => void> = [];
    const card = createChapterCard({
      entry,
      setTimer: (run) => timers.push(run),
      clearTimer: (timer) => void (timers[(timer as number) - 1] = () => {}),
    });
    return { card, fire: () => timers.splice(0).forEach((run) => run()) };
  }
  const word = document.createElement('span');
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('fetches after the timer and shows the entry or the failure', async () => {
    const { card, fire } = setup(async (n) => (n === 'G0' ? Promise.reject('Invalid Strong’s number') : `entry ${n}`));
    card.enter(word, 'G25');
    expect(card.view).toBeNull();
    fire();
    await flush();
    expect(card.view).toEqual({ number: 'G25', entry: 'entry G25', failure: '', element: word });
    card.enter(word, 'G0');
    fire();
    await flush();
    expect(card.view).toMatchObject({ number: 'G0', entry: null, failure: 'Invalid Strong’s number' });
  });

  it('asks nothing when the word is left before the timer, and drops a late answer', async () => {
    const asked: string[] = [];
    let answer!: (text: string) => void;
    const { card, fire } = setup((n) => {
      asked.push(n);
      return new Promise((resolve) => (answer = resolve));
    });
    card.enter(word, 'H1');
    card.leave();
    fire();
    expect(asked).toEqual([]);
    card.enter(word, 'H2');
    fire();
    card.leave();
    answer('late');
    await flush();
    expect(card.view).toBeNull();
  });

  it('finds the first number of a tagged word from an event target inside it', () => {
    const w = document.createElement('span');
    w.className = 'markup-w';
    w.dataset.strong = ' H7225  H0853';
    const inner = document.createElement('b');
    w.appendChild(inner);
    expect(firstStrong(inner)).toEqual({ element: w, number: 'H7225' });
    expect(firstStrong(document.createElement('i'))).toBeNull();
  });

  it('takes no number from the page root’s own data-strong (the display setting)', () => {
    const root = document.createElement('div');
    root.dataset.strong = 'hover';
    const text = document.createElement('i');
    root.appendChild(text);
    expect(firstStrong(text)).toBeNull();
  });
});

describe('the reading keys', () => {
  const press = (key: string, mods: Partial<KeyboardEvent> = {}) => ({
    key,
    shiftKey: false,
    ctrlKey: false,
    altKey: false,
    metaKey: false,
    ...mods,
  });
  // A chapter 3000 px long in a pane 400 px high, scrolled to 1000.
  it.each([
    [press('PageDown'), 1350],
    [press(' '), 1350],
    [press('PageUp'), 650],
    [press(' ', { shiftKey: true }), 650],
    [press('ArrowDown'), 1040],
    [press('ArrowUp'), 960],
    [press('Home'), 0],
    [press('End'), 2600],
    [press('PageDown', { ctrlKey: true }), null],
    [press('ArrowDown', { shiftKey: true }), null],
    [press('ArrowDown', { altKey: true }), null],
    [press('ArrowLeft'), null],
    [press('l'), null],
  ])('%j moves it to %j', (key, top) => expect(chapterScroll(key, 1000, 400, 3000)).toBe(top));

  it('stays within the chapter', () => {
    expect(chapterScroll(press('PageDown'), 2500, 400, 3000)).toBe(2600);
    expect(chapterScroll(press('ArrowUp'), 10, 400, 3000)).toBe(0);
    expect(chapterScroll(press('End'), 0, 400, 300)).toBe(0);
  });
});
