import { describe, expect, it } from 'vitest';

import {
  createReview,
  entryLabel,
  maxEntries,
  memoryReviews,
  readSaved,
  tooManyEntries,
  type Review,
} from './conversion_review';
import type { Draft } from './ipc';

const draft = (n: number, more: Partial<Draft> = {}): Draft => ({
  page: 1 + Math.floor(n / 10),
  reference: `John 1:${n + 1}`,
  html: `<p>${n}</p>`,
  doubtful: false,
  ...more,
});
const drafts = (count: number) => Array.from({ length: count }, (_, n) => draft(n));
const review = (entries: Draft[], current = 0): Review =>
  createReview({ path: '/d/a.txt', kind: 'bible', entries, title: 'T', step: 2, current });

describe('the review’s groups', () => {
  const cases: Array<[name: string, total: number, current: number, label: string, previous: boolean, next: boolean]> =
    [
      ['the second of three groups', 450, 249, 'Entries 201–400 of 450 ', true, true],
      ['the last, short group', 450, 449, 'Entries 401–450 of 450 ', true, false],
      ['one group only', 3, 0, 'Entries 1–3 of 3 ', false, false],
      ['the first entry of a group', 450, 200, 'Entries 201–400 of 450 ', true, true],
    ];
  for (const [name, total, current, label, previous, next] of cases) {
    it(name, () => {
      const group = review(drafts(total), current).group();
      expect([group.label, group.hasPrevious, group.hasNext]).toEqual([label, previous, next]);
    });
  }

  it('moves to the first entry of the group before and after', () => {
    const r = review(drafts(450), 249);
    r.nextGroup();
    expect(r.current).toBe(400);
    r.nextGroup();
    expect(r.current).toBe(400);
    r.previousGroup();
    r.previousGroup();
    expect(r.current).toBe(0);
  });
});

describe('changing the entries', () => {
  it('adds after the current entry, refused at the limit', () => {
    const r = review(drafts(3), 1);
    expect(r.add(7)).toBeNull();
    expect(r.current).toBe(2);
    expect(r.entry).toEqual({ page: 7, reference: '', html: '<p></p>', doubtful: true });
    expect(r.entries.map((e) => e.reference)).toEqual(['John 1:1', 'John 1:2', '', 'John 1:3']);

    const full = review(drafts(maxEntries));
    expect(full.canAdd()).toBe(false);
    expect(full.add(1)).toBe(tooManyEntries);
    expect(full.entries.length).toBe(maxEntries);
  });

  it('removing makes the one before current; the only entry leaves an empty doubtful one', () => {
    const r = review(drafts(3), 2);
    r.remove(1);
    expect([r.current, r.entries.length]).toEqual([1, 2]);
    r.select(0);
    r.remove(1);
    expect([r.current, r.entry?.reference]).toEqual([0, 'John 1:2']);

    const only = review([draft(0)]);
    only.remove(4);
    expect(only.entries).toEqual([{ page: 4, reference: '', html: '<p></p>', doubtful: true }]);
    expect(only.canContinue()).toBe(false);
  });

  it('merging appends to the previous entry and marks it doubtful though both were checked', () => {
    const r = review(drafts(3), 2);
    r.merge();
    expect(r.current).toBe(1);
    expect(r.entries.length).toBe(2);
    expect(r.entry).toMatchObject({ html: '<p>1</p><p>2</p>', doubtful: true });
    r.select(0);
    r.merge();
    expect(r.entries.length).toBe(2);
  });
});

describe('continuing to save', () => {
  const cases: Array<[name: string, change: (r: Review) => void, ready: boolean]> = [
    ['every entry checked and named', () => {}, true],
    ['a doubtful entry', (r) => r.setChecked(false), false],
    ['a doubtful entry checked again', (r) => (r.setChecked(false), r.setChecked(true)), true],
    ['a blank reference', (r) => r.setReference('   '), false],
    ['a blank reference removed', (r) => (r.setReference(' '), r.remove(1)), true],
    ['an added entry', (r) => r.add(1), false],
    ['an added entry filled in and checked', (r) => (r.add(1), r.setReference('John 2:1'), r.setChecked(true)), true],
    ['a merge', (r) => (r.select(1), r.merge()), false],
  ];
  for (const [name, change, ready] of cases) {
    it(name, () => {
      const r = review(drafts(3));
      change(r);
      expect(r.canContinue()).toBe(ready);
    });
  }

  it('a review of doubtful drafts starts not ready; a title is needed to review', () => {
    const r = createReview({ path: '/d/a.txt', kind: 'commentary', entries: [draft(0, { doubtful: true })] });
    expect(r.canContinue()).toBe(false);
    expect(r.canReview()).toBe(false);
    r.title = '  Notes ';
    expect(r.canReview()).toBe(true);
  });
});

it('labels entries over the whole list', () => {
  expect(entryLabel(draft(0), 249)).toBe('250. John 1:1');
  expect(entryLabel(draft(0, { reference: '', doubtful: true }), 0)).toBe('1. Reference needed — check');
});

describe('kept reviews', () => {
  it('reads back what was kept and refuses what is not a review', async () => {
    const store = memoryReviews();
    const r = review(drafts(3), 2);
    await store.save(r.saved());
    expect(await store.load('/d/a.txt')).toMatchObject({ step: 2, kind: 'bible', title: 'T', current: 2 });
    expect(await store.load('/d/other.txt')).toBeNull();
    await store.remove('/d/a.txt');
    expect(await store.load('/d/a.txt')).toBeNull();

    const good = r.saved();
    const bad: unknown[] = [
      null,
      'text',
      { ...good, kind: 'book' },
      { ...good, step: 0 },
      { ...good, entries: [] },
      { ...good, entries: [{ page: 1, reference: 'x', html: 1, doubtful: false }] },
      { ...good, current: 1.5 },
    ];
    for (const value of bad) expect(readSaved(value)).toBeNull();
  });
});

it('shows the editor afresh only when the current entry or the list changes', () => {
  const r = review(drafts(3), 1);
  const steps: Array<[(r: Review) => void, boolean]> = [
    [(x) => x.setHtml('<p>typed</p>'), false],
    [(x) => x.setReference('John 3:16'), false],
    [(x) => x.setChecked(false), false],
    [(x) => x.merge(), true],
    [(x) => x.add(1), true],
    [(x) => x.select(0), true],
    [(x) => x.remove(1), true],
  ];
  for (const [step, fresh] of steps) {
    const before = r.structure;
    step(r);
    expect(r.structure !== before).toBe(fresh);
  }
});
