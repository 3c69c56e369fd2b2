import { describe, expect, it } from 'vitest';

import type { Resource } from './ipc';
import { createOtherBooks, heldZoom, noDateEntry, today } from './other_books';
import { harness, installed, kjv, verse, type StudyHandlers } from './study/test_harness';

const devotional = installed('/m/books/daily.module', 'devotional', 'Daily Light');
const book = installed('/m/books/pilgrim.module', 'book', 'A Pilgrim’s Progress');
const harmony = installed('/m/books/harmony.module', 'harmony', 'Gospel Harmony');
const map = installed('/m/books/maps.module', 'map', 'Bible Maps');

const resource = (key: string, more: Partial<Resource> = {}): Resource => ({
  key,
  title: key,
  markup: `<p>${key}</p>`,
  picture: null,
  passages: [],
  ...more,
});

async function setUp(modules = [book, devotional, harmony, map, kjv], study: StudyHandlers = {}, date = '2026-03-04') {
  const t = await harness(modules, {
    keys: ({ key }) => (key === devotional.key ? ['01-01', '03-05'] : ['First', 'Second']),
    entry: ({ key, query }) => `<p>${key} ${query}</p>`,
    resource: ({ query }) =>
      resource(query, { passages: ['Matthew 3:13', 'Mark 1:9'], picture: 'data:image/png;base64,AA==' }),
    'harmony-passage': ({ query }) => (query === 'Mark 1:9' ? [] : [verse('MAT', 3, 13)]),
    ...study,
  });
  const model = createOtherBooks({ reading: t.reading, study: t.parts.study, now: () => new Date(`${date}T10:00`) });
  await t.settle();
  return { t, model };
}

it('dates and zooms', () => {
  expect(today(new Date(2026, 0, 9))).toBe('2026-01-09');
  const cases: Array<[number, number]> = [
    [100, 100],
    [125, 125],
    [130, 125],
    [0, 25],
    [400, 300],
    [Number.NaN, 100],
  ];
  for (const [zoom, held] of cases) expect(heldZoom(zoom)).toBe(held);
});

describe('other books', () => {
  it('lists the non-Bible modules by title and reads the first key of the first', async () => {
    const { model } = await setUp();
    expect(model.view.modules.map((m) => m.metadata.title)).toEqual([
      'A Pilgrim’s Progress',
      'Bible Maps',
      'Daily Light',
      'Gospel Harmony',
    ]);
    expect([model.view.module, model.view.key]).toEqual([book.key, 'First']);
    expect(model.view.entry).toBe(`<p>${book.key} First</p>`);
  });

  it('a devotional reads the date’s entry, or says there is none', async () => {
    const { t, model } = await setUp();
    model.chooseModule(devotional.key);
    await t.settle();
    expect([model.view.noEntry, model.view.entry]).toEqual([true, '']);
    expect(noDateEntry).toBe('No entry for this date.');
    model.setDate('2026-03-05');
    await t.settle();
    expect([model.view.noEntry, model.view.entry]).toEqual([false, `<p>${devotional.key} 03-05</p>`]);
    model.resetDate();
    await t.settle();
    expect([model.view.date, model.view.noEntry]).toEqual(['2026-03-04', true]);
  });

  it('a harmony reads its passages in the chosen Bible, in order', async () => {
    const { t, model } = await setUp();
    model.chooseModule(harmony.key);
    await t.settle();
    expect(model.view.bible).toBe(kjv.key);
    expect(model.view.passages.map((p) => [p.passage, p.verses.length])).toEqual([
      ['Matthew 3:13', 1],
      ['Mark 1:9', 0],
    ]);
    const asked = t.requests().filter((r) => r.action === 'harmony-passage');
    expect(asked.map((r) => [r.key, r.query])).toEqual([
      [kjv.key, 'Matthew 3:13'],
      [kjv.key, 'Mark 1:9'],
    ]);
  });

  it('a map zooms by 25 and starts again at 100 for another entry', async () => {
    const { t, model } = await setUp();
    model.chooseModule(map.key);
    await t.settle();
    expect(model.view.resource?.picture).toBe('data:image/png;base64,AA==');
    model.setZoom(model.view.zoom + 25);
    expect(model.view.zoom).toBe(125);
    model.chooseKey('Second');
    expect(model.view.zoom).toBe(100);
  });

  it('drops answers for a module no longer chosen; failures go to its line', async () => {
    let release: () => void = () => {};
    const { t, model } = await setUp([book, devotional, kjv], {
      keys: ({ key }) =>
        key === book.key
          ? new Promise((resolve) => (release = () => resolve(['Late'])))
          : key === devotional.key
            ? ['03-04']
            : [],
      entry: ({ key }) => {
        if (key === devotional.key) throw 'Entry is unreadable';
        return '';
      },
    });
    model.chooseModule(devotional.key);
    await t.settle();
    release();
    await t.settle();
    expect([model.view.module, model.view.keys]).toEqual([devotional.key, ['03-04']]);
    expect(model.view.message).toBe('Entry is unreadable');
  });
});
