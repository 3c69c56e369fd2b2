// The reading state of one window, which every pane follows: the module
// catalogue as last received, the Bible tabs and the module shown, the
// history of places, the comparison columns, the copy format, and the
// location (book, chapter, verse) that every pane reads. It is kept in the
// settings key `reader` (restore and snapshot) and shared with the other
// windows through the reading session.
//
// Listeners hear every change; a view re-reads what it shows.

import { sameJson } from './canonical';
import type { Catalog, Installed, Json, ModuleBook, Program, Verse, VerseRef } from './ipc';

export interface Place {
  key: string;
  book: string;
  chapter: number;
  verse: number | null;
}

export interface CopyFormat {
  reference: 'before' | 'after' | 'none';
  numbers: boolean;
  bible: boolean;
}

export interface Location {
  order: 'english' | 'hebrew';
  // The current module's books; null before the first catalogue.
  available: ModuleBook[] | null;
  book: string;
  chapter: number;
  verse: number | null;
  showVerses: boolean;
}

// The stored reader object, keys in the order they are written.
export interface StoredReader {
  tabs: string[];
  comparisons: string[];
  copyFormat: CopyFormat;
  key: string;
  red: boolean;
  paleo: boolean;
  showVerses: boolean;
  history: { places: Place[]; index: number };
  lastBible: string;
  versions: Record<string, string>;
  chapters: Record<string, number>;
}

export const historyLimit = 200;
const kjvId = 'crosswire-kjv';

export interface ReadingState {
  builtIn: Catalog['built_in'];
  modules: Installed[];
  refused: Catalog['refused'];
  tabs: string[];
  key: string;
  verses: Verse[];
  message: string;
  mapping: string;
  loading: boolean;
  red: boolean;
  paleo: boolean;
  history: { places: Place[]; index: number };
  strong: string;
  dictionary: string;
  started: boolean;
  comparisons: string[];
  copyFormat: CopyFormat;
  lastBible: string;
  versions: Record<string, string>;
  chapters: Record<string, number>;
  // The book last read (used to choose the Bible for a book); null after a
  // restore.
  lastBook: string | null;
}

export interface ReadingOptions {
  program: Program;
  // Empties the Strong's entry cache whenever the catalogue changes.
  clearEntryCache?: () => void;
}

export interface Reading {
  readonly state: ReadingState;
  readonly location: Location;
  // Hears every change of state or location; answers the function that
  // stops listening.
  subscribe(listener: () => void): () => void;
  // Announces a change made to state or location from outside.
  changed(): void;
  restore(reader: Json | undefined, onChange: () => void): Promise<void>;
  snapshot(): StoredReader;
  refreshCatalogue(force?: boolean): Promise<void>;
  // Asks for the catalogue now, for the next refresh that has none yet to
  // apply (the first one, at restore).
  prefetchCatalogue(): void;
  // Whether a catalogue has come from the program yet (until then the
  // module lists are empty because nothing is known, not because nothing
  // is installed).
  readonly catalogued: boolean;
  // Calls the change callback (the settings save).
  requestSave(): void;
  goTo(fields: Partial<Pick<Location, 'book' | 'chapter' | 'verse'>>): void;
  currentReference(): VerseRef;
  // The installed module of a key.
  module(key: string): Installed | undefined;
  bibles(): Installed[];
}

function initialState(): ReadingState {
  return {
    builtIn: [],
    modules: [],
    refused: [],
    tabs: [],
    key: '',
    verses: [],
    message: '',
    mapping: '',
    loading: false,
    red: true,
    paleo: false,
    history: { places: [], index: -1 },
    strong: '',
    dictionary: '',
    started: false,
    comparisons: ['', ''],
    copyFormat: { reference: 'after', numbers: true, bible: true },
    lastBible: '',
    versions: {},
    chapters: {},
    lastBook: null,
  };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
}

function isPositiveInteger(value: unknown): value is number {
  return Number.isInteger(value) && (value as number) > 0;
}

function storedPlace(value: unknown): Place | null {
  if (!isObject(value)) return null;
  const { key, book, chapter, verse } = value;
  if (typeof key !== 'string' || typeof book !== 'string' || !isPositiveInteger(chapter)) return null;
  if (verse !== null && verse !== undefined && !(Number.isInteger(verse) && (verse as number) >= 0)) return null;
  return { key, book, chapter, verse: (verse as number | null | undefined) ?? null };
}

// The stored history, each bad place dropped. The index follows the place
// it named: it moves down by the places dropped before it (bad ones, and
// the oldest beyond the limit), then is clamped to the places kept.
export function restoredHistory(value: unknown): { places: Place[]; index: number } {
  if (!isObject(value) || !Array.isArray(value.places)) return { places: [], index: -1 };
  const stored = value.places;
  const storedIndex = Number.isInteger(value.index) ? (value.index as number) : null;
  const kept: Place[] = [];
  let droppedBefore = 0;
  stored.forEach((item, position) => {
    const place = storedPlace(item);
    if (place) kept.push(place);
    else if (storedIndex !== null && position < storedIndex) droppedBefore += 1;
  });
  const cut = Math.max(0, kept.length - historyLimit);
  const places = kept.slice(cut);
  const wanted = storedIndex === null ? places.length - 1 : storedIndex - droppedBefore - cut;
  return { places, index: Math.min(Math.max(wanted, -1), places.length - 1) };
}

export function restoredComparisons(value: unknown): string[] {
  if (!Array.isArray(value) || value.length < 2) return ['', ''];
  const keys = texts(value).slice(0, 6);
  while (keys.length < 2) keys.push('');
  return keys;
}

function restoredCopyFormat(value: unknown): CopyFormat {
  const stored = isObject(value) ? value : {};
  const reference = stored.reference;
  return {
    reference: reference === 'before' || reference === 'after' || reference === 'none' ? reference : 'after',
    numbers: stored.numbers !== false,
    bible: stored.bible !== false,
  };
}

function entriesOf<T>(value: unknown, keep: (item: unknown) => item is T): Record<string, T> {
  const out: Record<string, T> = {};
  if (isObject(value)) for (const [key, item] of Object.entries(value)) if (keep(item)) out[key] = item;
  return out;
}

// A key of a built-in book as it was installed: ".../built-in-books/
// {folder}/{id}.{kind}". An update may install the same book under a new
// path; such a key then follows the module of that id and kind.
const builtInKey = /\/built-in-books\/[^/]+\/([^/]+)\.([a-z]+)$/;

export function rekeyed(key: string, modules: Installed[]): string {
  const match = builtInKey.exec(key);
  if (!match) return key;
  const [, id, kind] = match;
  return modules.find((m) => m.metadata.id === id && m.metadata.kind === kind)?.key ?? key;
}

function keyCount(value: object): number {
  let count = 0;
  for (const key in value) if (Object.hasOwn(value, key)) count += 1;
  return count;
}

function sameBooks(a: ModuleBook[], b: ModuleBook[]): boolean {
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const p = a[i];
    const q = b[i];
    if (p.code !== q.code || p.name !== q.name || p.chapters !== q.chapters) return false;
    if (keyCount(p) !== 3 || keyCount(q) !== 3) return false;
  }
  return true;
}

// Whether two catalogues hold the same: compared on every tick, so the
// thousands of book rows are compared field by field rather than as JSON
// texts (their three keys always come in the program's one order).
export function sameCatalogue(a: Catalog, b: Catalog): boolean {
  const m = a.modules;
  const n = b.modules;
  if (!Array.isArray(m) || !Array.isArray(n) || m.length !== n.length) return sameJson(a, b);
  for (let i = 0; i < m.length; i++) {
    const p = m[i];
    const q = n[i];
    if (p.key !== q.key || keyCount(p) !== keyCount(q) || !sameJson(p.metadata, q.metadata)) return false;
    if (!sameBooks(p.books, q.books)) return false;
  }
  return keyCount(a) === keyCount(b) && sameJson(a.built_in, b.built_in) && sameJson(a.refused, b.refused);
}

function isKjv(module: Installed | undefined, key: string): boolean {
  return module?.metadata.id === kjvId || key.endsWith(`${kjvId}.bible`);
}

export function createReading(options: ReadingOptions): Reading {
  const { program } = options;
  const state = initialState();
  const location: Location = {
    order: 'english',
    available: null,
    book: 'GEN',
    chapter: 1,
    verse: null,
    showVerses: false,
  };
  const listeners = new Set<() => void>();
  let onChange: () => void = () => {};
  // The catalogue last applied; null: none, or forgotten by a restore.
  let lastCatalogue: Catalog | null = null;
  let catalogued = false;
  let prefetched: Promise<Catalog | null> | null = null;
  // The Bible keys of the last catalogue applied; null: none seen yet.
  let seen: Set<string> | null = null;

  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  const module = (key: string) => state.modules.find((m) => m.key === key);
  const bibles = () => state.modules.filter((m) => m.metadata.kind === 'bible');

  function rekeyAll() {
    const modules = state.modules;
    const follow = (key: string) => rekeyed(key, modules);
    state.key = follow(state.key);
    state.tabs = [...new Set(state.tabs.map(follow))];
    state.lastBible = follow(state.lastBible);
    state.comparisons = state.comparisons.map(follow);
    state.versions = Object.fromEntries(Object.entries(state.versions).map(([book, key]) => [book, follow(key)]));
    state.history = {
      places: state.history.places.map((place) => ({ ...place, key: follow(place.key) })),
      index: state.history.index,
    };
  }

  function settleTabs() {
    const installed = bibles();
    const bibleKeys = new Set(installed.map((m) => m.key));
    state.tabs = state.tabs.filter((key) => bibleKeys.has(key));
    for (const bible of installed) {
      if (!seen?.has(bible.key) && !state.tabs.includes(bible.key)) state.tabs.push(bible.key);
    }
    seen = bibleKeys;
  }

  function settleKey() {
    if (module(state.key)?.metadata.kind === 'bible') return;
    const installed = bibles();
    const fallback =
      state.history.places.length > 0
        ? ''
        : (installed.find((m) => m.metadata.id === kjvId)?.key ?? installed[0]?.key ?? '');
    const kjvTab = state.tabs.find((key) => isKjv(module(key), key));
    state.key = kjvTab ?? state.tabs[0] ?? fallback;
    if (state.key !== '' && !state.tabs.includes(state.key)) state.tabs.push(state.key);
    state.mapping = '';
  }

  async function refetchPinnedEntry() {
    const pinned = state.strong;
    if (pinned === '') return;
    let entry = '';
    try {
      entry = await program.invoke('strong_entry', { number: pinned });
    } catch {
      entry = '';
    }
    if (state.strong === pinned) {
      state.dictionary = entry;
      changed();
    }
  }

  // Applies a catalogue; `allSeen` makes the Bibles installed now count as
  // seen before the tabs are settled (a restore of a stored reader).
  function applyCatalogue(catalogue: Catalog, allSeen: boolean) {
    options.clearEntryCache?.();
    void refetchPinnedEntry();
    state.builtIn = catalogue.built_in ?? [];
    state.modules = catalogue.modules ?? [];
    state.refused = catalogue.refused ?? [];
    rekeyAll();
    if (allSeen) seen = new Set(bibles().map((m) => m.key));
    settleTabs();
    settleKey();
    location.available = module(state.key)?.books ?? [];
  }

  async function refresh(force: boolean, allSeen: boolean) {
    // An unforced refresh first asks whether the catalogue held is still
    // current: a large one costs milliseconds to send and compare.
    const known = force ? undefined : lastCatalogue?.revision;
    const asked = known === undefined ? prefetched : null;
    prefetched = null;
    const catalogue = await (asked ?? program.invoke('module_catalog', known === undefined ? {} : { known }));
    if (catalogue === null) return;
    if (!force && lastCatalogue !== null && sameCatalogue(catalogue, lastCatalogue)) {
      lastCatalogue = catalogue;
      return;
    }
    lastCatalogue = catalogue;
    catalogued = true;
    applyCatalogue(catalogue, allSeen);
    changed();
  }

  return {
    state,
    location,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    changed,
    module,
    bibles,
    async restore(reader, callback) {
      const stored = isObject(reader) ? reader : null;
      const given = stored ?? {};
      state.copyFormat = restoredCopyFormat(given.copyFormat);
      state.history = restoredHistory(given.history);
      state.comparisons = restoredComparisons(given.comparisons);
      state.tabs = texts(given.tabs);
      state.key = typeof given.key === 'string' ? given.key : '';
      state.lastBible = typeof given.lastBible === 'string' ? given.lastBible : '';
      state.red = given.red !== false;
      state.paleo = given.paleo === true;
      state.versions = entriesOf(given.versions, (item): item is string => typeof item === 'string');
      state.chapters = entriesOf(given.chapters, isPositiveInteger);
      location.showVerses = given.showVerses === true;
      state.lastBook = null;
      const place = state.history.places[state.history.index];
      if (place) {
        location.book = place.book;
        location.chapter = place.chapter;
        location.verse = place.verse;
        if (typeof given.key !== 'string') state.key = place.key;
      }
      onChange = callback;
      lastCatalogue = null;
      // On a first start every Bible is new and becomes a tab.
      if (!stored) seen = null;
      state.started = false;
      await refresh(stored !== null, stored !== null);
      state.started = true;
      changed();
    },
    snapshot() {
      return JSON.parse(
        JSON.stringify({
          tabs: state.tabs,
          comparisons: state.comparisons,
          copyFormat: state.copyFormat,
          key: state.key,
          red: state.red,
          paleo: state.paleo,
          showVerses: location.showVerses,
          history: {
            places: state.history.places.map(({ key, book, chapter, verse }) => ({ key, book, chapter, verse })),
            index: state.history.index,
          },
          lastBible: state.lastBible,
          versions: state.versions,
          chapters: state.chapters,
        }),
      ) as StoredReader;
    },
    refreshCatalogue: (force = false) => refresh(force, false),
    get catalogued() {
      return catalogued;
    },
    prefetchCatalogue() {
      prefetched ??= program.invoke('module_catalog', {});
      prefetched.catch(() => {});
    },
    requestSave: () => onChange(),
    goTo(fields) {
      if (fields.book !== undefined) location.book = fields.book;
      if (fields.chapter !== undefined) location.chapter = fields.chapter;
      if ('verse' in fields) location.verse = fields.verse ?? null;
      changed();
    },
    currentReference: () => ({ book: location.book, chapter: location.chapter, verse: location.verse ?? 1, part: '' }),
  };
}
