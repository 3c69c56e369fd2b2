import { describe, expect, it } from 'vitest';

import type { ComparedBible } from '../ipc';
import { comparedPair, createComparison } from './comparison';
import { harness, installed, kjv, verse, web } from './test_harness';

const ylt = installed('/m/bibles/ylt.bible', 'bible', "Young's Literal", { short: 'YLT' });

describe('the two Bibles compared for word differences', () => {
  const items = [{ key: 'a' }, { key: 'b' }, { key: 'c' }];
  const cases: Array<[string, string, string, string, { first: string; second: string }]> = [
    ['the current Bible first, then the first other', '', '', 'b', { first: 'b', second: 'a' }],
    ['the chosen ones while present', 'c', 'a', 'b', { first: 'c', second: 'a' }],
    ['a chosen first that is gone gives way', 'x', 'c', 'b', { first: 'b', second: 'c' }],
    ['a second equal to the first gives way', 'a', 'a', 'b', { first: 'a', second: 'b' }],
    ['the first item without a current Bible among them', '', '', 'x', { first: 'a', second: 'b' }],
  ];
  for (const [name, first, second, current, expected] of cases) {
    it(name, () => expect(comparedPair(items, first, second, current)).toEqual(expected));
  }
  it('none when there is one Bible', () =>
    expect(comparedPair([{ key: 'a' }], '', '', 'a')).toEqual({ first: 'a', second: '' }));
});

const answer = (texts: Record<string, string>): ComparedBible[] =>
  Object.entries(texts).map(([key, markup]) => ({
    key,
    title: `${key} title`,
    verses: [verse('GEN', 1, 1, markup)],
    message: key === ylt.key ? 'This passage does not exist in this Bible.' : null,
  }));

describe('the Comparison part', () => {
  it('heads the current reference and lists each Bible’s verses with their messages', async () => {
    const t = await harness([kjv, web, ylt], {
      compare: () => answer({ [kjv.key]: 'In the beginning', [web.key]: 'At first', [ylt.key]: 'In a beginning' }),
    });
    const part = createComparison(t.parts);
    await t.settle();
    expect(part.view.heading).toBe('Compare this verse · Genesis 1:1');
    expect(t.requests()).toEqual([
      { action: 'compare', key: kjv.key, reference: { book: 'GEN', chapter: 1, verse: 1, part: '' }, query: '' },
    ]);
    expect(part.view.items.map((i) => [i.title, i.verses.map((v) => [v.label, v.markup]), i.message])).toEqual([
      [`${kjv.key} title`, [['Genesis 1:1', 'In the beginning']], null],
      [`${web.key} title`, [['Genesis 1:1', 'At first']], null],
      [`${ylt.key} title`, [['Genesis 1:1', 'In a beginning']], 'This passage does not exist in this Bible.'],
    ]);
    expect(part.view.items.every((i) => i.verses.every((v) => v.segments === null))).toBe(true);
  });

  it('marks the word differences of the two Bibles chosen, as plain text, and leaves the others', async () => {
    const t = await harness([kjv, web, ylt], {
      compare: () =>
        answer({
          [kjv.key]: 'In the <w strong="H430">beginning</w> God created',
          [web.key]: 'In the beginning was the <i>Word</i>',
          [ylt.key]: 'In a beginning',
        }),
    });
    const part = createComparison(t.parts);
    await t.settle();
    part.setMarking(true);
    expect([part.view.first, part.view.second]).toEqual([kjv.key, web.key]);
    expect(part.view.secondOptions.map((o) => o.key)).toEqual([web.key, ylt.key]);
    const marks = (key: string) =>
      part.view.items
        .find((i) => i.key === key)!
        .verses[0].segments?.filter((s) => s.marked)
        .map((s) => s.text);
    expect(marks(kjv.key)).toEqual(['God', 'created']);
    expect(marks(web.key)).toEqual(['was', 'the', 'Word']);
    expect(marks(ylt.key)).toBeUndefined();

    part.chooseSecond(ylt.key);
    expect(marks(kjv.key)).toEqual(['the', 'God', 'created']);
    expect(marks(web.key)).toBeUndefined();
    part.setMarking(false);
    expect(marks(kjv.key)).toBeUndefined();
  });

  it('shows the failure in its alert line and nothing else', async () => {
    const t = await harness([kjv], {
      compare: () => {
        throw 'This module is no longer installed';
      },
    });
    const part = createComparison(t.parts);
    await t.settle();
    expect(part.view.error).toBe('This module is no longer installed');
    expect(part.view.items).toEqual([]);
  });
});
