import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { Reading } from '../reading_state';
import { fakeNotes, type FakeNotes } from './fake_notes';
import { backupLabel, createNotesPane, type NotesPane, type StudyDocument } from './pane';
import { createNotesStore, newItem, type NotesStore } from './store';

// The parts of the reading state the pane reads.
function fakeReading() {
  const listeners = new Set<() => void>();
  const location = { book: 'JHN', chapter: 3, verse: 16 as number | null };
  return {
    state: { key: 'kjv' },
    location,
    module: () => ({ metadata: { versification: 'kjv' } }),
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    goTo(fields: { book?: string; chapter?: number; verse?: number | null }) {
      Object.assign(location, fields);
      for (const listener of [...listeners]) listener();
    },
  };
}

const settled = async (pane: NotesPane) => {
  for (let i = 0; i < 50 && pane.state.busy; i++) await new Promise((done) => setTimeout(done, 0));
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

describe('the Notes pane', () => {
  let fake: FakeNotes;
  let store: NotesStore;
  let reading: ReturnType<typeof fakeReading>;
  let pane: NotesPane;
  let printed: StudyDocument[];

  beforeEach(() => {
    fake = fakeNotes();
    store = createNotesStore({ program: fake.program });
    reading = fakeReading();
    printed = [];
    pane = createNotesPane({
      store,
      reading: reading as unknown as Reading,
      output: (document) => printed.push(document),
      nextFrame: (run) => setTimeout(run, 0),
    });
  });
  afterEach(() => {
    pane.dispose();
    store.dispose();
  });

  it('follows the location: a new study note is never saved, an unsaved one comes back, the last place wins', async () => {
    pane.follow();
    await settled(pane);
    const first = pane.state.current!;
    expect(first.item).toMatchObject({ kind: 'study', revision: 0, scheme: 'kjv', passage: { verse: 16 } });
    reading.goTo({ verse: 17 });
    await settled(pane);
    expect(fake.saves()).toHaveLength(0);

    pane.change({ html: '<p>kept</p>' });
    const typed = pane.state.current!;
    fake.failSaves = 'disk I/O error';
    reading.goTo({ verse: 18 });
    await settled(pane);
    reading.goTo({ verse: 17 });
    await settled(pane);
    expect(pane.state.current).toBe(typed);

    fake.failSaves = null;
    reading.goTo({ verse: 1 });
    reading.goTo({ verse: 2 });
    reading.goTo({ verse: 3 });
    await settled(pane);
    expect(pane.state.current!.item.passage?.verse).toBe(3);
    expect(fake.stored.get(typed.item.id)?.html).toBe('<p>kept</p>');
  });

  it('adds, deletes and keeps a conflicting text as a separate topic note', async () => {
    await pane.setKind('topic');
    await pane.add();
    const copy = pane.state.current!;
    expect(copy.item).toMatchObject({ kind: 'topic', title: 'New topic note', revision: 1 });

    // Another window saved the same note meanwhile.
    const stored = fake.stored.get(copy.item.id)!;
    fake.stored.set(copy.item.id, { ...stored, revision: 2 });
    pane.change({ html: '<p>mine</p>' });
    await pane.saveNow();
    expect(copy.status).toContain('changed in another window');
    await pane.keepSeparate();
    expect(pane.state.message).toBe('Kept this text as a separate topic note.');
    expect(pane.state.current!.item).toMatchObject({
      title: 'Recovered New topic note',
      html: '<p>mine</p>',
      revision: 1,
    });
    expect(pane.state.current!.item.id).not.toBe(copy.item.id);

    await pane.remove();
    expect(pane.state.current).toBeNull();
    expect(store.items.filter((item) => item.kind === 'topic' && !item.deleted)).toHaveLength(1);
  });

  it('prints the note as text', async () => {
    await pane.setKind('journal');
    await pane.add();
    pane.change({ title: '', html: '<p>One</p><p>Two</p>' });
    await pane.print();
    expect(printed).toEqual([{ title: 'Study note', rows: [['One\nTwo']] }]);
  });

  it('restores a backup and undoes the restore', async () => {
    const saved = await store.save({
      ...newItem('topic', { scheme: 'eng', passage: pane.position() }),
      title: 'Before',
    });
    await pane.backUpNow();
    const [backup] = pane.state.backups;
    await store.save({ ...saved, revision: 1, title: 'After' });
    pane.choose(backup);
    await pane.previewBackup();
    expect(pane.state.preview).toEqual({ count: 1, lines: ['topic note: Before'] });
    await pane.restore(backup);
    expect(pane.state.message).toBe('Restored. The previous state is available with Undo restore.');
    expect(fake.stored.get(saved.id)?.title).toBe('Before');
    await pane.restore(pane.state.undoPath!);
    expect(fake.stored.get(saved.id)?.title).toBe('After');
  });

  it.each([
    ['/home/u/before-restore/orvane-86400000-manual-x.sqlite', 'Backup'],
    ['/home/u/orvane-86400000-before-restore-x.sqlite', 'Before restore'],
  ])('labels %s', (path, kind) => {
    expect(backupLabel(path).endsWith(` · ${kind}`)).toBe(true);
    expect(backupLabel(path)).toMatch(/^1970-01-0[12] \d\d:00:00 · /);
  });
});
