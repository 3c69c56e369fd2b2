// The Scripture navigator's model: the books in three groups (Tanakh in
// English or Hebrew order, Apostolic Writings, Pre-Canonical Scriptures)
// for the Bible the navigator lists, where a book the shown Bible lacks can
// be read, the filter, the folding of groups and sections, and opening a
// book at a chapter and verse.

import {
  apostolicSections,
  hebrewTanakhSections,
  isCanonical,
  otherBookNames,
  otherBooksTitle,
  tanakhSections,
  type BookSection,
} from './books';
import type { Installed, ModuleBook } from './ipc';
import { hasCanonicalBooks, type Reader } from './reader';
import type { Reading } from './reading_state';

export const tanakhTitle = 'Tanakh';
export const apostolicTitle = 'Apostolic Writings';
const noneInstalledHint = 'None of the installed modules has these books.';
const notYetInstalledHint = 'Shown when a module that has them is installed.';

export interface Holder {
  key: string;
  short: string;
}

export interface BookRow {
  code: string;
  name: string;
  chapters: number;
  missing: boolean;
  holder: Holder | null;
}

export interface Section {
  title: string | null;
  books: BookRow[];
}

export interface Group {
  title: string;
  sections: Section[];
}

export interface OtherBible {
  key: string;
  short: string;
  books: ModuleBook[];
}

export interface Sources {
  // The books of the Bible the navigator lists; null before the first
  // catalogue.
  books: ModuleBook[] | null;
  others: OtherBible[];
}

// The navigator's source Bible (the first of lastBible, the current module
// and the tabs that has canonical books), its books, and every other Bible.
export function navigatorSources(reading: Reading): Sources {
  const { state, location } = reading;
  const candidates = [state.lastBible, state.key, ...state.tabs];
  const source = candidates.map((key) => reading.module(key)).find((m) => hasCanonicalBooks(m));
  const current = source !== undefined && source.key === state.key;
  let books: ModuleBook[] | null;
  if (!source) books = location.available;
  else books = current ? source.books : source.books.filter((book) => isCanonical(book.code));
  const bibles = reading.bibles().filter((m) => !(current && m.key === source.key));
  const rank = (m: Installed) => {
    if (m.key === state.key) return -1;
    const tab = state.tabs.indexOf(m.key);
    return tab >= 0 ? tab : state.tabs.length;
  };
  const others = bibles
    .map((m, index) => ({ m, index }))
    .sort((a, b) => rank(a.m) - rank(b.m) || a.index - b.index)
    .map(({ m }) => ({ key: m.key, short: m.metadata.short_name, books: m.books }));
  return { books, others };
}

function canonicalSection(section: BookSection, sources: Sources): Section {
  const own = new Map((sources.books ?? []).map((book) => [book.code, book]));
  const listsBooks = (sources.books ?? []).length > 0;
  return {
    title: section.title,
    books: section.books.map((book) => {
      const mine = own.get(book.code);
      const missing = listsBooks && !mine;
      const holding = missing ? sources.others.find((o) => o.books.some((b) => b.code === book.code)) : undefined;
      const held = holding?.books.find((b) => b.code === book.code);
      return {
        code: book.code,
        name: book.name,
        chapters: mine?.chapters ?? held?.chapters ?? book.chapters,
        missing,
        holder: holding ? { key: holding.key, short: holding.short } : null,
      };
    }),
  };
}

export function bookGroups(sources: Sources, order: 'english' | 'hebrew'): Group[] {
  const tanakh = order === 'hebrew' ? hebrewTanakhSections : tanakhSections;
  const listed = new Set<string>();
  const others: BookRow[] = [];
  for (const book of [...(sources.books ?? []), ...sources.others.flatMap((o) => o.books)]) {
    if (isCanonical(book.code) || listed.has(book.code)) continue;
    listed.add(book.code);
    const name = book.name || otherBookNames[book.code] || book.code;
    others.push({ code: book.code, name, chapters: book.chapters, missing: false, holder: null });
  }
  return [
    { title: tanakhTitle, sections: tanakh.map((section) => canonicalSection(section, sources)) },
    { title: apostolicTitle, sections: apostolicSections.map((section) => canonicalSection(section, sources)) },
    { title: otherBooksTitle, sections: others.length > 0 ? [{ title: null, books: others }] : [] },
  ];
}

// The filter as books are matched against it: its letters and digits,
// lower-cased.
export function filterKey(text: string): string {
  return text.toLowerCase().replace(/[^\p{L}\p{N}]/gu, '');
}

export function bookMatches(book: { code: string; name: string }, key: string): boolean {
  if (key === '') return true;
  const name = book.name.toLowerCase();
  if (filterKey(name).startsWith(key) || book.code.toLowerCase().startsWith(key)) return true;
  return name.split(/[^a-z0-9]+/).some((word) => word !== '' && word.startsWith(key));
}

// The groups with only the books that match; sections and groups left
// empty disappear.
export function filteredGroups(groups: Group[], filter: string): Group[] {
  const key = filterKey(filter);
  if (key === '') return groups;
  return groups
    .map((group) => ({
      ...group,
      sections: group.sections
        .map((section) => ({ ...section, books: section.books.filter((book) => bookMatches(book, key)) }))
        .filter((section) => section.books.length > 0),
    }))
    .filter((group) => group.sections.length > 0);
}

const sectionFold = (group: string, section: string) => `${group}/${section}`;

// Whether a group (section null) or a section is open. Only the user's own
// choices are in `folds`; a section nobody chose for is open when it holds
// the location's book or the shown book; while filtering all is open.
function isOpen(
  folds: ReadonlyMap<string, boolean>,
  group: Group,
  section: Section | null,
  filtering: boolean,
  books: { location: string; shown: string },
): boolean {
  if (filtering) return true;
  if (!section) return folds.get(group.title) !== false;
  if (section.title === null) return true;
  const chosen = folds.get(sectionFold(group.title, section.title));
  if (chosen !== undefined) return chosen;
  return section.books.some((book) => book.code === books.location || book.code === books.shown);
}

// Forgets the choices that closed the group or section holding `code`.
function reopenFolds(folds: Map<string, boolean>, groups: Group[], code: string) {
  for (const group of groups) {
    for (const section of group.sections) {
      if (!section.books.some((book) => book.code === code)) continue;
      if (folds.get(group.title) === false) folds.delete(group.title);
      if (section.title !== null) {
        const key = sectionFold(group.title, section.title);
        if (folds.get(key) === false) folds.delete(key);
      }
    }
  }
}

export interface NavigatorView {
  groups: Group[];
  filter: string;
  // The book whose chapters are listed.
  shown: BookRow | null;
  chapterCount: number;
  verseCount: number;
  // Whether the verse grid is shown (verse chips on, the location's book).
  verses: boolean;
  order: 'english' | 'hebrew';
  // The hint of a group without books: whether the listed Bible has books.
  hint: string;
}

export interface NavigatorOptions {
  reading: Reading;
  reader: Reader;
  onOrder(order: 'english' | 'hebrew'): void;
}

export interface Navigator {
  view(): NavigatorView;
  groupOpen(group: Group, section: Section | null): boolean;
  toggle(group: Group, section: Section | null): void;
  setFilter(text: string): void;
  // Enter in the filter: opens the first book of the filtered groups.
  openFirst(): void;
  clickBook(book: BookRow): void;
  openChapter(chapter: number): void;
  chooseVerse(verse: number): void;
  setOrder(order: 'english' | 'hebrew'): void;
  // The chapter to open a book at: the one last read there, limited to the
  // chapters of the module that will show it.
  lastChapter(code: string, count: number): number;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

export function createNavigator(options: NavigatorOptions): Navigator {
  const { reading, reader } = options;
  const { state, location } = reading;
  const folds = new Map<string, boolean>();
  const listeners = new Set<() => void>();
  let filter = '';
  let peeked: string | null = null;
  let seenPlace = '';

  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  // The groups follow the catalogue, the module shown, the tabs, the Bible
  // last read and the book order; they are made again only when one of
  // these changes (the navigator reads them on every change of the state).
  let made: { modules: unknown; available: unknown; order: string; keys: string; groups: Group[] } | null = null;
  const groups = () => {
    const keys = JSON.stringify([state.key, state.lastBible, state.tabs]);
    if (
      made &&
      made.modules === state.modules &&
      made.available === location.available &&
      made.order === location.order &&
      made.keys === keys
    ) {
      return made.groups;
    }
    const fresh = bookGroups(navigatorSources(reading), location.order);
    made = { modules: state.modules, available: location.available, order: location.order, keys, groups: fresh };
    return fresh;
  };
  const findRow = (code: string, all: Group[]) =>
    all.flatMap((g) => g.sections.flatMap((s) => s.books)).find((book) => book.code === code) ?? null;

  function verseCount(): number {
    return state.verses.reduce((most, row) => Math.max(most, row.end_verse), 0);
  }

  function lastChapter(code: string, count: number): number {
    const shownIn = reading.module(reader.bibleForBook(code))?.books.find((b) => b.code === code);
    const limit = shownIn ? shownIn.chapters : count;
    return Math.max(1, Math.min(state.chapters[code] ?? 1, limit));
  }

  function open(book: BookRow, chapter: number) {
    if (book.missing && !book.holder) return;
    reader.cancelPendingSwitch();
    const fields: { book: string; chapter: number; verse?: null } = { book: book.code, chapter };
    if (book.code !== location.book || chapter !== location.chapter) fields.verse = null;
    peeked = null;
    reading.goTo(fields);
    reopenFolds(folds, groups(), location.book);
    changed();
  }

  function clickBook(book: BookRow) {
    if (book.missing && !book.holder) {
      peeked = book.code;
      changed();
      return;
    }
    const chapter = book.code === location.book ? location.chapter : lastChapter(book.code, book.chapters);
    open(book, Math.max(1, chapter));
  }

  function groupOpen(group: Group, section: Section | null) {
    return isOpen(folds, group, section, filterKey(filter) !== '', {
      location: location.book,
      shown: peeked ?? location.book,
    });
  }

  // A move of the location reopens the folds over its book.
  const stop = reading.subscribe(() => {
    const place = JSON.stringify([location.book, location.chapter, location.verse]);
    if (place === seenPlace) return;
    seenPlace = place;
    reopenFolds(folds, groups(), location.book);
    changed();
  });

  return {
    view() {
      const all = groups();
      const shownCode = peeked ?? location.book;
      const shown = findRow(shownCode, all);
      const verses = location.showVerses && shownCode === location.book;
      const listed = (navigatorSources(reading).books ?? []).length > 0;
      return {
        groups: filteredGroups(all, filter),
        filter,
        shown,
        chapterCount: shown?.chapters ?? 0,
        verseCount: verses ? verseCount() : 0,
        verses,
        order: location.order,
        hint: listed ? noneInstalledHint : notYetInstalledHint,
      };
    },
    groupOpen,
    toggle(group, section) {
      const key = section && section.title !== null ? sectionFold(group.title, section.title) : group.title;
      folds.set(key, !groupOpen(group, section));
      changed();
    },
    setFilter(text) {
      filter = text;
      changed();
    },
    openFirst() {
      const first = filteredGroups(groups(), filter)[0]?.sections[0]?.books[0];
      if (first) clickBook(first);
    },
    clickBook,
    openChapter(chapter) {
      const row = findRow(peeked ?? location.book, groups());
      if (row) open(row, chapter);
    },
    chooseVerse(verse) {
      reading.goTo({ verse });
    },
    setOrder(order) {
      if (order === location.order) return;
      location.order = order;
      options.onOrder(order);
      reading.changed();
    },
    lastChapter,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    dispose: stop,
  };
}
