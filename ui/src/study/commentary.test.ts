import { describe, expect, it } from 'vitest';

import type { CommentaryItem } from '../ipc';
import {
  articleHeading,
  commentaryModules,
  createCommentary,
  hiddenCommentaryMessage,
  noCommentary,
} from './commentary';
import { harness, installed, kjv } from './test_harness';

const mhc = installed('/m/commentaries/mhc.commentary', 'commentary', 'Matthew Henry');
const scofield = installed('/b/built-in-books/commentaries/scofield.commentary', 'commentary', 'Scofield Notes');
const tskByTitle = installed('/m/commentaries/t.commentary', 'commentary', 'Treasury of Scripture Knowledge', {
  short: 'Tre',
});
const tskByName = installed('/m/commentaries/x.commentary', 'commentary', 'Cross references', { short: 'TsK' });
const scofieldBuiltIn = {
  id: 'scofield',
  title: 'Scofield Reference Notes, 1917 Edition',
  hidden: true,
  source: '',
  licence: '',
};

const item = (start: number, end: number, markup = `on ${start}`): CommentaryItem => ({
  start: { book: 'GEN', chapter: 1, verse: start, part: '' },
  end: { book: 'GEN', chapter: 1, verse: end, part: '' },
  markup,
});

describe('the commentary modules', () => {
  it('leave out the Treasury of Scripture Knowledge, by its title or its short name in any case', () => {
    expect(commentaryModules([kjv, tskByTitle, mhc, tskByName, scofield]).map((m) => m.key)).toEqual([
      mhc.key,
      scofield.key,
    ]);
  });

  it('head an article with its range and name the hidden built-in commentary', () => {
    expect(articleHeading(item(1, 3))).toBe('Genesis 1:1 – Genesis 1:3');
    expect(hiddenCommentaryMessage('Scofield Reference Notes, 1917 Edition')).toBe(
      'Scofield Reference Notes, 1917 Edition explains passages and is hidden. Show it again in Library → Built-in books.',
    );
  });
});

describe('the Commentary pane', () => {
  it('asks for the current reference in the first module with the current Bible, and again on a move', async () => {
    const t = await harness([kjv, mhc, scofield], { commentary: (r) => [item(r.reference.verse, 3)] });
    const pane = createCommentary(t.parts);
    await t.settle();
    expect(t.requests()).toEqual([
      {
        action: 'commentary',
        key: mhc.key,
        reference: { book: 'GEN', chapter: 1, verse: 1, part: '' },
        query: kjv.key,
      },
    ]);
    expect(pane.view.articles).toEqual([{ heading: 'Genesis 1:1 – Genesis 1:3', markup: 'on 1' }]);
    expect(pane.view.label).toBe('Genesis 1:1');
    expect(pane.view.selected).toBe('');

    t.reading.goTo({ verse: 2 });
    expect(pane.view.articles).toEqual([]);
    await t.settle();
    expect(pane.view.articles.map((a) => a.heading)).toEqual(['Genesis 1:2 – Genesis 1:3']);

    pane.choose(scofield.key);
    await t.settle();
    expect(pane.view.selected).toBe(scofield.key);
    expect(t.requests().at(-1)?.key).toBe(scofield.key);
    pane.dispose();
  });

  it('shows the empty text, the hidden-commentary text, or the failure', async () => {
    const t = await harness([kjv, mhc], { commentary: () => [] }, { builtIn: [scofieldBuiltIn] });
    const pane = createCommentary(t.parts);
    await t.settle();
    expect(pane.view.empty).toBe(noCommentary);

    await t.setCatalogue([kjv, tskByTitle]);
    expect(pane.view.modules).toEqual([]);
    expect(pane.view.empty).toBe(
      'Scofield Reference Notes, 1917 Edition explains passages and is hidden. Show it again in Library → Built-in books.',
    );
    const asked = t.requests().length;
    t.reading.goTo({ verse: 3 });
    await t.settle();
    expect(t.requests()).toHaveLength(asked);

    const failing = await harness([kjv, mhc], {
      commentary: () => {
        throw 'Study query failed: the module is damaged';
      },
    });
    const broken = createCommentary(failing.parts);
    await failing.settle();
    expect(broken.view.error).toBe('Study query failed: the module is damaged');
    expect(broken.view.articles).toEqual([]);
  });

  it('drops an answer overtaken by a move, and every answer once closed', async () => {
    const waiting: Array<() => void> = [];
    const t = await harness([kjv, mhc], {
      commentary: (r) => new Promise((resolve) => waiting.push(() => resolve([item(r.reference.verse, 9)]))),
    });
    const pane = createCommentary(t.parts);
    await t.settle();
    t.reading.goTo({ verse: 2 });
    await t.settle();
    waiting[1]();
    await t.settle();
    waiting[0]();
    await t.settle();
    expect(pane.view.articles.map((a) => a.markup)).toEqual(['on 2']);

    t.reading.goTo({ verse: 3 });
    await t.settle();
    pane.setOpen(false);
    waiting[2]();
    await t.settle();
    expect(pane.view.articles).toEqual([]);
    t.reading.goTo({ verse: 4 });
    await t.settle();
    expect(waiting).toHaveLength(3);

    pane.setOpen(true);
    await t.settle();
    expect(t.requests().at(-1)?.reference.verse).toBe(4);
    waiting[3]();
    await t.settle();
    expect(pane.view.articles.map((a) => a.markup)).toEqual(['on 4']);
  });

  it('chooses the module of the open request, when made and when the request changes', async () => {
    const t = await harness([kjv, mhc, scofield], { commentary: () => [] });
    t.parts.requests.openCommentary(scofield.key);
    const pane = createCommentary(t.parts);
    await t.settle();
    expect(t.requests().map((r) => r.key)).toEqual([scofield.key]);
    pane.choose('');
    t.parts.requests.openCommentary(mhc.key);
    await t.settle();
    expect(pane.view.selected).toBe(mhc.key);
  });
});
