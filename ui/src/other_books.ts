// The Library folders pane's reader of the installed books, devotionals,
// harmonies and maps: the chosen module and its entry keys, the reading date
// of a devotional, the entry text, a harmony's parallel passages in a chosen
// Bible, and a map's picture with its zoom. Every answer is checked against
// the choice it was asked for: one that arrives after the choice changed is
// dropped.

import type { Installed, Resource, Verse } from './ipc';
import type { Reading } from './reading_state';
import { createLatest, type Study } from './study/request';

export const readKinds = ['book', 'devotional', 'harmony', 'map'];
export const noOtherBooks = 'Import a book, devotional, harmony or map to read it here.';
export const noDateEntry = 'No entry for this date.';
export const noHarmonyBible = 'Import a Bible to read these parallel passages.';
export const passageMissing = 'This passage is missing from the selected Bible.';
export const zoomMin = 25;
export const zoomMax = 300;
export const zoomStep = 25;

// Today's local date as "YYYY-MM-DD".
export function today(now: Date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

// A zoom held to 25–300 in steps of 25.
export function heldZoom(zoom: number): number {
  if (!Number.isFinite(zoom)) return 100;
  const stepped = Math.round(zoom / zoomStep) * zoomStep;
  return Math.min(zoomMax, Math.max(zoomMin, stepped));
}

export interface HarmonyPassage {
  passage: string;
  verses: Verse[];
}

export interface OtherBooksView {
  modules: Installed[];
  // The chosen module's key, or "".
  module: string;
  kind: string;
  keys: string[];
  key: string;
  date: string;
  bibles: Installed[];
  bible: string;
  entry: string;
  resource: Resource | null;
  passages: HarmonyPassage[];
  zoom: number;
  // The devotional has no entry for the date.
  noEntry: boolean;
  message: string;
}

export interface OtherBooks {
  readonly view: OtherBooksView;
  chooseModule(key: string): void;
  chooseKey(key: string): void;
  setDate(date: string): void;
  resetDate(): void;
  chooseBible(key: string): void;
  setZoom(zoom: number): void;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

export interface OtherBooksOptions {
  reading: Reading;
  study: Study;
  now?: () => Date;
}

const byTitle = (a: Installed, b: Installed) => a.metadata.title.localeCompare(b.metadata.title);

export function createOtherBooks(options: OtherBooksOptions): OtherBooks {
  const { reading, study } = options;
  const now = options.now ?? (() => new Date());
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  const keysLatest = createLatest();
  const entryLatest = createLatest();
  const view: OtherBooksView = {
    modules: [],
    module: '',
    kind: '',
    keys: [],
    key: '',
    date: today(now()),
    bibles: [],
    bible: '',
    entry: '',
    resource: null,
    passages: [],
    zoom: 100,
    noEntry: false,
    message: '',
  };
  let chosen = '';
  let chosenBible = '';
  // The chosen module's keys have arrived.
  let keysLoaded = false;

  // The key of the entry to read: the date's "MM-DD" for a devotional.
  const readKey = () => (view.kind === 'devotional' ? view.date.slice(-5) : view.key);

  function askEntry() {
    view.entry = '';
    view.resource = null;
    view.passages = [];
    view.message = '';
    view.zoom = 100;
    entryLatest.drop();
    const key = readKey();
    view.noEntry = view.kind === 'devotional' && keysLoaded && !view.keys.includes(key);
    if (view.module === '' || !view.keys.includes(key)) return;
    const module = view.module;
    const reference = reading.currentReference();
    if (view.kind === 'harmony' || view.kind === 'map') {
      const bible = view.kind === 'harmony' ? view.bible : '';
      entryLatest.settle(
        study('resource', module, reference, key).then(async (resource) => {
          const passages =
            bible === ''
              ? []
              : await Promise.all(
                  resource.passages.map(async (passage) => ({
                    passage,
                    verses: await study('harmony-passage', bible, reference, passage),
                  })),
                );
          return { resource, passages };
        }),
        ({ resource, passages }) => {
          view.resource = resource;
          view.passages = passages;
          changed();
        },
        (text) => {
          view.message = text;
          changed();
        },
      );
    } else {
      entryLatest.settle(
        study('entry', module, reference, key),
        (markup) => {
          view.entry = markup;
          changed();
        },
        (text) => {
          view.message = text;
          changed();
        },
      );
    }
  }

  function askKeys() {
    view.keys = [];
    view.key = '';
    view.message = '';
    keysLoaded = false;
    keysLatest.drop();
    askEntry();
    if (view.module === '') return;
    const module = view.module;
    keysLatest.settle(
      study('keys', module, reading.currentReference(), ''),
      (keys) => {
        if (module !== view.module) return;
        view.keys = keys;
        view.key = keys[0] ?? '';
        keysLoaded = true;
        askEntry();
        changed();
      },
      (text) => {
        view.message = text;
        changed();
      },
    );
  }

  // The catalogue's modules: the chosen one kept while it is installed.
  function follow() {
    const modules = reading.state.modules.filter((m) => readKinds.includes(m.metadata.kind)).sort(byTitle);
    const bibles = reading.bibles();
    const sameModules =
      modules.length === view.modules.length && modules.every((m, i) => m.key === view.modules[i]?.key);
    const sameBibles = bibles.length === view.bibles.length && bibles.every((m, i) => m.key === view.bibles[i]?.key);
    if (sameModules && sameBibles) return;
    view.modules = modules;
    view.bibles = bibles;
    const module = modules.find((m) => m.key === chosen) ?? modules[0];
    const bible = bibles.find((m) => m.key === chosenBible) ?? bibles[0];
    const moduleKey = module?.key ?? '';
    const bibleKey = bible?.key ?? '';
    const moduleChanged = moduleKey !== view.module;
    const bibleChanged = bibleKey !== view.bible;
    view.module = moduleKey;
    view.kind = module?.metadata.kind ?? '';
    view.bible = bibleKey;
    if (moduleChanged) askKeys();
    else if (bibleChanged && view.kind === 'harmony') askEntry();
    changed();
  }

  const stop = reading.subscribe(follow);
  follow();

  return {
    view,
    chooseModule(key) {
      if (key === view.module) return;
      const module = view.modules.find((m) => m.key === key);
      if (!module) return;
      chosen = key;
      view.module = key;
      view.kind = module.metadata.kind;
      askKeys();
      changed();
    },
    chooseKey(key) {
      if (key === view.key) return;
      view.key = key;
      askEntry();
      changed();
    },
    setDate(date) {
      if (date === view.date || date === '') return;
      view.date = date;
      askEntry();
      changed();
    },
    resetDate() {
      const date = today(now());
      if (date === view.date) return;
      view.date = date;
      askEntry();
      changed();
    },
    chooseBible(key) {
      if (key === view.bible) return;
      chosenBible = key;
      view.bible = key;
      if (view.kind === 'harmony') askEntry();
      changed();
    },
    setZoom(zoom) {
      view.zoom = heldZoom(zoom);
      changed();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    dispose() {
      stop();
      keysLatest.drop();
      entryLatest.drop();
      listeners.clear();
    },
  };
}
