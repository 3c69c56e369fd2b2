// The window's notes store: its copy of the notes list, the note copies
// being edited (each autosaving 1.5 s after its last change, never with two
// saves in flight), the operations still running that will change a note,
// flush-all, and the wrappers of the program's notes_action. The Notes
// pane, the reading pane, the passage output and the frame (reload, flush,
// closing) all use the one store of their window.

import {
  failureText,
  notesAction,
  type Json,
  type NoteItem,
  type NotesActions,
  type Program,
  type VerseRef,
} from '../ipc';

export const autosaveMs = 1500;
export const retryMs = 5000;

export const noteKinds = ['study', 'topic', 'journal', 'bookmark', 'highlight', 'label'] as const;
export type NoteKind = (typeof noteKinds)[number];

export const kindLabels: Record<NoteKind, string> = {
  study: 'Study notes',
  topic: 'Topic notes',
  journal: 'Journal',
  bookmark: 'Bookmark',
  highlight: 'Highlight',
  label: 'Highlight labels',
};

const nouns: Record<NoteKind, string> = {
  study: 'note',
  topic: 'topic note',
  journal: 'journal entry',
  bookmark: 'bookmark',
  highlight: 'highlight',
  label: 'label',
};

export function isNoteKind(kind: string): kind is NoteKind {
  return (noteKinds as readonly string[]).includes(kind);
}

// The word buttons and messages use for an item of a kind.
export function noun(kind: string): string {
  return isNoteKind(kind) ? nouns[kind] : 'note';
}

// Kinds whose items carry a text written in the note editor.
export function hasText(kind: string): boolean {
  return kind === 'study' || kind === 'topic' || kind === 'journal';
}

// Kinds whose items belong to a verse.
export function hasPassage(kind: string): boolean {
  return kind === 'study' || kind === 'bookmark' || kind === 'highlight';
}

export const defaultColor = '#ffe08a';

export function emptyDocument(): Json {
  return { type: 'doc', content: [{ type: 'paragraph' }] };
}

// Today's date on the UTC calendar, as "YYYY-MM-DD".
export function utcDate(now: Date): string {
  return now.toISOString().slice(0, 10);
}

export interface NewItemContext {
  // The current Bible's numbering ("eng" when none).
  scheme: string;
  // The current reference of the location.
  passage: VerseRef;
  now?: Date;
}

// A new item as the interface makes it; revision 0 marks it as never saved.
export function newItem(kind: string, context: NewItemContext): NoteItem {
  return {
    id: crypto.randomUUID(),
    kind,
    title: kind === 'journal' ? utcDate(context.now ?? new Date()) : '',
    folder: '',
    scheme: context.scheme,
    passage: hasPassage(kind) ? { ...context.passage } : null,
    document: emptyDocument(),
    html: '',
    color: defaultColor,
    label: '',
    changed: 0,
    revision: 0,
    deleted: false,
  };
}

// Failures a retry cannot mend: the text must change first.
const permanentParts = ['too large', 'invalid', 'unknown', 'changed in another window', 'cannot change'];

export function isPermanentFailure(error: string): boolean {
  const lower = error.toLowerCase();
  return permanentParts.some((part) => lower.includes(part));
}

export const failedPrefix = 'Saving failed — text kept. ';

export function failureStatus(error: string): string {
  return isPermanentFailure(error)
    ? `${failedPrefix}${error} Remove oversized content or keep a separate copy before reopening; automatic retry paused.`
    : `${failedPrefix}${error} Retrying shortly.`;
}

// One note being edited in this window.
export interface NoteCopy {
  // A deep copy of the record, edited in place.
  readonly item: NoteItem;
  status: string;
  dirty: boolean;
  // Raised at every change, so that a save knows whether it saved the
  // latest text.
  changes: number;
}

interface CopyState {
  timer: ReturnType<typeof setTimeout> | null;
  saving: Promise<void> | null;
  // Gives the fields of the latest change that are costly to make (a long
  // note's HTML and document), taken only when they are needed.
  pull: (() => Partial<NoteItem>) | null;
}

// A request of another pane to show one item in the Notes pane.
export interface OpenRequest {
  id: string;
  serial: number;
  handled: number;
}

export interface NotesStore {
  // Every stored item, deleted ones included, in id order; without text.
  readonly items: readonly NoteItem[];
  // Raised after every reload or save.
  readonly version: number;
  readonly closing: boolean;
  readonly openRequest: OpenRequest;
  subscribe(listener: () => void): () => void;
  action<A extends keyof NotesActions>(action: A, args: NotesActions[A]['args']): Promise<NotesActions[A]['result']>;
  reload(): Promise<void>;
  save(item: NoteItem): Promise<NoteItem>;
  matching(kind: string, scheme: string, passage: VerseRef): Promise<NoteItem[]>;
  // The registered note copies, by id.
  copies(): NoteCopy[];
  copyOf(id: string): NoteCopy | undefined;
  // A note copy of the record, registered.
  open(item: NoteItem): NoteCopy;
  // Removes a note copy from the registry (its timers stop).
  drop(copy: NoteCopy): void;
  // Forgets every note copy (after a restore).
  discardAll(): void;
  // A change of the note copy; `pull`, when given, gives more fields of the
  // same change once they are needed (at the save, or by settle).
  change(copy: NoteCopy, patch: Partial<NoteItem>, pull?: () => Partial<NoteItem>): void;
  // Brings the fields of the latest change into the item.
  settle(copy: NoteCopy): void;
  flush(copy: NoteCopy): Promise<void>;
  flushAll(): Promise<void>;
  // Keeps the operation among the pending ones until it settles.
  track<T>(operation: Promise<T>): Promise<T>;
  setClosing(closing: boolean): void;
  requestOpen(id: string): void;
  markHandled(serial: number): void;
  changed(): void;
  dispose(): void;
}

export function createNotesStore(options: { program: Program }): NotesStore {
  const { program } = options;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  let items: NoteItem[] = [];
  let version = 0;
  let closing = false;
  let disposed = false;
  const openRequest: OpenRequest = { id: '', serial: 0, handled: 0 };
  const registry = new Map<string, NoteCopy>();
  const states = new WeakMap<NoteCopy, CopyState>();
  const pending = new Set<Promise<unknown>>();
  const retries = new Set<ReturnType<typeof setTimeout>>();

  const stateOf = (copy: NoteCopy): CopyState => {
    let state = states.get(copy);
    if (!state) {
      state = { timer: null, saving: null, pull: null };
      states.set(copy, state);
    }
    return state;
  };

  function stopTimer(copy: NoteCopy) {
    const state = stateOf(copy);
    if (state.timer !== null) clearTimeout(state.timer);
    state.timer = null;
  }

  async function action<A extends keyof NotesActions>(
    name: A,
    args: NotesActions[A]['args'],
  ): Promise<NotesActions[A]['result']> {
    try {
      return await notesAction(program, name, args);
    } catch (reason) {
      throw failureText(reason);
    }
  }

  async function save(item: NoteItem): Promise<NoteItem> {
    const saved = await action('save', { item });
    items = items.filter((entry) => entry.id !== saved.id);
    items.push({ ...saved, html: '', document: null });
    version++;
    changed();
    return saved;
  }

  function settle(copy: NoteCopy) {
    const state = stateOf(copy);
    if (!state.pull) return;
    const pull = state.pull;
    state.pull = null;
    Object.assign(copy.item, pull());
  }

  async function flush(copy: NoteCopy): Promise<void> {
    stopTimer(copy);
    const state = stateOf(copy);
    if (state.saving) {
      await state.saving.catch(() => {});
      if (copy.dirty) return flush(copy);
      return;
    }
    if (!copy.dirty) return;
    const changes = copy.changes;
    settle(copy);
    // What this save sends: a copy of the fields as they are now. Changes
    // replace fields of the item (its text and document come new from
    // each change) and never change them in place, so a shallow copy keeps
    // them; a deep one would copy a long note's text and document again.
    const sent = { ...copy.item };
    copy.status = 'Saving…';
    changed();
    let failure: string | null = null;
    const saving = (async () => {
      try {
        const saved = await save(sent);
        copy.item.revision = saved.revision;
        copy.item.changed = saved.changed;
        if (copy.changes === changes) {
          copy.dirty = false;
          copy.status = 'Saved';
        }
      } catch (reason) {
        failure = failureText(reason);
        copy.status = failureStatus(failure);
        if (!isPermanentFailure(failure) && !disposed) {
          const retry = setTimeout(() => {
            retries.delete(retry);
            void flush(copy).catch(() => {});
          }, retryMs);
          retries.add(retry);
        }
      } finally {
        state.saving = null;
        changed();
      }
    })();
    state.saving = saving;
    await saving;
    // Typed into while the save ran: saved again at once.
    const again = copy.dirty && copy.changes !== changes ? flush(copy) : null;
    if (failure !== null) {
      void again?.catch(() => {});
      throw failure;
    }
    await again;
  }

  const store: NotesStore = {
    get items() {
      return items;
    },
    get version() {
      return version;
    },
    get closing() {
      return closing;
    },
    openRequest,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    action,
    async reload() {
      items = await action('list', null);
      version++;
      changed();
    },
    save,
    matching: (kind, scheme, passage) => action('matching', { kind, scheme, passage }),
    copies: () => [...registry.values()],
    copyOf: (id) => registry.get(id),
    open(item) {
      const copy: NoteCopy = { item: structuredClone(item), status: 'Saved', dirty: false, changes: 0 };
      registry.set(copy.item.id, copy);
      changed();
      return copy;
    },
    drop(copy) {
      stopTimer(copy);
      if (registry.get(copy.item.id) === copy) registry.delete(copy.item.id);
      changed();
    },
    discardAll() {
      for (const copy of registry.values()) stopTimer(copy);
      registry.clear();
      changed();
    },
    change(copy, patch, pull) {
      // Typing into a note that already waits for its save changes nothing
      // any view shows: the views are told only when something shown did.
      const shown =
        Object.keys(patch).length > 0 ||
        !copy.dirty ||
        copy.status !== 'Saving…' ||
        registry.get(copy.item.id) !== copy;
      Object.assign(copy.item, patch);
      if (pull) stateOf(copy).pull = pull;
      copy.changes++;
      copy.dirty = true;
      copy.status = 'Saving…';
      registry.set(copy.item.id, copy);
      stopTimer(copy);
      stateOf(copy).timer = setTimeout(() => {
        stateOf(copy).timer = null;
        void flush(copy).catch(() => {});
      }, autosaveMs);
      if (shown) changed();
    },
    flush,
    settle,
    async flushAll() {
      while (pending.size > 0) await Promise.allSettled([...pending]);
      const copies = [...registry.values()];
      const results = await Promise.allSettled(copies.map((copy) => flush(copy)));
      const failed = results.find((result) => result.status === 'rejected');
      if (failed) throw (failed as PromiseRejectedResult).reason;
      for (const copy of copies) if (!copy.dirty && registry.get(copy.item.id) === copy) registry.delete(copy.item.id);
      changed();
    },
    track(operation) {
      pending.add(operation);
      const settle = () => void pending.delete(operation);
      operation.then(settle, settle);
      return operation;
    },
    setClosing(value) {
      closing = value;
      changed();
    },
    requestOpen(id) {
      openRequest.id = id;
      openRequest.serial++;
      changed();
    },
    markHandled(serial) {
      openRequest.handled = serial;
    },
    changed,
    dispose() {
      disposed = true;
      for (const copy of registry.values()) stopTimer(copy);
      for (const retry of retries) clearTimeout(retry);
      retries.clear();
    },
  };
  return store;
}
