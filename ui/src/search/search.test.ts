import { describe, expect, it } from 'vitest';

import type { FakeCommands, SearchHit, SearchQuery, SearchResults } from '../ipc';
import type { StudyDocument } from '../page_events';
import { createSearchHandOver } from '../search_handover';
import { harness, installed, kjv, tick } from '../study/test_harness';
import { booksChangedText, cancelledText, chooseInstalled, createSearch, noPassage, progressText } from './search';

const first = installed('/m/first.bible', 'bible', 'First Bible', { short: 'FST' });
const second = installed('/m/second.bible', 'bible', 'Second Bible', { short: 'SND' });
const dictionary = installed('/m/dict.dictionary', 'dictionary', 'Bible Dictionary');
const commentary = installed('/m/notes.commentary', 'commentary', 'Notes Commentary');

const hit = (book: string, verse: number, label = ''): SearchHit => ({
  reference: { book, chapter: 1, verse, part: '' },
  label,
  markup: `text ${verse}`,
  text: `text ${verse}`,
});

// A module with `count` hits in GEN 1: pages answered from offset and limit.
function pages(count: number, book = 'GEN') {
  return (query: SearchQuery): SearchResults => {
    const hits: SearchHit[] = [];
    for (let i = query.offset; i < Math.min(count, query.offset + Math.max(1, query.limit)); i++)
      hits.push(hit(book, i + 1));
    return { total: count, books: { [book]: count }, hits };
  };
}

async function setUp(
  answers: Record<string, (query: SearchQuery) => SearchResults | Promise<SearchResults>>,
  commands: FakeCommands = {},
  library = false,
) {
  const modules = [kjv, first, second, dictionary, commentary];
  const h = await harness(
    modules,
    {},
    {
      commands: {
        cancel_search: () => null,
        search_module: ({ key, query }) => {
          const answer = answers[key];
          if (!answer) throw 'This module cannot be searched';
          return answer(query);
        },
        export_search: () => '/exports/results.txt',
        ...commands,
      },
    },
  );
  h.reading.state.key = kjv.key;
  const outputs: StudyDocument[] = [];
  const shown: string[] = [];
  const handOver = createSearchHandOver();
  const storage = new Map<string, string>();
  const model = createSearch({
    program: h.program,
    reading: h.reading,
    reader: h.parts.reader,
    requests: h.parts.requests,
    handOver,
    storage: {
      getItem: (key: string) => storage.get(key) ?? null,
      setItem: (key: string, value: string) => void storage.set(key, value),
    } as Storage,
    output: (document) => outputs.push(document),
    show: (pane) => shown.push(pane),
    library,
  });
  return { ...h, model, outputs, shown, handOver, storage };
}

const searchCalls = (h: Awaited<ReturnType<typeof setUp>>) =>
  h.program
    .argsOf('search_module')
    .map((args) => ({ key: args.key, offset: args.query.offset, limit: args.query.limit }));

describe('running a search', () => {
  it('fills a page module by module and pages through 150 and 300 hits in three pages', async () => {
    const h = await setUp({ [first.key]: pages(150), [second.key]: pages(300) });
    h.model.view.form.text = 'love';
    h.model.view.form.modules = [first.key, second.key];
    await h.model.search();
    expect(searchCalls(h)).toEqual([
      { key: first.key, offset: 0, limit: 200 },
      { key: second.key, offset: 0, limit: 50 },
    ]);
    expect(h.model.view.results.map((r) => r.hits.length)).toEqual([150, 50]);
    expect(h.model.view.pages).toBe(3);
    expect(h.model.view.status).toBe('450 results');

    h.program.calls.length = 0;
    await h.model.search(1, true);
    expect(searchCalls(h)).toEqual([
      { key: first.key, offset: 200, limit: 200 },
      { key: second.key, offset: 50, limit: 200 },
    ]);
    const [one, two] = h.model.view.results;
    expect(one.hits).toEqual([]);
    expect(one.total).toBe(150);
    expect(two.hits[0].reference.verse).toBe(51);
    expect(two.hits.at(-1)!.reference.verse).toBe(250);

    // Page 3: the first module's hits fill the page; the second is only
    // counted.
    h.program.calls.length = 0;
    await h.model.search(2, true);
    expect(searchCalls(h)).toEqual([
      { key: first.key, offset: 400, limit: 200 },
      { key: second.key, offset: 250, limit: 200 },
    ]);
    expect(h.model.view.results[1].hits.map((x) => x.reference.verse)).toEqual(
      Array.from({ length: 50 }, (_, i) => 251 + i),
    );
  });

  it('asks a module only to count once the page is full', async () => {
    const h = await setUp({ [first.key]: pages(300), [second.key]: pages(10) });
    h.model.view.form.text = 'love';
    h.model.view.form.modules = [first.key, second.key];
    await h.model.search();
    expect(searchCalls(h)[1]).toEqual({ key: second.key, offset: 0, limit: 1 });
    expect(h.model.view.results[1]).toMatchObject({ total: 10, hits: [] });
    expect(h.model.view.pages).toBe(2);
  });

  it.each([
    [null, 200],
    [0, 200],
    [5000, 1000],
    [2.7, 2],
  ])('results per page %s searches with %i', async (perPage, limit) => {
    const h = await setUp({ [kjv.key]: pages(3) });
    h.model.view.form.text = 'love';
    h.model.view.form.perPage = perPage;
    await h.model.search();
    expect(searchCalls(h)).toEqual([{ key: kjv.key, offset: 0, limit }]);
  });

  it('searches the current Bible when no module is chosen, and refuses a module gone', async () => {
    const h = await setUp({ [kjv.key]: pages(2) });
    h.model.view.form.text = 'love';
    await h.model.search();
    expect(searchCalls(h)).toEqual([{ key: kjv.key, offset: 0, limit: 200 }]);
    h.model.view.form.modules = ['/m/gone.bible'];
    await h.model.search();
    expect(h.model.view.status).toBe(chooseInstalled);
    expect(h.model.view.busy).toBe(false);
  });

  it('shows the program’s sentence unchanged, keeping the results of the modules before', async () => {
    const h = await setUp({ [first.key]: pages(2) });
    h.model.view.form.text = 'love';
    h.model.view.form.modules = [first.key, second.key];
    await h.model.search();
    expect(h.model.view.status).toBe('This module cannot be searched');
    expect(h.model.view.results.map((r) => r.key)).toEqual([first.key]);
  });

  it('awaits cancel_search first and keeps the history newest first, without repeats', async () => {
    const h = await setUp({ [kjv.key]: pages(1) });
    for (const text of ['love', 'grace', 'love']) {
      h.model.view.form.text = text;
      await h.model.search();
    }
    const searching = h.program.calls
      .map((c) => c.cmd)
      .filter((cmd) => cmd.endsWith('_search') || cmd === 'search_module');
    expect(searching.slice(0, 2)).toEqual(['cancel_search', 'search_module']);
    expect(h.model.view.history).toEqual(['love', 'grace']);
    expect(JSON.parse(h.storage.get('search-history')!)).toEqual(['love', 'grace']);
  });

  it('shows progress of the latest search only, in the local number format', async () => {
    let release = () => {};
    const h = await setUp(
      {},
      {
        search_module: ({ query, progress }, call) =>
          new Promise<SearchResults>((resolve) => {
            call.channel(progress).send({ stage: 'Indexing', count: 31102 });
            release = () => resolve(pages(5)(query));
          }),
      },
    );
    h.model.view.form.text = 'love';
    const running = h.model.search();
    while (!h.model.view.status.startsWith('Indexing')) await tick();
    expect(h.model.view.status).toBe(`Indexing KJV: ${(31102).toLocaleString()} records`);
    release();
    await running;
    expect(h.model.view.status).toBe('5 results');
    expect(progressText({ stage: 'Searching', count: 7 }, 'WEB')).toBe('Searching WEB: 7 results');
  });

  it('cancel drops the answer under way and says so', async () => {
    let release = () => {};
    const h = await setUp(
      {},
      {
        search_module: ({ query }) =>
          new Promise<SearchResults>((resolve) => {
            release = () => resolve(pages(5)(query));
          }),
      },
    );
    h.model.view.form.text = 'love';
    const running = h.model.search();
    while (h.program.argsOf('search_module').length === 0) await tick();
    h.model.cancel();
    expect(h.model.view).toMatchObject({ busy: false, status: cancelledText });
    release();
    await running;
    expect(h.model.view.results).toEqual([]);
    expect(h.model.view.status).toBe(cancelledText);
    expect(h.program.argsOf('cancel_search').length).toBe(2);
  });

  it('books-changed drops the search and asks for another', async () => {
    let release = () => {};
    const h = await setUp(
      {},
      {
        search_module: ({ query }) =>
          new Promise<SearchResults>((resolve) => {
            release = () => resolve(pages(5)(query));
          }),
      },
    );
    await tick();
    h.model.view.form.text = 'love';
    const running = h.model.search();
    while (h.program.argsOf('search_module').length === 0) await tick();
    h.program.send('books-changed', null);
    while (h.model.view.status !== booksChangedText) await tick();
    release();
    await running;
    expect(h.model.view).toMatchObject({ busy: false, results: [], status: booksChangedText });
  });

  it('a hand-over takes the text and runs the search', async () => {
    const h = await setUp({ [kjv.key]: pages(4) });
    h.handOver.handOver('shepherd');
    while (h.model.view.status !== '4 results') await tick();
    expect(h.model.view.form.text).toBe('shepherd');
    expect(h.handOver.handled).toBe(h.handOver.serial);
  });
});

describe('including the documents library', () => {
  it('asks the library for 500 hits from the start and skips a module gone', async () => {
    const found = [{ path: '/docs/sermons.pdf', page: 3, text: 'on love' }];
    const h = await setUp({ [first.key]: pages(2) }, { library_action: (() => found) as never }, true);
    h.model.view.form.text = 'love';
    h.model.view.form.includeLibrary = true;
    h.model.view.form.modules = ['/m/gone.bible', first.key];
    await h.model.search(1, false);
    const [asked] = h.program.argsOf('library_action') as unknown as Array<{
      action: string;
      args: { query: SearchQuery };
    }>;
    expect(asked.action).toBe('search');
    expect(asked.args.query).toMatchObject({ text: 'love', offset: 0, limit: 500 });
    expect(h.model.view.library).toEqual(found);
    expect(h.model.view.results.map((r) => r.key)).toEqual([first.key]);
    expect(h.model.view.status).toBe('2 results');
  });
});

describe('opening a hit', () => {
  it('opens a dictionary entry in the Dictionary pane', async () => {
    const h = await setUp({});
    const result = {
      key: dictionary.key,
      title: 'Bible Dictionary',
      kind: 'dictionary',
      total: 1,
      books: {},
      hits: [],
    };
    await h.model.open(result, {
      reference: { book: '', chapter: 0, verse: 0, part: '' },
      label: 'Aaron',
      markup: '',
      text: '',
    });
    expect(h.parts.requests.dictionary).toMatchObject({ key: dictionary.key, title: 'Aaron', serial: 1 });
    expect(h.shown).toEqual(['dictionary']);
  });

  it('opens a Bible hit in its module, and a commentary hit through the mapping', async () => {
    const h = await setUp(
      {},
      {
        map_reference: ({ reference }) =>
          reference.verse === 9
            ? { references: [], message: null }
            : { references: [{ ...reference, verse: 2 }], message: null },
      },
    );
    const bible = { key: first.key, title: 'First Bible', kind: 'bible', total: 1, books: {}, hits: [] };
    await h.model.open(bible, hit('JHN', 3));
    expect(h.reading.state.key).toBe(first.key);
    expect(h.reading.location).toMatchObject({ book: 'JHN', chapter: 1, verse: 3 });
    expect(h.shown).toEqual(['bible']);

    const notes = { key: commentary.key, title: 'Notes', kind: 'commentary', total: 1, books: {}, hits: [] };
    await h.model.open(notes, hit('GEN', 4));
    expect(h.program.argsOf('map_reference').at(-1)).toMatchObject({ from: commentary.key, to: first.key });
    expect(h.reading.location).toMatchObject({ book: 'GEN', verse: 2 });

    await h.model.open(notes, hit('GEN', 9));
    expect(h.model.view.status).toBe(noPassage);
    expect(h.shown).toEqual(['bible', 'bible']);
  });
});

describe('exporting', () => {
  it('fetches pages of 1000 and writes tab-separated lines with the header and the guard', async () => {
    const h = await setUp({
      [kjv.key]: (query) => {
        const all = pages(2500)(query);
        if (query.offset === 0) all.hits[0] = { ...all.hits[0], text: '=SUM(A1)\tx' };
        return all;
      },
    });
    h.model.view.form.text = 'love';
    await h.model.search();
    h.program.calls.length = 0;
    await h.model.export(true);
    expect(searchCalls(h)).toEqual([0, 1000, 2000].map((offset) => ({ key: kjv.key, offset, limit: 1000 })));
    const [{ text, tabSeparated }] = h.program.argsOf('export_search');
    expect(tabSeparated).toBe(true);
    const lines = text.split('\n');
    expect(lines[0]).toBe('Module\tReference\tVerse');
    expect(lines[1]).toBe("King James Version\tGenesis 1:1\t'=SUM(A1) x");
    expect(lines.length).toBe(2502);
    expect(text.endsWith('\n')).toBe(true);
    expect(h.model.view.status).toBe('Exported to /exports/results.txt');
  });

  it('sends the results to the overlay as plain lines', async () => {
    const h = await setUp({ [kjv.key]: pages(2) });
    h.model.view.form.text = 'love';
    await h.model.search();
    await h.model.export(false, true);
    expect(h.outputs).toEqual([
      {
        title: 'Search results',
        rows: [['King James Version — Genesis 1:1 — text 1'], ['King James Version — Genesis 1:2 — text 2']],
      },
    ]);
    expect(h.model.view.status).toBe('Results ready');
  });
});
