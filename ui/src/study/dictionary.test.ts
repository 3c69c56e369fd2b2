import { describe, expect, it } from 'vitest';

import type { StudyRequest, WordStudy } from '../ipc';
import {
  createDictionary,
  dictionaryModules,
  hiddenLexicons,
  hiddenTopicsMessage,
  noLemmas,
  noTopics,
  pinnedHeading,
  studiedBible,
} from './dictionary';
import { harness, installed, kjv, web } from './test_harness';

const hebrew = installed('/b/built-in-books/lexicons/strongshebrew.lexicon', 'lexicon', 'Strongs Hebrew');
const easton = installed('/m/dictionaries/easton.dictionary', 'dictionary', "Easton's Bible Dictionary");
const nave = installed('/b/built-in-books/dictionaries/Nave.dictionary', 'dictionary', "Nave's Topical Bible");
const topics = installed('/m/topics/t.topics', 'topics', 'Topic Index');
const book = installed('/m/books/pilgrim.book', 'book', "Pilgrim's Progress");
const naveBuiltIn = { id: 'nave', title: "Nave's Topical Bible", hidden: true, source: '', licence: '' };

const keys = (count: number) => Array.from({ length: count }, (_, i) => `KEY ${String(i + 1).padStart(3, '0')}`);
const filtered = (request: StudyRequest, all: string[]) =>
  all.filter((key) => key.toLowerCase().includes(request.query.toLowerCase()));

describe('the modules and texts of the Dictionary and Topics panes', () => {
  it('are the dictionaries and lexicons, or the topics, books and the built-in topical Bible', () => {
    const all = [kjv, hebrew, easton, nave, topics, book];
    expect(dictionaryModules(all, false).map((m) => m.key)).toEqual([hebrew.key, easton.key, nave.key]);
    expect(dictionaryModules(all, true).map((m) => m.key)).toEqual([nave.key, topics.key, book.key]);
  });

  it('head a pinned number by its language and say what a Bible lacks', () => {
    expect([pinnedHeading('H430'), pinnedHeading('G26')]).toEqual(['H430 · Hebrew', 'G26 · Greek']);
    expect(hiddenTopicsMessage("Nave's Topical Bible")).toBe(
      "Nave's Topical Bible groups passages by topic and is hidden. Show them again in Library → Built-in books.",
    );
    const bible = { key: 'k', title: 'T', tagged: true, forms: { God: 3, '': 1 }, lemmas: [], references: [] };
    expect(studiedBible(bible, 1)).toMatchObject({
      lemmas: noLemmas,
      forms: [
        { form: 'God', count: 3 },
        { form: '(untranslated)', count: 1 },
      ],
      count: 0,
      pages: 1,
    });
    expect(studiedBible({ ...bible, lemmas: ['אֱלֹהִים', 'elohim'] }, 1).lemmas).toBe('Root or lemma: אֱלֹהִים, elohim');
  });
});

describe('the Dictionary pane', () => {
  it('lists the first module’s keys a hundred a page, filtered, and opens the chosen entry', async () => {
    const all = keys(250);
    const t = await harness([kjv, hebrew, easton], {
      keys: (r) => filtered(r, r.key === easton.key ? ['ADAM', 'ABEL'] : all),
      entry: (r) => `<b>${r.query}</b> of ${r.key}`,
    });
    const pane = createDictionary(t.parts, { topics: false });
    await t.settle();
    expect(pane.view.heading).toBe('Dictionary and lexicons');
    expect(t.requests()).toEqual([
      { action: 'keys', key: hebrew.key, reference: { book: 'GEN', chapter: 1, verse: 1, part: '' }, query: '' },
    ]);
    expect([pane.view.keys.total, pane.view.keys.page, pane.view.keys.pages, pane.view.keys.items.length]).toEqual([
      250, 1, 3, 100,
    ]);
    pane.stepKeys(1);
    pane.stepKeys(1);
    pane.stepKeys(1);
    expect([pane.view.keys.page, pane.view.keys.items[0], pane.view.keys.items.length]).toEqual([3, 'KEY 201', 50]);

    pane.setFilter('key 02');
    await t.settle();
    expect([pane.view.keys.total, pane.view.keys.page]).toEqual([10, 1]);

    t.reading.goTo({ verse: 5 });
    pane.openEntry('KEY 020');
    await t.settle();
    expect(t.requests().at(-1)).toEqual({
      action: 'entry',
      key: hebrew.key,
      reference: { book: 'GEN', chapter: 1, verse: 5, part: '' },
      query: 'KEY 020',
    });
    expect(pane.view.entry).toEqual({ key: 'KEY 020', markup: `<b>KEY 020</b> of ${hebrew.key}` });

    // Filtering the keys leaves the entry open; another module closes it.
    pane.setFilter('key 1');
    await t.settle();
    expect(pane.view.entry?.key).toBe('KEY 020');
    pane.choose(easton.key);
    expect(pane.view.entry).toBeNull();
    await t.settle();
    expect(pane.view.keys.items).toEqual([]);
    pane.setFilter('');
    await t.settle();
    expect(pane.view.keys.items).toEqual(['ADAM', 'ABEL']);
    // A move of the location asks no keys again.
    const asked = t.requests().length;
    t.reading.goTo({ verse: 6 });
    await t.settle();
    expect(t.requests()).toHaveLength(asked);
  });

  it('says the lexicons are hidden when there is no module, and shows a failure as an alert', async () => {
    const t = await harness([kjv], {});
    expect(createDictionary(t.parts, { topics: false }).view.hidden).toBe(hiddenLexicons);
    const topicsPane = createDictionary(t.parts, { topics: true });
    expect(topicsPane.view.hidden).toBe(
      'The built-in topical Bible groups passages by topic and is hidden. Show them again in Library → Built-in books.',
    );
    await t.setCatalogue([kjv], [naveBuiltIn]);
    expect(topicsPane.view.hidden).toBe(hiddenTopicsMessage("Nave's Topical Bible"));

    const failing = await harness([kjv, easton], {
      keys: () => {
        throw 'Study query failed';
      },
    });
    const pane = createDictionary(failing.parts, { topics: false });
    await failing.settle();
    expect(pane.view.keys.error).toBe('Study query failed');
  });
});

const wordStudy = (count: number): WordStudy => ({
  entry: '<b>H430</b>',
  bibles: [
    {
      key: kjv.key,
      title: 'King James Version',
      tagged: true,
      forms: { God: count - 1, gods: 1 },
      lemmas: ['אֱלֹהִים'],
      references: Array.from({ length: count }, (_, i) => ({
        book: 'GEN',
        chapter: 1 + Math.floor(i / 31),
        verse: 1 + (i % 31),
        part: '',
      })),
    },
    { key: web.key, title: 'World English Bible', tagged: false, forms: {}, lemmas: [], references: [] },
  ],
});

describe('the pinned Strong’s number', () => {
  async function pinned(answer: (request: StudyRequest) => unknown) {
    const t = await harness([kjv, web, hebrew], { keys: () => [], words: answer, occurrences: answer });
    const pane = createDictionary(t.parts, { topics: false });
    await t.parts.markup.pin('H430');
    await t.settle();
    return { t, pane };
  }

  it('shows its entry, and a word study over every Bible a hundred verses a page', async () => {
    const { t, pane } = await pinned(() => wordStudy(250));
    expect(pane.view.pinned).toEqual({ number: 'H430', heading: 'H430 · Hebrew', entry: '<b>H430</b> entry' });
    pane.runStudy('words');
    expect(pane.view.study).toMatchObject({ heading: 'Word study', loading: true, bibles: [] });
    expect(t.program.calls.at(-1)).toEqual({
      cmd: 'study_query',
      args: {
        action: 'words',
        key: kjv.key,
        reference: { book: 'GEN', chapter: 1, verse: 1, part: '' },
        query: 'H430',
      },
    });
    await t.settle();
    const [first, second] = pane.view.study!.bibles;
    expect(pane.view.study!.loading).toBe(false);
    expect([first.count, first.page, first.pages, first.references.length]).toEqual([250, 1, 3, 100]);
    expect(first.forms).toEqual([
      { form: 'God', count: 249 },
      { form: 'gods', count: 1 },
    ]);
    expect(second.tagged).toBe(false);
    pane.stepVerses(kjv.key, 1);
    pane.stepVerses(kjv.key, 1);
    pane.stepVerses(kjv.key, 1);
    expect([pane.view.study!.bibles[0].page, pane.view.study!.bibles[0].references.length]).toEqual([3, 50]);
    expect(pane.view.study!.bibles[1].page).toBe(1);

    const target = pane.view.study!.bibles[0].references[10].reference;
    pane.openReference(kjv.key, target);
    await t.settle();
    const { book, chapter, verse } = t.reading.location;
    expect([t.reading.state.key, book, chapter, verse]).toEqual([kjv.key, target.book, target.chapter, target.verse]);
    expect(t.program.argsOf('read_chapter').at(-1)).toEqual({
      key: kjv.key,
      book: target.book,
      chapter: target.chapter,
    });
  });

  it('finds every occurrence in the current Bible only', async () => {
    const { t, pane } = await pinned(() => wordStudy(3));
    pane.runStudy('occurrences');
    await t.settle();
    expect(pane.view.study!.heading).toBe('Every occurrence');
    expect(pane.view.study!.bibles.map((b) => b.key)).toEqual([kjv.key]);
    expect(t.program.argsOf('study_query').at(-1)?.action).toBe('occurrences');
  });

  it('drops a word study whose number is no longer pinned, and clears it when another is', async () => {
    let release = () => {};
    const { t, pane } = await pinned(() => new Promise((resolve) => (release = () => resolve(wordStudy(3)))));
    pane.runStudy('words');
    await t.parts.markup.pin('H776');
    await t.settle();
    expect(pane.view.study).toBeNull();
    release();
    await t.settle();
    expect(pane.view.study).toBeNull();
    expect(pane.view.pinned?.number).toBe('H776');
  });

  it('shows a failing word study’s text and ends the loading line', async () => {
    const { t, pane } = await pinned(() => {
      throw 'Invalid Strong’s number';
    });
    pane.runStudy('words');
    await t.settle();
    expect(pane.view.study).toMatchObject({ loading: false, error: 'Invalid Strong’s number', bibles: [] });
  });
});

describe('the Topics pane', () => {
  it('lists the topics that cite the current reference, asked again on a move, and opens one', async () => {
    const t = await harness([kjv, nave, topics], {
      keys: () => ['GOD', 'LIGHT'],
      'related-topics': (r) => (r.reference.verse === 1 ? ['CREATION', 'GOD'] : []),
      entry: (r) => `${r.query} text`,
    });
    const pane = createDictionary(t.parts, { topics: true });
    await t.settle();
    expect(pane.view.heading).toBe('Topics');
    expect(pane.view.related).toEqual({
      heading: 'Topics mentioning Genesis 1:1',
      keys: ['CREATION', 'GOD'],
      empty: '',
      error: '',
    });
    expect(t.batches()).toEqual([
      [
        { action: 'keys', key: nave.key, reference: { book: 'GEN', chapter: 1, verse: 1, part: '' }, query: '' },
        {
          action: 'related-topics',
          key: nave.key,
          reference: { book: 'GEN', chapter: 1, verse: 1, part: '' },
          query: kjv.key,
        },
      ],
    ]);
    t.reading.goTo({ verse: 2 });
    await t.settle();
    expect(pane.view.related).toMatchObject({ heading: 'Topics mentioning Genesis 1:2', keys: [], empty: noTopics });
    pane.openEntry('CREATION');
    await t.settle();
    expect(pane.view.entry).toEqual({ key: 'CREATION', markup: 'CREATION text' });
    expect(pane.view.pinned).toBeNull();
  });
});

describe('the dictionary open request', () => {
  it('chooses its module, lets the pinned number go and opens its entry once that is drawn', async () => {
    const draws: Array<() => void> = [];
    const t = await harness([kjv, hebrew, easton], {
      keys: (r) => (r.key === easton.key ? ['ADAM', 'EVE'] : ['H1']),
      entry: (r) => `${r.query} of ${r.key}`,
    });
    const pane = createDictionary(t.parts, { topics: false, afterDraw: (run) => draws.push(run) });
    await t.parts.markup.pin('H430');
    await t.settle();
    t.parts.requests.openDictionary(easton.key, 'EVE');
    expect(pane.view.selected).toBe(easton.key);
    expect(t.reading.state.strong).toBe('');
    expect(pane.view.pinned).toBeNull();
    expect(pane.view.entry).toBeNull();
    draws.forEach((run) => run());
    await t.settle();
    expect(pane.view.entry).toEqual({ key: 'EVE', markup: `EVE of ${easton.key}` });
    expect(pane.view.keys.items).toEqual(['ADAM', 'EVE']);
  });

  it('only chooses the module when the request names no entry (a module without entries)', async () => {
    const t = await harness([kjv, easton], { keys: () => [], entry: (r) => `${r.query} of ${r.key}` });
    const pane = createDictionary(t.parts, { topics: false, afterDraw: (run) => run() });
    t.parts.requests.openDictionary(easton.key, '');
    await t.settle();
    expect(pane.view.selected).toBe(easton.key);
    expect(pane.view.entry).toBeNull();
    expect(pane.view.entryError).toBe('');
    expect(t.program.argsOf('study_query').filter((args) => args.action === 'entry')).toEqual([]);
  });

  it('waits for its module to be listed, and is taken by a pane made afterwards', async () => {
    const t = await harness([kjv, hebrew], { keys: () => [], entry: (r) => r.query });
    const run = (job: () => void) => job();
    const pane = createDictionary(t.parts, { topics: false, afterDraw: run });
    t.parts.requests.openDictionary(easton.key, 'ADAM');
    await t.settle();
    expect(pane.view.selected).toBe('');
    await t.setCatalogue([kjv, hebrew, easton]);
    await t.settle();
    expect(pane.view.selected).toBe(easton.key);
    expect(pane.view.entry?.key).toBe('ADAM');

    const later = createDictionary(t.parts, { topics: false, afterDraw: run });
    await t.settle();
    expect([later.view.selected, later.view.entry?.key]).toEqual([easton.key, 'ADAM']);
    // Not one of the Topics pane's modules: it stays as it is.
    const topicsPane = createDictionary(t.parts, { topics: true, afterDraw: run });
    expect(topicsPane.view.selected).toBe('');
  });
});
