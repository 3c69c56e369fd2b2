import { describe, expect, it } from 'vitest';

import type { CommentaryItem, NoteItem, Verse, VerseRef } from '../ipc';
import type { StudyDocument } from '../page_events';
import { harness, installed, kjv, verse } from '../study/test_harness';
import { createPassagePanel, expandRows, rowsInRange, tooLarge } from './passage';

const commentary = installed('/m/c.commentary', 'commentary', 'Test Commentary');

function row(number: number, end = number, part = ''): Verse {
  return {
    ...verse('JHN', 3, number, `verse ${number}`),
    end_verse: end,
    reference: { book: 'JHN', chapter: 3, verse: number, part },
  };
}

function note(id: string, verse: number, more: Partial<NoteItem> = {}): NoteItem {
  return {
    id,
    kind: 'study',
    title: `Note ${id}`,
    folder: '',
    scheme: 'eng',
    passage: { book: 'JHN', chapter: 3, verse, part: '' },
    document: null,
    html: `<p>About <b>verse</b> ${verse}</p><p>more</p>`,
    color: '',
    label: '',
    changed: 0,
    revision: 1,
    deleted: false,
    ...more,
  };
}

async function setUp(
  verses: Verse[],
  options: { notes?: NoteItem[]; commentary?: (reference: VerseRef) => CommentaryItem[] } = {},
) {
  const h = await harness([kjv, commentary], {
    commentary: (request) => {
      if (!options.commentary) throw 'No commentary here';
      return options.commentary(request.reference);
    },
  });
  h.reading.state.key = kjv.key;
  h.reading.location.book = 'JHN';
  h.reading.location.chapter = 3;
  h.reading.location.verse = null;
  h.reading.state.verses = verses;
  const notes = options.notes ?? [];
  const log: string[] = [];
  const outputs: StudyDocument[] = [];
  const clipboard: string[] = [];
  const panel = createPassagePanel({
    reading: h.reading,
    study: h.parts.study,
    notes: {
      flushAll: async () => void log.push('flush'),
      list: async () => (log.push('list'), notes),
      matching: async (kind, scheme, passage) => {
        log.push(`matching ${kind} ${scheme} ${passage.verse}`);
        return notes.filter((n) => n.passage?.verse === passage.verse);
      },
      get: async (id) => (log.push(`get ${id}`), notes.find((n) => n.id === id)!),
    },
    plainText: (markup) => markup.toUpperCase(),
    lineText: (markup) => markup,
    writeClipboard: async (text) => void clipboard.push(text),
    output: (document) => outputs.push(document),
  });
  return { ...h, panel, log, outputs, clipboard };
}

describe('the passage output panel', () => {
  it.each([
    [5, [row(1), row(2), row(5)], 5, 5],
    [null, [row(0), row(1), row(2, 4)], 0, 4],
    [null, [], 1, 1],
  ])('selected verse %s opens with the range %#', async (selected, verses, first, last) => {
    const h = await setUp(verses);
    h.reading.location.verse = selected;
    h.panel.toggle();
    expect(h.panel.view).toMatchObject({ open: true, first, last });
  });

  it('takes the rows that touch the range, and refuses actions on an empty or reversed one', async () => {
    const verses = [row(1), row(2, 4), row(5)];
    expect(rowsInRange(verses, 3, 5).map((r) => r.reference.verse)).toEqual([2, 5]);
    const h = await setUp(verses);
    h.panel.toggle();
    h.panel.set({ first: 4, last: 2 });
    expect(h.panel.canAct()).toBe(false);
    h.panel.set({ first: 6, last: 9 });
    expect(h.panel.canAct()).toBe(false);
    h.panel.set({ first: 1, last: 5 });
    expect(h.panel.canAct()).toBe(true);
    expect(h.panel.maxVerse()).toBe(5);
  });

  it('expands rows into verses, once each, the first keeping its part', () => {
    expect(expandRows([row(1, 1, 'a'), row(1, 2), row(2, 3)]).map((r) => `${r.verse}${r.part}`)).toEqual([
      '1a',
      '1',
      '2',
      '3',
    ]);
    expect(() => expandRows([row(1, 1002)])).toThrow(tooLarge);
    expect(expandRows([row(1, 1001)])).toHaveLength(1001);
  });

  it('prints the passage and copies it in the copy format', async () => {
    const h = await setUp([row(1), row(2), row(3)]);
    h.panel.toggle();
    h.panel.set({ first: 1, last: 2 });
    h.panel.print();
    expect(h.outputs).toEqual([
      { title: 'John 3:1–2', rows: [['King James Version'], ['John 3:1\nVERSE 1'], ['John 3:2\nVERSE 2']] },
    ]);
    await h.panel.copy();
    expect(h.clipboard[0]).toBe('1 verse 1\n2 verse 2\nJohn 3:1–2 — King James Version');
    expect(h.panel.view.status).toBe('Verses copied');
  });

  it('exports study: each matched note once, never a deleted one, each commentary entry once', async () => {
    const whole: CommentaryItem = {
      start: { book: 'JHN', chapter: 3, verse: 1, part: '' },
      end: { book: 'JHN', chapter: 3, verse: 3, part: '' },
      markup: 'All <i>three</i><br>verses',
    };
    const h = await setUp([row(1), row(2, 3), row(4)], {
      notes: [note('a', 2), note('gone', 2, { deleted: true }), note('b', 4)],
      commentary: () => [whole],
    });
    h.panel.toggle();
    h.panel.set({ first: 1, last: 3, commentary: commentary.key });
    await h.panel.exportStudy();
    expect(h.panel.view.status).toBe('');
    expect(h.log).toEqual([
      'flush',
      'list',
      'matching study eng 1',
      'matching study eng 2',
      'matching study eng 3',
      'get a',
    ]);
    expect(h.outputs[0].rows.slice(3)).toEqual([
      ['Note: Note a\nAbout verse 2\nmore'],
      ['Test Commentary'],
      ['John 3:1\nAll three\nverses'],
    ]);
    const asked = h.requests().map((r) => [r.action, r.reference.verse, r.query]);
    expect(asked).toEqual([1, 2, 3].map((v) => ['commentary', v, kjv.key]));
  });

  it('a failing request stops the export and sends nothing', async () => {
    const h = await setUp([row(1)]);
    h.panel.toggle();
    h.panel.set({ includeNotes: false, commentary: commentary.key });
    await h.panel.exportStudy();
    expect(h.panel.view).toMatchObject({ busy: false, status: 'No commentary here' });
    expect(h.outputs).toEqual([]);
    h.reading.state.verses = [row(1, 1200)];
    await h.panel.exportStudy();
    expect(h.panel.view.status).toBe(`Error: ${tooLarge}`);
  });
});
