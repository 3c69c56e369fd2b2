// The open document of a window: the one document of the documents library
// (and its page) that the Document pane shows, shared by every pane of the
// window and, through local storage, by every window of the program. It is
// read from storage at start; opening a document writes it at once, and a
// change of path or page is written while a Document pane exists. While a
// pane exists, a value another window writes replaces this one, so the pane
// follows that window.
//
// A pane in the middle of a conversion review may hold changes back: while
// its guard holds, a change is kept as `pending` until the pane accepts or
// declines it.

import type { PaneId } from './layout_rules';

export const documentKey = 'library-document';

export interface DocumentPlace {
  // Empty for none.
  path: string;
  // From 1.
  page: number;
}

export interface OpenDocument {
  readonly state: DocumentPlace;
  // A change held back by the guard, or null.
  readonly pending: DocumentPlace | null;
  open(path: string, page?: number): void;
  setPage(page: number): void;
  // No document.
  clear(): void;
  // A Document pane came: answers the function that says it went.
  attach(): () => void;
  // While `held()` answers true, changes wait in `pending`.
  guard(held: (() => boolean) | null): void;
  accept(): void;
  decline(): void;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

export interface OpenDocumentOptions {
  storage: Storage | null;
  // Where the storage events of other windows arrive.
  events?: EventTarget | null;
  // Shows a pane (the in-page "study-open").
  show(pane: PaneId): void;
}

// A stored value, or null when it is not a readable record.
export function readPlace(text: string | null): DocumentPlace | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const { path, page } = value as Record<string, unknown>;
  if (typeof path !== 'string') return null;
  return { path, page: wholePage(page) };
}

function wholePage(page: unknown): number {
  return typeof page === 'number' && Number.isInteger(page) && page >= 1 ? page : 1;
}

export function createOpenDocument(options: OpenDocumentOptions): OpenDocument {
  const { storage } = options;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  const read = () => {
    try {
      return readPlace(storage?.getItem(documentKey) ?? null);
    } catch {
      return null;
    }
  };
  const state: DocumentPlace = read() ?? { path: '', page: 1 };
  let pending: DocumentPlace | null = null;
  let held: (() => boolean) | null = null;
  let panes = 0;

  const write = () => {
    try {
      storage?.setItem(documentKey, JSON.stringify({ path: state.path, page: state.page }));
    } catch {
      // A full or refused storage keeps the record for this window only.
    }
  };

  // Applies a change now, or keeps it for the guard's answer.
  const apply = (next: DocumentPlace, store: boolean) => {
    if (next.path === state.path && next.page === state.page) {
      if (pending !== null) {
        pending = null;
        changed();
      }
      return;
    }
    if (held?.() && next.path !== state.path) {
      pending = next;
      changed();
      return;
    }
    pending = null;
    state.path = next.path;
    state.page = next.page;
    if (store) write();
    changed();
  };

  const onStorage = (event: Event) => {
    const { key, newValue } = event as StorageEvent;
    if (key !== documentKey || panes === 0) return;
    const next = readPlace(newValue);
    if (next) apply(next, false);
  };
  options.events?.addEventListener('storage', onStorage);

  return {
    state,
    get pending() {
      return pending;
    },
    open(path, page = 1) {
      const next = { path, page: wholePage(page) };
      apply(next, true);
      // Opening always stores the record, even when nothing changed here.
      if (pending === null) write();
      options.show('document');
    },
    setPage(page) {
      apply({ path: state.path, page: wholePage(page) }, panes > 0);
    },
    // The document is gone (hidden, say): no guard holds this back.
    clear() {
      pending = null;
      if (state.path === '') return;
      state.path = '';
      state.page = 1;
      write();
      changed();
    },
    attach() {
      panes += 1;
      let attached = true;
      return () => {
        if (!attached) return;
        attached = false;
        panes -= 1;
      };
    },
    guard(next) {
      held = next;
    },
    accept() {
      const next = pending;
      if (next === null) return;
      pending = null;
      state.path = next.path;
      state.page = next.page;
      write();
      changed();
    },
    decline() {
      if (pending === null) return;
      pending = null;
      changed();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    dispose() {
      options.events?.removeEventListener('storage', onStorage);
      listeners.clear();
    },
  };
}
