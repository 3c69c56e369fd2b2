import { describe, expect, it } from 'vitest';

import type { CrossReference } from '../ipc';
import { createReferences, emptyReferences, hiddenReferences, noReferences } from './references';
import { harness, installed, kjv, verse } from './test_harness';

const tskBuiltIn = (hidden: boolean) => ({ id: 'crosswire-tsk', title: 'TSK', hidden, source: '', licence: '' });
const tskModule = installed('/m/commentaries/crosswire-tsk.commentary', 'commentary', 'TSK');

describe('the text when no cross reference covers the verse', () => {
  const cases: Array<[string, boolean | null, boolean, string]> = [
    ['explains the hidden built-in source', true, false, hiddenReferences],
    ['does not when another copy is installed', true, true, noReferences],
    ['does not when the source is shown', false, false, noReferences],
    ['does not when there is no such built-in book', null, false, noReferences],
  ];
  for (const [name, hidden, copy, expected] of cases) {
    it(name, () =>
      expect(emptyReferences(hidden === null ? [] : [tskBuiltIn(hidden)], copy ? [kjv, tskModule] : [kjv])).toBe(
        expected,
      ),
    );
  }
});

const references = (count: number, chapter = 1): CrossReference[] =>
  Array.from({ length: count }, (_, i) => ({
    reference: { book: 'JHN', chapter, verse: i + 1, part: '' },
    verses: i === 0 ? [] : [verse('JHN', chapter, i + 1)],
  }));

describe('the Cross references part', () => {
  it('shows twelve a page and returns to the first page when the reference changes', async () => {
    const t = await harness([kjv], { references: (r) => references(r.reference.verse === 1 ? 30 : 5) });
    const part = createReferences(t.parts);
    await t.settle();
    expect(part.view.heading).toBe('Cross references · Genesis 1:1');
    expect([part.view.total, part.view.page, part.view.pages]).toEqual([30, 1, 3]);
    expect(part.view.shown.map((r) => r.label).slice(0, 2)).toEqual(['John 1:1', 'John 1:2']);
    expect(part.view.shown).toHaveLength(12);
    part.step(1);
    part.step(1);
    part.step(1);
    expect(part.view.page).toBe(3);
    expect(part.view.shown.map((r) => r.label)).toEqual(Array.from({ length: 6 }, (_, i) => `John 1:${25 + i}`));
    t.reading.goTo({ verse: 2 });
    await t.settle();
    expect([part.view.total, part.view.page, part.view.pages]).toEqual([5, 1, 1]);
  });

  it('opens a reference at its place, and shows the empty text when none', async () => {
    const t = await harness([kjv], { references: (r) => (r.reference.book === 'GEN' ? references(2) : []) });
    const part = createReferences(t.parts);
    await t.settle();
    part.open(part.view.shown[1].reference);
    await t.settle();
    expect([t.reading.location.book, t.reading.location.chapter, t.reading.location.verse]).toEqual(['JHN', 1, 2]);
    expect(part.view.heading).toBe('Cross references · John 1:2');
    expect(part.view.empty).toBe(noReferences);
  });
});
