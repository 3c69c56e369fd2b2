// The reading operations over a window's reading state: choosing the Bible
// for a book, reading the chapter whenever the module or the place changes,
// the history of places, switching Bibles with the mapping of the verse,
// opening a module at a chosen place, and the Bible tabs.
//
// Overlapping answers are settled by counters: only the latest chapter read
// and the latest Bible switch may change the state.

import { isCanonical } from './books';
import { failureText, type Installed, type Program } from './ipc';
import { historyLimit, type Place, type Reading } from './reading_state';
import type { UndoList } from './undo_list';

export const noBibleMessage = 'No Bible is shown. Show a Bible in Library → Built-in books, or add your own Bible.';
export const missingPassageMessage = 'This passage does not exist in this Bible.';

export interface ReaderOptions {
  reading: Reading;
  program: Program;
  undo: UndoList;
}

export interface Reader {
  // The module that would be shown for a book.
  bibleForBook(code: string): string;
  // The Bible tabs shown for the book being read.
  shownTabs(): Installed[];
  showBible(key: string): Promise<void>;
  openAt(key: string, book: string, chapter: number): void;
  stepHistory(step: -1 | 1): void;
  canStep(step: -1 | 1): boolean;
  closeTab(key: string): void;
  moveTab(key: string, step: -1 | 1): void;
  moveTabTo(key: string, index: number): void;
  // Selects the next or previous shown tab, wrapping at the ends.
  cycleBible(step: -1 | 1): void;
  cancelPendingSwitch(): void;
  // Counted up after every successful read (the pane then scrolls the
  // selected verse into view).
  readonly reads: number;
  // The module and chapter of the verses in the state: "key NUL book NUL
  // chapter", empty when none were read.
  readonly versesOf: string;
  // Resolves when the chapter read under way (if any) has ended.
  settled(): Promise<void>;
  dispose(): void;
}

export function hasCanonicalBooks(module: Installed | undefined): boolean {
  return !!module?.books.some((book) => isCanonical(book.code));
}

// Whether a module holds verse rows of a book (a commentary lists its books
// with no chapters).
function readsBook(module: Installed | undefined, code: string): boolean {
  return !!module?.books.some((book) => book.code === code && book.chapters > 0);
}

function samePlace(a: Place, b: Place): boolean {
  return a.key === b.key && a.book === b.book && a.chapter === b.chapter && a.verse === b.verse;
}

// The history after reading `place`: nothing changes when it is the place
// at the index; else the places after the index go, the place is appended
// and only the newest ones up to the limit are kept.
export function pushedHistory(history: { places: Place[]; index: number }, place: Place) {
  const atIndex = history.places[history.index];
  if (atIndex && samePlace(atIndex, place)) return history;
  const places = [...history.places.slice(0, history.index + 1), { ...place }].slice(-historyLimit);
  return { places, index: places.length - 1 };
}

interface Pick {
  key: string;
  book: string;
  chapter: number;
}

export function createReader(options: ReaderOptions): Reader {
  const { reading, program, undo } = options;
  const state = reading.state;
  const location = reading.location;
  const module = (key: string) => reading.module(key);
  const isBible = (key: string) => module(key)?.metadata.kind === 'bible';

  let explicit: Pick | null = null;
  let readSerial = 0;
  let switchSerial = 0;
  let reads = 0;
  let versesOf = '';
  let reading_: Promise<void> = Promise.resolve();
  // What the last read was started for; a change of any part reads again.
  let lastRead: string | null = null;
  let wasStarted = false;

  // Adds a Bible to the tabs while a canonical book is read.
  function appendTab(key: string, book: string) {
    if (!isCanonical(book) || !isBible(key) || !hasCanonicalBooks(module(key))) return;
    if (!state.tabs.includes(key)) state.tabs = [...state.tabs, key];
  }

  function bibleForBook(code: string): string {
    const other = !isCanonical(code);
    const qualifies = (key: string) => {
      const m = module(key);
      return readsBook(m, code) && (other || hasCanonicalBooks(m));
    };
    const candidates: string[] = [];
    const lastBook = state.lastBook;
    if (other ? lastBook === code : lastBook !== null && isCanonical(lastBook)) candidates.push(state.key);
    candidates.push(other ? (state.versions[code] ?? '') : state.lastBible);
    candidates.push(state.key);
    if (other)
      candidates.push(
        ...reading
          .bibles()
          .filter((m) => readsBook(m, code))
          .map((m) => m.key),
      );
    else candidates.push(...state.tabs.filter((key) => hasCanonicalBooks(module(key))));
    candidates.push(...state.modules.map((m) => m.key));
    return candidates.find((key) => key !== '' && qualifies(key)) ?? state.key;
  }

  function shownTabs(): Installed[] {
    if (isCanonical(location.book)) {
      return state.tabs.map(module).filter((m): m is Installed => hasCanonicalBooks(m));
    }
    return reading.bibles().filter((m) => m.books.some((book) => book.code === location.book));
  }

  const placeText = () => JSON.stringify([state.key, location.book, location.chapter, location.verse]);

  async function readChapter() {
    const pick = explicit;
    explicit = null;
    const picked = pick && pick.key === state.key && pick.book === location.book && pick.chapter === location.chapter;
    if (!picked && state.modules.length > 0) {
      const chosen = bibleForBook(location.book);
      if (chosen !== state.key) {
        state.key = chosen;
        state.mapping = '';
        location.available = module(chosen)?.books ?? [];
        appendTab(chosen, location.book);
      }
    }
    const serial = ++readSerial;
    lastRead = placeText();
    const { key } = state;
    const { book, chapter, verse } = location;
    if (key === '') {
      state.loading = false;
      state.verses = [];
      state.message = noBibleMessage;
      reading.changed();
      return;
    }
    state.lastBook = book;
    state.chapters = { ...state.chapters, [book]: chapter };
    if (isCanonical(book)) state.lastBible = key;
    else state.versions = { ...state.versions, [book]: key };
    state.loading = true;
    reading.changed();
    try {
      const verses = await program.invoke('read_chapter', { key, book, chapter });
      if (serial !== readSerial) return;
      state.verses = verses;
      versesOf = `${key}\u0000${book}\u0000${chapter}`;
      const covered = verse === null || verses.some((row) => row.reference.verse <= verse && row.end_verse >= verse);
      state.message = verses.length === 0 || !covered ? missingPassageMessage : '';
      state.history = pushedHistory(state.history, { key, book, chapter, verse });
      state.loading = false;
      reads += 1;
      reading.changed();
      reading.requestSave();
    } catch (reason) {
      if (serial !== readSerial) return;
      state.verses = [];
      versesOf = '';
      state.message = failureText(reason);
      state.loading = false;
      reading.changed();
    }
  }

  // Reads whenever the state is started and the module or the place has
  // changed since the last read (a restore always reads).
  const stop = reading.subscribe(() => {
    const started = state.started;
    const fresh = started && !wasStarted;
    wasStarted = started;
    if (!started) return;
    if (!fresh && placeText() === lastRead) return;
    reading_ = readChapter();
  });

  async function showBible(key: string) {
    const serial = ++switchSerial;
    if (key === state.key) {
      appendTab(key, location.book);
      reading.changed();
      return;
    }
    let target: { book: string; chapter: number; verse: number | null } = {
      book: location.book,
      chapter: location.chapter,
      verse: location.verse ?? 1,
    };
    let mapping = '';
    if (state.key !== '') {
      try {
        const mapped = await program.invoke('map_reference', {
          from: state.key,
          to: key,
          reference: { book: target.book, chapter: target.chapter, verse: target.verse ?? 1, part: '' },
        });
        if (serial !== switchSerial) return;
        mapping = mapped.message ?? '';
        const first = mapped.references[0];
        if (first) target = { book: first.book, chapter: first.chapter, verse: first.verse };
        if (mapped.references.length > 1) {
          const list = mapped.references.map((r) => `${r.book} ${r.chapter}:${r.verse}`).join(', ');
          mapping = `This passage corresponds to ${list}.`;
        }
      } catch (reason) {
        if (serial !== switchSerial) return;
        mapping = failureText(reason);
      }
    }
    const shown = module(key);
    if (shown && shown.books.length > 0 && !shown.books.some((b) => b.code === target.book)) {
      const previous = location.available?.find((b) => b.code === target.book);
      const first = shown.books[0];
      const name = shown.metadata.short_name;
      mapping = `${name} has no ${previous?.name || target.book}, so it opens at ${first.name || first.code} 1.`;
      target = { book: first.code, chapter: 1, verse: null };
    }
    state.mapping = mapping;
    state.key = key;
    location.available = shown?.books ?? [];
    appendTab(key, target.book);
    location.book = target.book;
    location.chapter = target.chapter;
    location.verse = target.verse;
    // The Bible the user chose is shown, also where the Bible for the book
    // would be another.
    explicit = { key, book: target.book, chapter: target.chapter };
    reading.changed();
  }

  function cancelPendingSwitch() {
    switchSerial += 1;
  }

  function openAt(key: string, book: string, chapter: number) {
    cancelPendingSwitch();
    explicit = { key, book, chapter };
    state.key = key;
    state.mapping = '';
    appendTab(key, book);
    location.available = module(key)?.books ?? [];
    location.book = book;
    location.chapter = chapter;
    location.verse = null;
    reading.changed();
    reading.requestSave();
  }

  function canStep(step: -1 | 1) {
    const index = state.history.index + step;
    return index >= 0 && index < state.history.places.length;
  }

  function stepHistory(step: -1 | 1) {
    if (!canStep(step)) return;
    const index = state.history.index + step;
    const place = state.history.places[index];
    state.history = { places: state.history.places, index };
    explicit = { key: place.key, book: place.book, chapter: place.chapter };
    state.key = place.key;
    state.mapping = '';
    appendTab(place.key, place.book);
    location.book = place.book;
    location.chapter = place.chapter;
    location.verse = place.verse;
    location.available = module(place.key)?.books ?? [];
    reading.changed();
  }

  function closeTab(key: string) {
    const index = state.tabs.indexOf(key);
    if (index < 0) return;
    const wasCurrent = state.key === key;
    undo.push({
      key: `bible:${key}`,
      label: `${module(key)?.metadata.short_name ?? key} tab closed`,
      restore: () => {
        if (!isBible(key)) return;
        if (!state.tabs.includes(key)) {
          const tabs = [...state.tabs];
          tabs.splice(Math.min(index, tabs.length), 0, key);
          state.tabs = tabs;
        }
        reading.changed();
        if (wasCurrent) void showBible(key);
        reading.requestSave();
      },
    });
    state.tabs = state.tabs.filter((tab) => tab !== key);
    if (wasCurrent) {
      const next = state.tabs.find((tab) => hasCanonicalBooks(module(tab)));
      if (next) void showBible(next);
      else {
        // Nothing is shown until the user opens a Bible again.
        cancelPendingSwitch();
        explicit = { key: '', book: location.book, chapter: location.chapter };
        state.key = '';
        location.available = [];
      }
    }
    reading.changed();
    reading.requestSave();
  }

  function moveTabTo(key: string, index: number) {
    const from = state.tabs.indexOf(key);
    if (from < 0 || index < 0 || index >= state.tabs.length || index === from) return;
    const tabs = [...state.tabs];
    tabs.splice(from, 1);
    tabs.splice(index, 0, key);
    state.tabs = tabs;
    reading.changed();
    reading.requestSave();
  }

  // Swaps a tab with its neighbour in the strip the user sees.
  function moveTab(key: string, step: -1 | 1) {
    if (!isCanonical(location.book)) return;
    const shown = shownTabs().map((m) => m.key);
    const at = shown.indexOf(key);
    const neighbour = shown[at + step];
    if (at < 0 || neighbour === undefined) return;
    const tabs = [...state.tabs];
    const i = tabs.indexOf(key);
    const j = tabs.indexOf(neighbour);
    [tabs[i], tabs[j]] = [tabs[j], tabs[i]];
    state.tabs = tabs;
    reading.changed();
    reading.requestSave();
  }

  function cycleBible(step: -1 | 1) {
    const shown = shownTabs();
    if (shown.length === 0) return;
    const at = shown.findIndex((m) => m.key === state.key);
    const next = at < 0 ? (step > 0 ? 0 : shown.length - 1) : (at + step + shown.length) % shown.length;
    void showBible(shown[next].key);
  }

  return {
    bibleForBook,
    shownTabs,
    showBible,
    openAt,
    stepHistory,
    canStep,
    closeTab,
    moveTab,
    moveTabTo,
    cycleBible,
    cancelPendingSwitch,
    get reads() {
      return reads;
    },
    get versesOf() {
      return versesOf;
    },
    settled: () => reading_,
    dispose: stop,
  };
}
