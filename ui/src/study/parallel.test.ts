import { describe, expect, it } from 'vitest';

import type { AlignedRow, StudyRequest } from '../ipc';
import type { StudyDocument } from '../page_events';
import {
  createParallel,
  noCorrespondingVerse,
  noHeading,
  parallelDocument,
  shownKeys,
  showsNumberingNote,
} from './parallel';
import { harness, installed, kjv, verse, web } from './test_harness';

const ylt = installed('/m/bibles/ylt.bible', 'bible', "Young's Literal", { short: 'YLT', versification: 'kjv' });
const custom = installed('/m/bibles/c.bible', 'bible', 'Custom', { versification: 'vrs:abc' });
const bare = installed('/m/bibles/b.bible', 'bible', 'Bare', { versification: '' });

describe('the columns shown', () => {
  const cases: Array<[string, string[], string[]]> = [
    ['installed keys as they are', [web.key, kjv.key], [web.key, kjv.key]],
    ['empty keys by the Bible at their position', ['', '', ''], [kjv.key, web.key, kjv.key]],
    [
      'a key no longer installed likewise',
      ['/gone.bible', web.key, '/gone.bible', ''],
      [kjv.key, web.key, kjv.key, web.key],
    ],
  ];
  for (const [name, stored, expected] of cases) {
    it(name, () => expect(shownKeys(stored, [kjv, web])).toEqual(expected));
  }
  it('empty when no Bible is installed', () => expect(shownKeys(['', 'x'], [])).toEqual(['', '']));
});

describe('the numbering note', () => {
  const cases: Array<[string, typeof kjv, typeof kjv, boolean]> = [
    ['not for the current Bible itself', ylt, ylt, false],
    ['not between two known numberings', web, kjv, false],
    ['not for a custom numbering against a known one', custom, kjv, false],
    ['for a numbering of neither kind', ylt, kjv, true],
    ['for the current Bible’s unknown numbering', kjv, ylt, true],
    ['not when a Bible has no numbering', bare, ylt, false],
  ];
  for (const [name, column, current, expected] of cases) {
    it(name, () => expect(showsNumberingNote(column, current)).toBe(expected));
  }
});

const aligned = (keys: string[], verses: number[]): AlignedRow[] =>
  verses.map((number) => ({
    reference: { book: 'GEN', chapter: 1, verse: number, part: '' },
    origin: kjv.key,
    columns: keys.map((key, index) => ({
      key,
      title: key,
      verses: index === 1 && number === 2 ? [] : [verse('GEN', 1, number, `<i>${key}</i> ${number}`)],
      message: index === 1 && number === 2 ? 'This passage does not exist in this Bible.' : null,
    })),
  }));

describe('the Parallel Bibles pane', () => {
  async function pane(stored: string[], modules = [kjv, web, ylt]) {
    const documents: StudyDocument[] = [];
    const t = await harness(modules, {
      align: (r: StudyRequest) => {
        const keys = JSON.parse(r.query) as string[];
        if (keys.some((key) => !modules.some((m) => m.key === key)))
          throw 'Study query failed: Comparison requires Bibles';
        return aligned(keys, [0, 1, 2]);
      },
    });
    t.reading.state.comparisons = stored;
    const model = createParallel(t.parts, (document) => documents.push(document));
    await t.settle();
    return { t, model, documents };
  }

  it('aligns the chapter with the Bibles it shows, a removed one replaced', async () => {
    const { t, model } = await pane(['/gone/old.bible', web.key]);
    expect(t.requests()).toEqual([
      {
        action: 'align',
        key: kjv.key,
        reference: { book: 'GEN', chapter: 1, verse: 1, part: '' },
        query: JSON.stringify([kjv.key, web.key]),
      },
    ]);
    expect(model.view.error).toBe('');
    expect(model.view.columns.map((c) => c.title)).toEqual(['King James Version', 'World English Bible']);
    expect(model.view.rows.map((r) => [r.label, r.cells.map((c) => c.message)])).toEqual([
      ['Chapter heading', ['', '']],
      ['Genesis 1:1', ['', '']],
      ['Genesis 1:2', ['', 'This passage does not exist in this Bible.']],
    ]);
    // A move within the chapter only marks another row.
    t.reading.goTo({ verse: 2 });
    await t.settle();
    expect(t.requests()).toHaveLength(1);
    expect(model.view.selected).toEqual({ book: 'GEN', chapter: 1, verse: 2, part: '' });
    t.reading.goTo({ chapter: 2 });
    await t.settle();
    expect(t.requests()).toHaveLength(2);
  });

  it('says a verse-0 row has no heading in a Bible without one', async () => {
    const t = await harness([kjv, web], {
      align: () => [
        {
          reference: { book: 'PSA', chapter: 3, verse: 0, part: '' },
          origin: kjv.key,
          columns: [
            { key: kjv.key, title: 'K', verses: [verse('PSA', 3, 0)], message: null },
            { key: web.key, title: 'W', verses: [], message: 'This passage does not exist in this Bible.' },
          ],
        },
      ],
    });
    const model = createParallel(t.parts);
    await t.settle();
    expect(model.view.rows[0].cells.map((c) => c.message)).toEqual(['', noHeading]);
  });

  it('adds columns up to six and removes them down to two, with an undo that puts one back', async () => {
    const { t, model } = await pane([kjv.key, web.key, ylt.key]);
    const saves = t.saves();
    model.add();
    model.add();
    model.add();
    model.add();
    expect(t.reading.state.comparisons).toEqual([kjv.key, web.key, ylt.key, '', '', '']);
    expect(model.view.canAdd).toBe(false);
    expect(t.saves()).toBe(saves + 3);

    model.remove(1);
    expect(t.reading.state.comparisons).toEqual([kjv.key, ylt.key, '', '', '']);
    expect(t.undo.shown).toMatchObject({ key: `comparison:1:${web.key}`, label: 'WEB column closed' });
    model.remove(4);
    expect(t.undo.shown).toMatchObject({ key: 'comparison:4:', label: 'Comparison column closed' });
    model.remove(3);
    model.remove(2);
    model.remove(1);
    expect(t.reading.state.comparisons).toEqual([kjv.key, ylt.key]);
    expect(model.view.canRemove).toBe(false);

    await t.undo.undo(t.undo.entries.find((entry) => entry.key === `comparison:1:${web.key}`));
    expect(t.reading.state.comparisons).toEqual([kjv.key, web.key, ylt.key]);
    await t.undo.undo(t.undo.entries.find((entry) => entry.key === 'comparison:4:'));
    expect(t.reading.state.comparisons).toEqual([kjv.key, web.key, ylt.key, '']);
  });

  it('sets a column’s Bible and saves', async () => {
    const { t, model } = await pane(['', '']);
    model.setKey(1, ylt.key);
    await t.settle();
    expect(t.reading.state.comparisons).toEqual(['', ylt.key]);
    expect(t.requests().at(-1)?.query).toBe(JSON.stringify([kjv.key, ylt.key]));
    expect(model.view.columns[1].note).toBe(true);
  });

  it('prints the grid as a study document', async () => {
    const { model, documents } = await pane([kjv.key, web.key]);
    model.print();
    expect(documents).toEqual([
      {
        title: 'Genesis 1 — Parallel Bibles',
        rows: [
          ['King James Version', 'World English Bible'],
          [`Chapter heading\n${kjv.key} 0`, `Chapter heading\n${web.key} 0`],
          [`Genesis 1:1\n${kjv.key} 1`, `Genesis 1:1\n${web.key} 1`],
          [`Genesis 1:2\n${kjv.key} 2`, 'Genesis 1:2\nThis passage does not exist in this Bible.'],
        ],
      },
    ]);
  });
});

describe('the parallel document', () => {
  it('names an unknown column by its key and says a column has no verse', () => {
    const rows: AlignedRow[] = [
      {
        reference: { book: 'JHN', chapter: 3, verse: 16, part: '' },
        origin: 'a',
        columns: [
          { key: 'a', title: 'A', verses: [verse('JHN', 3, 16, 'one'), verse('JHN', 3, 17, 'two')], message: null },
          { key: 'b', title: 'B', verses: [], message: null },
        ],
      },
    ];
    expect(parallelDocument('John', 3, ['A', '/x.bible'], rows, (m) => m)).toEqual({
      title: 'John 3 — Parallel Bibles',
      rows: [
        ['A', '/x.bible'],
        ['John 3:16\none\ntwo', `John 3:16\n${noCorrespondingVerse}`],
      ],
    });
  });
});
