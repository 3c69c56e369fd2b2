// The Notes pane's decisions: the kind shown, the current note copy, the
// study note following the location, opening by id and by request, adding
// and deleting, the conflict copy, recovering unsaved text, Open passage,
// Print or save note, the backups with preview, restore and its undo, and
// the topic import. NotesPane.svelte shows the state and forwards clicks.

import { failureText, type NoteItem, type VerseRef } from '../ipc';
import type { Reading } from '../reading_state';
import { htmlToText } from '../html_text';
import { hasText, isNoteKind, newItem, noun, type NoteCopy, type NoteKind, type NotesStore } from './store';

export interface StudyDocument {
  title: string;
  rows: string[][];
}

export interface PaneState {
  kind: NoteKind;
  current: NoteCopy | null;
  // Opened through a request of another pane: the study note stops
  // following the location.
  byRequest: boolean;
  busy: boolean;
  message: string;
  // The user asked for the editor (until an item has text of its own).
  writing: boolean;
  backups: string[];
  chosenBackup: string;
  preview: { count: number; lines: string[] } | null;
  undoPath: string | null;
  folder: string;
  importPath: string;
}

export interface NotesPane {
  readonly state: PaneState;
  subscribe(listener: () => void): () => void;
  // The scheme of the current Bible ("eng" when none).
  scheme(): string;
  position(): VerseRef;
  follow(): void;
  // Sets fields of the state the view edits (typed texts, messages).
  set(patch: Partial<Pick<PaneState, 'folder' | 'importPath' | 'message' | 'writing'>>): void;
  setKind(kind: NoteKind): Promise<void>;
  openById(id: string): Promise<void>;
  add(): Promise<void>;
  remove(): Promise<void>;
  change(patch: Partial<NoteItem>): void;
  saveNow(): Promise<void>;
  keepSeparate(): Promise<void>;
  recover(copy: NoteCopy): void;
  recoverable(): NoteCopy[];
  openPassage(id?: string): Promise<void>;
  print(): Promise<void>;
  refreshBackups(): Promise<void>;
  useFolder(): Promise<void>;
  backUpNow(): Promise<void>;
  choose(path: string): void;
  previewBackup(): Promise<void>;
  restore(path: string): Promise<void>;
  importTopics(): Promise<void>;
  wantEditor(): boolean;
  dispose(): void;
}

export interface NotesPaneOptions {
  store: NotesStore;
  reading: Reading;
  // Sends a study document to the print and export overlay.
  output(document: StudyDocument): void;
  // Runs after the next frame is drawn.
  nextFrame?(run: () => void): void;
  now?: () => Date;
}

// The label of a backup in the choice: its stamp as local date and time,
// and whether the file was made before a restore.
export function backupLabel(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const stamp = Number(name.split('-')[1]);
  const when = new Date(Number.isFinite(stamp) ? stamp : 0);
  const two = (n: number) => String(n).padStart(2, '0');
  const date = `${when.getFullYear()}-${two(when.getMonth() + 1)}-${two(when.getDate())}`;
  const time = `${two(when.getHours())}:${two(when.getMinutes())}:${two(when.getSeconds())}`;
  return `${date} ${time} · ${name.includes('before-restore') ? 'Before restore' : 'Backup'}`;
}

// How an item is named in a list: its title, else its passage's book code,
// else a fallback.
export function itemName(item: NoteItem, fallback: string): string {
  return item.title || item.passage?.book || fallback;
}

// The entry of an item in the item choice.
export function choiceLabel(item: NoteItem): string {
  const title = item.title || item.id;
  return item.folder ? `${item.folder} / ${title}` : title;
}

// The line of the study kind: the passage and its numbering.
export function studyLine(passage: VerseRef, scheme: string): string {
  const numbering = scheme.startsWith('vrs:') ? 'Source verse numbering' : scheme;
  return `${passage.book} ${passage.chapter}:${passage.verse} · ${numbering}`;
}

export function createNotesPane(options: NotesPaneOptions): NotesPane {
  const { store, reading } = options;
  const nextFrame = options.nextFrame ?? ((run: () => void) => requestAnimationFrame(() => run()));
  const now = options.now ?? (() => new Date());
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  const state: PaneState = {
    kind: 'study',
    current: null,
    byRequest: false,
    busy: false,
    message: '',
    writing: false,
    backups: [],
    chosenBackup: '',
    preview: null,
    undoPath: null,
    folder: '',
    importPath: '',
  };
  let loads = 0;
  let followed = '';
  let disposed = false;

  const setMessage = (text: string) => {
    state.message = text;
    changed();
  };
  const fail = (reason: unknown) => setMessage(failureText(reason));

  const scheme = () => reading.module(reading.state.key)?.metadata.versification || 'eng';
  const position = (): VerseRef => ({
    book: reading.location.book,
    chapter: reading.location.chapter,
    verse: reading.location.verse ?? 1,
    part: '',
  });

  function dropCurrentWhenClean() {
    if (state.current && !state.current.dirty) store.drop(state.current);
  }

  function setCurrent(copy: NoteCopy | null) {
    state.current = copy;
    state.writing = false;
    changed();
  }

  // The study note of the position (step 4 of following).
  async function loadStudy() {
    const load = ++loads;
    const at = position();
    const numbering = scheme();
    try {
      await store.flushAll();
      dropCurrentWhenClean();
      const matching = await store.matching('study', numbering, at);
      if (load !== loads || state.kind !== 'study' || disposed) return;
      const same = (copy: NoteCopy) =>
        copy.dirty &&
        copy.item.kind === 'study' &&
        !copy.item.deleted &&
        copy.item.scheme === numbering &&
        JSON.stringify(copy.item.passage) === JSON.stringify(at);
      const copy =
        store.copies().find(same) ??
        (matching[0] ? store.open(matching[0]) : store.open(newItem('study', { scheme: numbering, passage: at })));
      setCurrent(copy);
    } catch (reason) {
      if (load === loads) fail(reason);
    } finally {
      if (load === loads) {
        state.busy = false;
        changed();
      }
    }
  }

  function follow() {
    const key = JSON.stringify([scheme(), position()]);
    if (key === followed) return;
    followed = key;
    if (state.kind !== 'study' || state.byRequest) return;
    state.busy = true;
    changed();
    nextFrame(() => void loadStudy());
  }

  async function openById(id: string) {
    try {
      await store.flushAll();
      dropCurrentWhenClean();
      const item = await store.action('get', { id });
      setCurrent(store.open(item));
    } catch (reason) {
      fail(reason);
    }
  }

  async function setKind(kind: NoteKind) {
    state.byRequest = false;
    try {
      await store.flushAll();
    } catch (reason) {
      fail(reason);
      return;
    }
    dropCurrentWhenClean();
    state.kind = kind;
    setCurrent(null);
    if (kind === 'study') {
      followed = '';
      follow();
      return;
    }
    const first = store.items.find((item) => item.kind === kind && !item.deleted);
    if (first) await openById(first.id);
  }

  // Shows the items of a request of another pane (the note-open request).
  async function takeRequest() {
    const request = store.openRequest;
    if (!request.id || request.serial === request.handled) return;
    const serial = request.serial;
    store.markHandled(serial);
    loads++;
    try {
      const item = await store.action('get', { id: request.id });
      if (store.openRequest.serial !== serial || disposed) return;
      state.byRequest = true;
      if (isNoteKind(item.kind)) state.kind = item.kind;
      await openById(item.id);
    } catch (reason) {
      fail(reason);
    }
  }

  const stopStore = store.subscribe(() => void takeRequest());
  const stopReading = reading.subscribe(() => follow());

  async function restoreFrom(path: string) {
    try {
      await store.flushAll();
      const before = await store.action('restore', { path });
      store.discardAll();
      state.current = null;
      state.preview = null;
      state.undoPath = before;
      await store.reload();
      await refreshList();
      if (state.kind === 'study') {
        followed = '';
        follow();
      }
      setMessage('Restored. The previous state is available with Undo restore.');
    } catch (reason) {
      fail(reason);
    }
  }

  async function refreshList() {
    state.backups = await store.action('backups', null);
    if (!state.backups.includes(state.chosenBackup)) state.chosenBackup = '';
    changed();
  }

  const pane: NotesPane = {
    state,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    scheme,
    position,
    follow,
    set(patch) {
      Object.assign(state, patch);
      changed();
    },
    setKind,
    openById,
    async add() {
      if (state.kind === 'study') return;
      try {
        await store.flushAll();
        dropCurrentWhenClean();
        const item = newItem(state.kind, { scheme: scheme(), passage: position(), now: now() });
        if (state.kind !== 'journal') item.title = `New ${noun(state.kind)}`;
        const saved = await store.save(item);
        await openById(saved.id);
      } catch (reason) {
        fail(reason);
      }
    },
    async remove() {
      const copy = state.current;
      if (!copy) return;
      store.change(copy, { deleted: true });
      try {
        await store.flush(copy);
        setCurrent(null);
      } catch (reason) {
        fail(reason);
      }
    },
    change(patch) {
      if (state.current) store.change(state.current, patch);
    },
    async saveNow() {
      if (!state.current) return;
      try {
        await store.flush(state.current);
      } catch (reason) {
        fail(reason);
      }
    },
    async keepSeparate() {
      const old = state.current;
      if (!old) return;
      store.settle(old);
      const copy: NoteItem = {
        ...structuredClone(old.item),
        id: crypto.randomUUID(),
        kind: 'topic',
        passage: null,
        title: `Recovered ${old.item.title || 'study note'}`,
        revision: 0,
      };
      try {
        const saved = await store.save(copy);
        store.drop(old);
        state.kind = 'topic';
        state.byRequest = false;
        setCurrent(store.open(saved));
        setMessage('Kept this text as a separate topic note.');
      } catch (reason) {
        fail(reason);
      }
    },
    recover(copy) {
      if (isNoteKind(copy.item.kind)) state.kind = copy.item.kind;
      state.byRequest = copy.item.kind === 'study';
      setCurrent(copy);
    },
    recoverable: () => store.copies().filter((copy) => copy.dirty && copy !== state.current),
    async openPassage(id) {
      const wanted = id ?? state.current?.item.id;
      if (!wanted) return;
      try {
        const entries = await store.action('mapped', { scheme: scheme() });
        const entry = entries.find((candidate) => candidate.id === wanted);
        if (!entry) {
          setMessage('This passage has no match in the current Bible.');
          return;
        }
        reading.goTo({ book: entry.passage.book, chapter: entry.passage.chapter, verse: entry.passage.verse });
      } catch (reason) {
        fail(reason);
      }
    },
    async print() {
      const copy = state.current;
      if (!copy) return;
      try {
        await store.flushAll();
      } catch (reason) {
        fail(reason);
        return;
      }
      store.settle(copy);
      options.output({ title: copy.item.title || 'Study note', rows: [[htmlToText(copy.item.html)]] });
    },
    async refreshBackups() {
      try {
        await store.flushAll();
        await refreshList();
      } catch (reason) {
        fail(reason);
      }
    },
    async useFolder() {
      try {
        await store.action('backup-folder', { folder: state.folder });
        await refreshList();
        setMessage('Backup folder saved.');
      } catch (reason) {
        fail(reason);
      }
    },
    async backUpNow() {
      try {
        await store.flushAll();
        await store.action('backup', null);
        await refreshList();
      } catch (reason) {
        fail(reason);
      }
    },
    choose(path) {
      state.chosenBackup = path;
      state.preview = null;
      changed();
    },
    async previewBackup() {
      const path = state.chosenBackup;
      if (!path) return;
      try {
        const items = (await store.action('preview', { path })).filter((item) => !item.deleted);
        if (state.chosenBackup !== path) return;
        state.preview = {
          count: items.length,
          lines: items.map((item) => `${noun(item.kind)}: ${itemName(item, 'Study note')}`),
        };
        changed();
      } catch (reason) {
        fail(reason);
      }
    },
    restore: restoreFrom,
    async importTopics() {
      try {
        await store.flushAll();
        const count = await store.action('import', { path: state.importPath });
        await store.reload();
        setMessage(`Imported ${count} topic notes.`);
      } catch (reason) {
        fail(reason);
      }
    },
    wantEditor() {
      const copy = state.current;
      return !!copy && hasText(copy.item.kind) && (copy.item.revision > 0 || state.writing);
    },
    dispose() {
      disposed = true;
      stopStore();
      stopReading();
    },
  };
  void takeRequest();
  return pane;
}
