// What every study part is made of: the window's parts it uses, the way it
// follows its inputs (the location, the current Bible, the catalogue...)
// and the way a view follows it.

import type { Installed, Program } from '../ipc';
import type { Markup } from '../markup/markup';
import type { Reader } from '../reader';
import type { Reading } from '../reading_state';
import type { UndoList } from '../undo_list';
import type { OpenRequests } from './open_requests';
import type { Study } from './request';

export interface StudyParts {
  reading: Reading;
  reader: Reader;
  markup: Markup;
  study: Study;
  requests: OpenRequests;
  undo: UndoList;
  program: Program;
}

// A study part's model. Views re-read its `view` after every change it
// announces. A closed part sends nothing and drops the answers under way;
// opened again, it asks anew for its inputs of the moment.
export interface PartModel {
  subscribe(listener: () => void): () => void;
  setOpen(open: boolean): void;
  dispose(): void;
}

export interface Notifier {
  subscribe(listener: () => void): () => void;
  changed(): void;
}

export function createNotifier(): Notifier {
  const listeners = new Set<() => void>();
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    changed() {
      for (const listener of [...listeners]) listener();
    },
  };
}

// The inputs a part follows, compared one by one by identity: `changed()`
// answers whether they differ from the last ones it saw (and remembers the
// new ones); after `forget()` the next `changed()` answers true.
export interface Watch {
  changed(): boolean;
  forget(): void;
}

export function createWatch(read: () => readonly unknown[]): Watch {
  let last: readonly unknown[] | null = null;
  return {
    changed() {
      const now = read();
      const same = last !== null && last.length === now.length && last.every((value, i) => Object.is(value, now[i]));
      last = now;
      return !same;
    },
    forget() {
      last = null;
    },
  };
}

// The reading state's current reference as watched inputs.
export function referenceInputs(reading: Reading): unknown[] {
  const ref = reading.currentReference();
  return [ref.book, ref.chapter, ref.verse];
}

// What a part that follows the verse watches: the current reference, the
// current Bible and the catalogue.
export function verseInputs(reading: Reading): unknown[] {
  return [...referenceInputs(reading), reading.state.key, reading.state.modules];
}

// The title of a built-in book, for the messages that explain a hidden one.
export function builtInTitle(reading: Reading, id: string, fallback: string): string {
  return reading.state.builtIn.find((book) => book.id === id)?.title || fallback;
}

export interface ModuleChoice {
  key: string;
  title: string;
}

export const moduleChoices = (modules: readonly Installed[]): ModuleChoice[] =>
  modules.map((m) => ({ key: m.key, title: m.metadata.title || m.key }));

// The module used: the chosen one while listed, else the first.
export function usedModule(modules: readonly Installed[], chosen: string): string {
  return modules.some((m) => m.key === chosen) ? chosen : (modules[0]?.key ?? '');
}

export interface Source {
  subscribe(listener: () => void): () => void;
}

export interface Follower {
  // Runs the part's work when its inputs changed (and it is open).
  check(): void;
  // Runs the part's work now, whatever the inputs.
  again(): void;
  setOpen(open: boolean): void;
  readonly open: boolean;
  dispose(): void;
}

// Follows a part's inputs: on every change a source announces, `run` is
// called when the inputs differ from the last ones run for, and only while
// the part is open. Closing calls `drop` (answers under way are then
// stale); opening again runs for the inputs of the moment. `run` is called
// once at once, for the inputs the part is created with.
export function createFollower(options: {
  sources: readonly Source[];
  inputs: () => readonly unknown[];
  run: () => void;
  drop: () => void;
}): Follower {
  let open = true;
  const watch = createWatch(options.inputs);
  const check = () => {
    if (open && watch.changed()) options.run();
  };
  const stops = options.sources.map((source) => source.subscribe(check));
  const follower: Follower = {
    check,
    again() {
      watch.forget();
      check();
    },
    setOpen(next) {
      if (next === open) return;
      open = next;
      if (open) {
        check();
        return;
      }
      watch.forget();
      options.drop();
    },
    get open() {
      return open;
    },
    dispose() {
      for (const stop of stops) stop();
      open = false;
      options.drop();
    },
  };
  check();
  return follower;
}
