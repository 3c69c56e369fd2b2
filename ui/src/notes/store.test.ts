import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeNotes } from './fake_notes';
import { createNotesStore, failureStatus, isPermanentFailure, newItem, type NotesStore } from './store';

const place = { book: 'JHN', chapter: 3, verse: 16, part: '' };

// Lets the fake program's answers (microtasks and promise chains) arrive.
const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

describe('new items', () => {
  it.each([
    ['study', '', place],
    ['bookmark', '', place],
    ['highlight', '', place],
    ['topic', '', null],
    ['label', '', null],
    // The UTC calendar's day, even where the local day is another.
    ['journal', '2025-01-04', null],
  ])('a new %s', (kind, title, passage) => {
    const item = newItem(kind, { scheme: 'kjv', passage: place, now: new Date('2025-01-04T23:30:00Z') });
    expect(item).toMatchObject({ kind, title, passage, scheme: 'kjv', revision: 0, color: '#ffe08a', html: '' });
    expect(item.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(item.document).toEqual({ type: 'doc', content: [{ type: 'paragraph' }] });
  });
});

describe('save failures', () => {
  it.each([
    ['Note is too large', true],
    ['Invalid note identity', true],
    ['Unknown note kind', true],
    ['This note changed in another window. Keep this text and reopen the saved note before merging.', true],
    ["A note's identity and original passage cannot change", true],
    ['INVALID editor document', true],
    ['disk I/O error', false],
    ['database is locked', false],
  ])('%s: permanent %s', (error, permanent) => {
    expect(isPermanentFailure(error)).toBe(permanent);
    expect(failureStatus(error)).toBe(
      `Saving failed — text kept. ${error}` +
        (permanent
          ? ' Remove oversized content or keep a separate copy before reopening; automatic retry paused.'
          : ' Retrying shortly.'),
    );
  });
});

describe('note copies', () => {
  let store: NotesStore;
  let fake: ReturnType<typeof fakeNotes>;
  beforeEach(() => {
    vi.useFakeTimers();
    fake = fakeNotes();
    store = createNotesStore({ program: fake.program });
  });
  afterEach(() => {
    store.dispose();
    vi.useRealTimers();
  });

  it('saves 1.5 s after the last change, never while changes keep coming', async () => {
    const copy = store.open(newItem('topic', { scheme: 'eng', passage: place }));
    for (let second = 0; second < 60; second++) {
      store.change(copy, { title: `t${second}` });
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(fake.saves()).toHaveLength(0);
    expect(copy.status).toBe('Saving…');
    await vi.advanceTimersByTimeAsync(500);
    await settle();
    expect(fake.saves()).toHaveLength(1);
    expect(fake.saves()[0].title).toBe('t59');
    expect(copy).toMatchObject({ dirty: false, status: 'Saved' });
    expect(copy.item.revision).toBe(1);
    expect(store.items.map((item) => item.id)).toEqual([copy.item.id]);
  });

  it('saves again at once, with the new revision, after a change made during a save', async () => {
    const copy = store.open(newItem('topic', { scheme: 'eng', passage: place }));
    store.change(copy, { title: 'first' });
    fake.holdSaves = true;
    const flushed = store.flush(copy);
    await settle();
    store.change(copy, { title: 'second' });
    fake.holdSaves = false;
    fake.release();
    await flushed;
    await settle();
    expect(fake.saves().map((item) => [item.title, item.revision])).toEqual([
      ['first', 0],
      ['second', 1],
    ]);
    expect(copy).toMatchObject({ dirty: false, status: 'Saved' });
    expect(fake.stored.get(copy.item.id)?.revision).toBe(2);
  });

  it('retries a passing failure after 5 s, and never a permanent one', async () => {
    const passing = store.open(newItem('topic', { scheme: 'eng', passage: place }));
    store.change(passing, { title: 'a' });
    fake.failSaves = 'disk I/O error';
    await expect(store.flush(passing)).rejects.toBe('disk I/O error');
    expect(passing.status).toBe('Saving failed — text kept. disk I/O error Retrying shortly.');
    fake.failSaves = null;
    await vi.advanceTimersByTimeAsync(5000);
    await settle();
    expect(passing).toMatchObject({ dirty: false, status: 'Saved' });

    const big = store.open(newItem('topic', { scheme: 'eng', passage: place }));
    store.change(big, { html: 'x' });
    fake.failSaves = 'Note is too large';
    await expect(store.flush(big)).rejects.toBe('Note is too large');
    const before = fake.saves().length;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(fake.saves().length).toBe(before);
    expect(big.dirty).toBe(true);
  });

  it('flushes all after the pending operations, then forgets the clean copies', async () => {
    const copy = store.open(newItem('topic', { scheme: 'eng', passage: place }));
    let finish = () => {};
    void store.track(
      new Promise<void>((done) => {
        finish = () => {
          store.change(copy, { html: '<p>inserted</p>' });
          done();
        };
      }),
    );
    const all = store.flushAll();
    await settle();
    expect(fake.saves()).toHaveLength(0);
    finish();
    await all;
    expect(fake.saves().map((item) => item.html)).toEqual(['<p>inserted</p>']);
    expect(store.copies()).toEqual([]);
  });

  it('fails flush-all when one copy cannot be saved, and keeps that copy', async () => {
    const copy = store.open(newItem('topic', { scheme: 'eng', passage: place }));
    store.change(copy, { title: 'kept' });
    fake.failSaves = 'disk I/O error';
    await expect(store.flushAll()).rejects.toBe('disk I/O error');
    expect(store.copies()).toEqual([copy]);
  });
});
