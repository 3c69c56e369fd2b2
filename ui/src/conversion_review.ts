// The conversion of a document into a module, step by step: the name and
// numbering, the review of every proposed entry (in groups of 200, with add,
// remove and merge) and the save. The entries may number 40,000, so nothing
// here walks the whole list on a change: the count of entries not ready to
// save (doubtful, or with a blank reference) is kept as entries change.
//
// Beside it, the store that keeps a running review per document in the
// page's IndexedDB, so that a reload or another opening loses nothing.

import type { Draft } from './ipc';

export const maxEntries = 40_000;
export const groupSize = 200;
export const tooManyEntries = 'This document has too many entries to convert in one go (limit 40,000).';
export const referenceNeeded = 'Reference needed';

export type Step = 0 | 1 | 2 | 3;
export type ConversionKind = 'bible' | 'commentary';

// What is kept of a review between openings.
export interface SavedReview {
  path: string;
  step: Step;
  kind: ConversionKind;
  title: string;
  scheme: string;
  entries: Draft[];
  current: number;
}

export interface EntryGroup {
  // Indexes into the entries: [start, end).
  start: number;
  end: number;
  // "Entries 201–400 of 450 ".
  label: string;
  hasPrevious: boolean;
  hasNext: boolean;
}

const unready = (entry: Draft) => entry.doubtful || entry.reference.trim() === '';

export function entryLabel(entry: Draft, index: number): string {
  const reference = entry.reference === '' ? referenceNeeded : entry.reference;
  return `${index + 1}. ${reference}${entry.doubtful ? ' — check' : ''}`;
}

export interface Review {
  readonly path: string;
  step: Step;
  kind: ConversionKind;
  title: string;
  scheme: string;
  readonly entries: readonly Draft[];
  readonly current: number;
  readonly entry: Draft | null;
  // Bumped on every change of the entries (what a view redraws from).
  readonly revision: number;
  // Bumped when another entry becomes current or entries come and go (a
  // text edit leaves it): the editor shows the current entry afresh.
  readonly structure: number;
  canReview(): boolean;
  canContinue(): boolean;
  canAdd(): boolean;
  select(index: number): void;
  // Each answers a message to show, or null.
  add(page: number): string | null;
  remove(page: number): void;
  merge(): void;
  setReference(text: string): void;
  setHtml(html: string): void;
  setChecked(checked: boolean): void;
  group(): EntryGroup;
  previousGroup(): void;
  nextGroup(): void;
  saved(): SavedReview;
}

export function createReview(start: {
  path: string;
  kind: ConversionKind;
  entries: Draft[];
  title?: string;
  scheme?: string;
  step?: Step;
  current?: number;
}): Review {
  const entries = start.entries.map((entry) => ({ ...entry }));
  let current = Math.min(Math.max(0, start.current ?? 0), Math.max(0, entries.length - 1));
  let revision = 0;
  let structure = 0;
  let notReady = 0;
  for (const entry of entries) if (unready(entry)) notReady += 1;

  // Runs a change of one entry, keeping the count of entries not ready.
  const edit = (entry: Draft, change: (entry: Draft) => void) => {
    const before = unready(entry);
    change(entry);
    notReady += Number(unready(entry)) - Number(before);
    revision += 1;
  };
  const insert = (index: number, entry: Draft) => {
    entries.splice(index, 0, entry);
    if (unready(entry)) notReady += 1;
  };
  const drop = (index: number) => {
    const [gone] = entries.splice(index, 1);
    if (gone && unready(gone)) notReady -= 1;
  };
  const groupOf = (index: number) => Math.floor(index / groupSize);

  const review: Review = {
    path: start.path,
    step: start.step ?? 1,
    kind: start.kind,
    title: start.title ?? '',
    scheme: start.scheme ?? 'eng',
    entries,
    get current() {
      return current;
    },
    get entry() {
      return entries[current] ?? null;
    },
    get revision() {
      return revision;
    },
    get structure() {
      return structure;
    },
    canReview: () => review.title.trim() !== '' && entries.length > 0,
    canContinue: () => entries.length > 0 && notReady === 0,
    canAdd: () => entries.length < maxEntries,
    select(index) {
      if (index < 0 || index >= entries.length || index === current) return;
      current = index;
      revision += 1;
      structure += 1;
    },
    add(page) {
      if (!review.canAdd()) return tooManyEntries;
      const at = entries.length === 0 ? 0 : current + 1;
      insert(at, { page, reference: '', html: '<p></p>', doubtful: true });
      current = at;
      revision += 1;
      structure += 1;
      return null;
    },
    remove(page) {
      if (entries.length === 0) return;
      drop(current);
      current = Math.max(0, current - 1);
      if (entries.length === 0) {
        insert(0, { page, reference: '', html: '<p></p>', doubtful: true });
        current = 0;
      }
      revision += 1;
      structure += 1;
    },
    merge() {
      if (current === 0 || current >= entries.length) return;
      const previous = entries[current - 1];
      const html = entries[current].html;
      edit(previous, (entry) => {
        entry.html += html;
        entry.doubtful = true;
      });
      drop(current);
      current -= 1;
      structure += 1;
    },
    setReference(text) {
      const entry = entries[current];
      if (entry && entry.reference !== text) edit(entry, (e) => void (e.reference = text));
    },
    setHtml(html) {
      const entry = entries[current];
      if (entry && entry.html !== html) edit(entry, (e) => void (e.html = html));
    },
    setChecked(checked) {
      const entry = entries[current];
      if (entry && entry.doubtful === checked) edit(entry, (e) => void (e.doubtful = !checked));
    },
    group() {
      const index = groupOf(current);
      const startAt = index * groupSize;
      const end = Math.min(entries.length, startAt + groupSize);
      return {
        start: startAt,
        end,
        label: `Entries ${entries.length === 0 ? 0 : startAt + 1}–${end} of ${entries.length} `,
        hasPrevious: index > 0,
        hasNext: end < entries.length,
      };
    },
    previousGroup() {
      const index = groupOf(current);
      if (index > 0) review.select((index - 1) * groupSize);
    },
    nextGroup() {
      const next = (groupOf(current) + 1) * groupSize;
      if (next < entries.length) review.select(next);
    },
    saved: () => ({
      path: review.path,
      step: review.step,
      kind: review.kind,
      title: review.title,
      scheme: review.scheme,
      entries,
      current,
    }),
  };
  return review;
}

// A stored review, or null when it is not one this program wrote.
export function readSaved(value: unknown): SavedReview | null {
  if (value === null || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  const steps = [1, 2, 3];
  if (typeof v.path !== 'string' || !steps.includes(v.step as number)) return null;
  if (v.kind !== 'bible' && v.kind !== 'commentary') return null;
  if (typeof v.title !== 'string' || typeof v.scheme !== 'string' || !Array.isArray(v.entries)) return null;
  if (typeof v.current !== 'number' || !Number.isInteger(v.current)) return null;
  const entries: Draft[] = [];
  for (const item of v.entries as unknown[]) {
    if (item === null || typeof item !== 'object') return null;
    const e = item as Record<string, unknown>;
    if (typeof e.page !== 'number' || typeof e.reference !== 'string' || typeof e.html !== 'string') return null;
    if (typeof e.doubtful !== 'boolean') return null;
    entries.push({ page: e.page, reference: e.reference, html: e.html, doubtful: e.doubtful });
  }
  if (entries.length === 0 || entries.length > maxEntries) return null;
  return {
    path: v.path,
    step: v.step as Step,
    kind: v.kind,
    title: v.title,
    scheme: v.scheme,
    entries,
    current: v.current,
  };
}

// Where running reviews are kept, one per document path.
export interface ReviewStore {
  load(path: string): Promise<SavedReview | null>;
  save(review: SavedReview): Promise<void>;
  remove(path: string): Promise<void>;
}

export function memoryReviews(): ReviewStore & { readonly kept: Map<string, SavedReview> } {
  const kept = new Map<string, SavedReview>();
  return {
    kept,
    load: async (path) => readSaved(structuredClone(kept.get(path) ?? null)),
    save: async (review) => void kept.set(review.path, structuredClone(review)),
    remove: async (path) => void kept.delete(path),
  };
}

const databaseName = 'orvane-reviews';
const storeName = 'reviews';

// The page's IndexedDB: local storage holds a few MiB, a review up to
// 32 MiB of text. A page without IndexedDB keeps nothing.
export function indexedReviews(factory: IDBFactory | undefined = globalThis.indexedDB): ReviewStore {
  let opened: Promise<IDBDatabase> | null = null;
  const database = () =>
    (opened ??= new Promise<IDBDatabase>((resolve, reject) => {
      if (!factory) {
        reject(new Error('This page cannot keep reviews'));
        return;
      }
      const request = factory.open(databaseName, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(storeName, { keyPath: 'path' });
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    }).catch((reason) => {
      opened = null;
      throw reason;
    }));
  const run = async <T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest<T>) => {
    const db = await database();
    return new Promise<T>((resolve, reject) => {
      const transaction = db.transaction(storeName, mode);
      const request = work(transaction.objectStore(storeName));
      transaction.oncomplete = () => resolve(request.result);
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error);
    });
  };
  return {
    async load(path) {
      try {
        return readSaved(await run('readonly', (store) => store.get(path)));
      } catch {
        return null;
      }
    },
    async save(review) {
      await run('readwrite', (store) => store.put(review));
    },
    async remove(path) {
      await run('readwrite', (store) => store.delete(path));
    },
  };
}
