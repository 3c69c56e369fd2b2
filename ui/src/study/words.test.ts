import { describe, expect, it } from 'vitest';

import type { Verse } from '../ipc';
import { harness, kjv } from './test_harness';
import { coveringRows, createWords, taggedWords } from './words';

const row = (first: number, last: number, markup = ''): Verse => ({
  reference: { book: 'GEN', chapter: 1, verse: first, part: '' },
  end_verse: last,
  markup,
  paragraph: false,
  notes: [],
  headings: [],
});

describe('the words of the selected verse', () => {
  it('are the rows that cover it, verse 1 when none is selected', () => {
    const rows = [row(1, 1), row(2, 4), row(5, 5)];
    expect(coveringRows(rows, 3)).toEqual([rows[1]]);
    expect(coveringRows(rows, null)).toEqual([rows[0]]);
    expect(coveringRows(rows, 9)).toEqual([]);
  });

  const cases: Array<[string, string, Array<[string, string]>]> = [
    [
      'one item per number',
      '<w strong="H7225 H0853">In the beginning</w>',
      [
        ['In the beginning', 'H7225'],
        ['In the beginning', 'H0853'],
      ],
    ],
    [
      'tagged words inside other elements, in order',
      '<red><w strong="G2316">God</w> so <w strong="G25">loved</w></red>',
      [
        ['God', 'G2316'],
        ['loved', 'G25'],
      ],
    ],
    ['not bare digits or untagged words', '<w strong="7225">In</w> <w lemma="x">the</w>', []],
    ['none in a text that does not parse', '<w strong="H1">a', []],
  ];
  for (const [name, markup, expected] of cases) {
    it(name, () => expect(taggedWords(markup).map((w) => [w.word, w.number])).toEqual(expected));
  }
});

describe('the Word study part', () => {
  const chapter = () => [
    row(1, 1, '<w strong="H7225">beginning</w> <w strong="H430">God</w>'),
    row(2, 2, '<w strong="H430">God</w> <w strong="H776">earth</w>'),
  ];

  it('lists the selected verse’s words with their entries as tooltips, and pins a number', async () => {
    const t = await harness([kjv], {}, { chapter });
    const part = createWords(t.parts);
    await t.settle();
    expect(part.view.rows.map((r) => r.reference.verse)).toEqual([1]);
    expect(t.program.argsOf('strong_entry')).toEqual([]);
    part.wantTooltips();
    part.wantTooltips();
    await t.settle();
    expect(part.view.items.map((i) => [i.label, i.tooltip])).toEqual([
      ['beginning · H7225', 'H7225 entry'],
      ['God · H430', 'H430 entry'],
    ]);
    t.reading.goTo({ verse: 2 });
    await t.settle();
    expect(part.view.items.map((i) => [i.label, i.tooltip])).toEqual([
      ['God · H430', ''],
      ['earth · H776', ''],
    ]);
    part.wantTooltips();
    await t.settle();
    expect(part.view.items.map((i) => i.tooltip)).toEqual(['H430 entry', 'H776 entry']);
    expect(t.program.argsOf('strong_entry').map((a) => a.number)).toEqual(['H7225', 'H430', 'H776']);

    part.pin('H776');
    await t.settle();
    expect([t.reading.state.strong, t.reading.state.dictionary]).toEqual(['H776', '<b>H776</b> entry']);
  });

  it('leaves every tooltip empty when an entry cannot be had', async () => {
    const t = await harness(
      [kjv],
      {},
      {
        chapter,
        commands: {
          strong_entry: ({ number }) => {
            if (number === 'H430') throw 'No lexicon';
            return 'entry';
          },
        },
      },
    );
    const part = createWords(t.parts);
    part.wantTooltips();
    await t.settle();
    expect(part.view.items.map((i) => i.tooltip)).toEqual(['', '']);
  });
});
