// What the Bible pane shows, decided apart from its view: the tab strip and
// its labels, the module picker's language groups, the verse rows' numbers
// and selection, what a copy puts on the clipboard, and the Strong's card
// of the chapter with its numbered fetches.

import { bookName, isCanonical, otherBooksTitle } from './books';
import type { Installed, Verse } from './ipc';
import { hasCanonicalBooks, type Reader } from './reader';
import type { Reading } from './reading_state';

export interface TabView {
  key: string;
  short: string;
  title: string;
  tooltip: string;
  selected: boolean;
}

export interface StripView {
  canonical: boolean;
  tabs: TabView[];
  label: string;
  compactFirst: string;
  compactLabel: string;
  // The module shown: its title, direction and language.
  title: string;
  direction: 'ltr' | 'rtl';
  language: string;
  paneTitle: string;
}

export function stripView(reading: Reading, reader: Reader): StripView {
  const { state, location } = reading;
  const canonical = isCanonical(location.book);
  const shown = reading.module(state.key);
  return {
    canonical,
    tabs: reader.shownTabs().map((m) => ({
      key: m.key,
      short: m.metadata.short_name,
      title: m.metadata.title,
      tooltip: canonical ? 'Drag onto another tab to move it' : m.metadata.title,
      selected: m.key === state.key,
    })),
    label: canonical ? 'Installed Bibles' : 'Installed versions',
    compactFirst: canonical ? 'Other Bibles' : 'Other versions',
    compactLabel: canonical ? 'Other open Bibles' : 'Other installed versions',
    title: shown?.metadata.title || 'Bible',
    direction: shown?.metadata.direction === 'rtl' ? 'rtl' : 'ltr',
    language: shown?.metadata.language ?? '',
    paneTitle: canonical ? 'Bible' : otherBooksTitle,
  };
}

// The name of the book being read, as the module shown names it.
export function shownBookName(reading: Reading): string {
  const book = reading.location.book;
  return reading.location.available?.find((b) => b.code === book)?.name || bookName(book);
}

export interface PickerGroup {
  code: string;
  name: string;
  bibles: Installed[];
}

function languageName(code: string): string {
  try {
    const name = new Intl.DisplayNames(['en'], { type: 'language', fallback: 'none' }).of(code);
    return name || code;
  } catch {
    return code;
  }
}

// Every Bible with canonical books under its language's English name,
// languages in code order.
export function pickerGroups(bibles: readonly Installed[]): PickerGroup[] {
  const groups = new Map<string, Installed[]>();
  for (const bible of bibles) {
    if (!hasCanonicalBooks(bible)) continue;
    const code = bible.metadata.language;
    groups.set(code, [...(groups.get(code) ?? []), bible]);
  }
  return [...groups.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([code, list]) => ({ code, name: languageName(code), bibles: list }));
}

// "16", "2a", "17–18"; empty for a heading row (verse 0).
export function verseNumber(row: Verse): string {
  const { verse, part } = row.reference;
  if (verse <= 0) return '';
  return `${verse}${part}${row.end_verse > verse ? `–${row.end_verse}` : ''}`;
}

export function covers(row: Verse, verse: number | null): boolean {
  return verse !== null && row.reference.verse <= verse && row.end_verse >= verse;
}

// The key of a row in the list: its verse and part.
export const rowKey = (row: Verse) => `${row.reference.verse}${row.reference.part}`;

// A footnote button's text: its marker, else its position from 1.
export function footnoteText(marker: string, index: number): string {
  return marker !== '' ? marker : String(index + 1);
}

// What a copy in the window puts on the clipboard, when not the browser's
// own copy: the selection with its points given back (Paleo-Hebrew style
// and the selection inside the chapter), or the row of the selected verse
// when nothing is selected and the focus is outside text fields.
export type CopyChoice = { kind: 'selection' } | { kind: 'verse'; row: Verse } | { kind: 'browser' };

export function copyChoice(options: {
  selected: boolean;
  selectionInChapter: boolean;
  paleo: boolean;
  inTextField: boolean;
  verses: readonly Verse[];
  verse: number | null;
}): CopyChoice {
  if (options.selected)
    return options.paleo && options.selectionInChapter ? { kind: 'selection' } : { kind: 'browser' };
  if (options.inTextField || options.verse === null) return { kind: 'browser' };
  const row = options.verses.find((r) => covers(r, options.verse));
  return row ? { kind: 'verse', row } : { kind: 'browser' };
}

export interface ChapterCardView {
  number: string;
  entry: string | null;
  failure: string;
  // The word the card is placed at.
  element: HTMLElement | null;
}

export interface ChapterCard {
  readonly view: ChapterCardView | null;
  // The pointer or the focus reached a tagged word.
  enter(element: HTMLElement, number: string): void;
  leave(): void;
  // Hears every change of the view.
  subscribe(listener: () => void): () => void;
}

// The chapter's Strong's card: the fetch starts from a zero-delay timer,
// which leaving the word cancels; an answer that arrives after the pointer
// left is dropped.
export function createChapterCard(options: {
  entry(number: string): Promise<string>;
  setTimer?: (run: () => void) => unknown;
  clearTimer?: (timer: unknown) => void;
}): ChapterCard {
  const setTimer = options.setTimer ?? ((run) => setTimeout(run, 0));
  const clearTimer = options.clearTimer ?? ((timer) => clearTimeout(timer as ReturnType<typeof setTimeout>));
  let serial = 0;
  let timer: unknown = null;
  let view: ChapterCardView | null = null;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };

  function leave() {
    serial += 1;
    if (timer !== null) clearTimer(timer);
    timer = null;
    if (view !== null) {
      view = null;
      changed();
    }
  }

  return {
    get view() {
      return view;
    },
    enter(element, number) {
      leave();
      const mine = serial;
      timer = setTimer(() => {
        timer = null;
        options.entry(number).then(
          (entry) => {
            if (mine !== serial) return;
            view = { number, entry, failure: '', element };
            changed();
          },
          (reason: unknown) => {
            if (mine !== serial) return;
            view = { number, entry: null, failure: typeof reason === 'string' ? reason : String(reason), element };
            changed();
          },
        );
      });
    },
    leave,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

// The first Strong's number of a tagged word drawn by the renderer (only
// such a word: the page's root carries a `data-strong` of its own, the
// Strong's display setting).
export function firstStrong(target: EventTarget | null): { element: HTMLElement; number: string } | null {
  if (!(target instanceof Element)) return null;
  const element = target.closest<HTMLElement>('.markup-w[data-strong]');
  const value = element?.dataset.strong?.trim();
  if (!element || !value) return null;
  return { element, number: value.split(/\s+/u)[0] };
}

// A long chapter is drawn in steps: at first the rows that fill the pane and
// reach the selected verse, then a step more at each frame, so that the
// verses on screen do not wait for the whole chapter to be laid out.
const firstRows = 40;
const rowsPerStep = 60;

export function initialRows(verses: readonly Verse[], verse: number | null): number {
  const at = verses.findIndex((row) => covers(row, verse));
  return Math.min(verses.length, Math.max(firstRows, at + 20));
}

export function nextRows(shown: number, total: number): number {
  return Math.min(total, shown + rowsPerStep);
}

// How far the reading keys move the chapter: a page is seven eighths of
// what shows, a line step two lines of text.
const pageShare = 0.875;
const lineStep = 40;

// The scroll position a key press moves the chapter to (kept within the
// chapter), or null when it is not one of the reading keys: PageDown and
// Space, PageUp and Shift with Space, the up and down arrows, Home and End,
// none with Control, Alt or Meta.
export function chapterScroll(
  key: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'altKey' | 'metaKey'>,
  top: number,
  height: number,
  scrollHeight: number,
): number | null {
  if (key.ctrlKey || key.altKey || key.metaKey) return null;
  if (key.shiftKey && key.key !== ' ') return null;
  const page = height * pageShare;
  const bottom = Math.max(0, scrollHeight - height);
  const moves: Record<string, number> = {
    PageDown: top + page,
    PageUp: top - page,
    ' ': key.shiftKey ? top - page : top + page,
    ArrowDown: top + lineStep,
    ArrowUp: top - lineStep,
    Home: 0,
    End: bottom,
  };
  if (!Object.hasOwn(moves, key.key)) return null;
  return Math.min(bottom, Math.max(0, moves[key.key]));
}
