// The reading pane's side of the notes: bookmarking and highlighting the
// current verse, and the marks of the chapter (highlight colours and study
// notes) from the notes mapped into the shown Bible's numbering, asked
// again whenever the Bible or the notes list changes; only the latest
// answer is used and a failure leaves the marks as they were.

import { failureText, type MappedNote } from '../ipc';
import type { Reading } from '../reading_state';
import { verseMarks, type VerseMark } from './marks';
import { newItem, type NotesStore } from './store';

export interface VerseNotes {
  // A save that failed, for the note card (null when none).
  readonly failure: string | null;
  subscribe(listener: () => void): () => void;
  marks(): Map<number, VerseMark>;
  labels(): Array<{ id: string; title: string }>;
  bookmark(): Promise<void>;
  highlight(label: string): Promise<void>;
  clearFailure(): void;
  dispose(): void;
}

export function createVerseNotes(options: { store: NotesStore; reading: Reading }): VerseNotes {
  const { store, reading } = options;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  let mapped: MappedNote[] = [];
  let asks = 0;
  let asked = '';
  let failure: string | null = null;

  const scheme = () => reading.module(reading.state.key)?.metadata.versification || 'eng';

  async function ask() {
    const key = `${store.version} ${reading.state.key} ${scheme()}`;
    if (key === asked) return;
    asked = key;
    const ask = ++asks;
    try {
      const answer = await store.action('mapped', { scheme: scheme() });
      if (ask !== asks) return;
      mapped = answer;
      changed();
    } catch {
      // The marks stay as they were.
    }
  }

  async function save(kind: 'bookmark' | 'highlight', label: string) {
    const reference = reading.currentReference();
    const item = newItem(kind, { scheme: scheme(), passage: reference });
    item.title = `${reference.book} ${reference.chapter}:${reference.verse}`;
    if (kind === 'highlight') item.label = label;
    try {
      await store.save(item);
      failure = null;
    } catch (reason) {
      failure = failureText(reason);
    }
    changed();
  }

  const stops = [store.subscribe(() => void ask()), reading.subscribe(() => void ask())];
  void ask();

  return {
    get failure() {
      return failure;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    marks: () => verseMarks(mapped, store.items, reading.location.book, reading.location.chapter),
    labels: () =>
      store.items.filter((item) => item.kind === 'label' && !item.deleted).map(({ id, title }) => ({ id, title })),
    bookmark: () => save('bookmark', ''),
    highlight: (label) => save('highlight', label),
    clearFailure() {
      failure = null;
      changed();
    },
    dispose() {
      for (const stop of stops) stop();
    },
  };
}
