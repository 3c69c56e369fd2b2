import { afterEach, describe, expect, it } from 'vitest';

import {
  cancellingText,
  createBookDownloads,
  downloadingText,
  installedText,
  introText,
  noEditionsText,
  shownBooks,
  sizeLine,
  visibleRows,
  type Book,
  type BookDownloads,
  type DownloadHooks,
} from './book_downloads';
import { fakeProgram, type DownloadProgress, type FakeCommands, type Installed, type VerseRef } from './ipc';
import { installed, tick } from './study/test_harness';

function book(id: string, more: Partial<Book> = {}): Book {
  return {
    id,
    name: `Book ${id}`,
    language: 'en',
    direction: 'ltr',
    kind: 'bible',
    source: 'Tavrell Orvane library',
    licence: 'Public domain',
    url: `https://books.test/library/bibles/${id}.bible`,
    size: null,
    size_note: 'Size listed by our library',
    notes: '',
    links_url: null,
    ...more,
  };
}

// A promise the test settles.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const models: BookDownloads[] = [];
afterEach(() => {
  for (const model of models.splice(0)) model.dispose();
});

function setUp(commands: FakeCommands, modules: Installed[] = []) {
  const program = fakeProgram({ rescan_modules: () => null, cancel_book_download: () => null, ...commands });
  const done: string[] = [];
  const opened: boolean[] = [];
  const hooks: DownloadHooks = {
    setOpen: (open) => void opened.push(open),
    refreshCatalogue: async () => void done.push('refresh'),
    installed: () => modules,
    goTo: (place: VerseRef) => void done.push(`goTo ${place.book} ${place.chapter}:${place.verse}`),
    openBible: (key, place) => void done.push(`bible ${key} ${place.book} ${place.chapter}:${place.verse}`),
    openCommentary: (key) => void done.push(`commentary ${key}`),
    openEntry: (key, entry, pane) => void done.push(`${pane} ${key} "${entry}"`),
  };
  const model = createBookDownloads(program, hooks);
  models.push(model);
  return { program, model, done, opened };
}

describe('the shown list', () => {
  const books = [
    book('a', { name: 'Ancient Psalter', language: 'en', kind: 'bible' }),
    book('b', { name: 'ÉTUDES bibliques', language: 'fr', kind: 'commentary' }),
    book('c', { name: 'Ancient Notes', language: 'fr', kind: 'bible' }),
    book('d', { name: 'Ancient Other', source: 'CrossWire' }),
  ];
  const rows: Array<[string, { search?: string; language?: string; kind?: string }, string[]]> = [
    ['the chosen source only', {}, ['a', 'b', 'c']],
    ['the trimmed text, any case', { search: '  ANCIENT ' }, ['a', 'c']],
    ['a name lower-cased beyond ASCII', { search: 'études' }, ['b']],
    ['a language', { language: 'fr' }, ['b', 'c']],
    ['a kind with a language and text', { language: 'fr', kind: 'bible', search: 'notes' }, ['c']],
    ['nothing that matches', { search: 'psalter', kind: 'commentary' }, []],
  ];
  it.each(rows)('keeps %s', (_, filter, ids) => {
    const shown = shownBooks(books, {
      source: 'Tavrell Orvane library',
      search: '',
      language: '',
      kind: '',
      ...filter,
    });
    expect(shown.map((entry) => entry.id)).toEqual(ids);
  });

  it('offers the distinct languages and kinds of the whole loaded list, sorted', async () => {
    const { model } = setUp({ book_download_action: () => books });
    await model.loadList();
    expect(model.languages()).toEqual(['en', 'fr']);
    expect(model.kinds()).toEqual(['bible', 'commentary']);
  });
});

it('draws only the rows in view and a few on each side', () => {
  const rows: Array<[number, number, number, { first: number; end: number }]> = [
    [0, 0, 400, { first: 0, end: 0 }],
    [3, 0, 400, { first: 0, end: 3 }],
    [3000, 0, 400, { first: 0, end: 18 }],
    [3000, 4000, 400, { first: 92, end: 118 }],
    [3000, 119_990, 400, { first: 2991, end: 3000 }],
    // Scrolled past the end (the list has just become shorter).
    [5, 119_990, 400, { first: 4, end: 5 }],
  ];
  for (const [count, top, height, range] of rows) expect(visibleRows(count, top, height, 40)).toEqual(range);
});

it('shows only the size note when the size is unknown, else the size grouped', () => {
  expect(sizeLine(book('a'))).toBe('Size listed by our library');
  expect(sizeLine(book('a', { size: 4500000, size_note: 'Download size' }))).toBe(
    `${(4500000).toLocaleString()} bytes — Download size`,
  );
});

describe('loading a list', () => {
  it('replaces the list, clears the choice and the filters, and counts what came', async () => {
    const { model, program } = setUp({
      book_download_action: ({ id }) => (id === 'CrossWire' ? [book('x', { source: 'CrossWire' })] : [book('a')]),
    });
    expect(model.state.status).toBe(introText);
    await model.loadList();
    await model.choose(model.shown()[0]!);
    model.setSearch('book');
    model.setLanguage('en');
    model.setSource('CrossWire');
    expect(model.shown()).toEqual([]);
    const loading = model.loadList();
    expect(model.state).toMatchObject({ busy: true, status: 'Loading book list…' });
    await loading;
    expect(model.state).toMatchObject({
      busy: false,
      chosen: null,
      search: '',
      language: '',
      kind: '',
      status: '1 books or editions. Choose one to see its licence and source.',
    });
    expect(model.shown().map((entry) => entry.id)).toEqual(['x']);
    expect(program.argsOf('book_download_action').map((args) => `${args.action} ${args.id}`)).toEqual([
      'list Tavrell Orvane library',
      'details a',
      'list CrossWire',
    ]);
  });

  it('says so when nothing free came, and shows a failure as the program said it', async () => {
    let answer: () => Book[] = () => [];
    const { model } = setUp({ book_download_action: () => answer() });
    await model.loadList();
    expect(model.state.status).toBe(noEditionsText);
    answer = () => {
      throw 'Our library changed its book list. Please try again later';
    };
    await model.loadList();
    expect(model.state).toMatchObject({
      busy: false,
      status: 'Our library changed its book list. Please try again later',
    });
  });
});

describe('choosing a book', () => {
  it('asks nothing for a title without an address, whose editions replace the list', async () => {
    const title = book('sefaria-genesis', { source: 'Sefaria', url: '', kind: 'Tanakh' });
    const edition = book('sefaria-genesis-1', { source: 'Sefaria', kind: 'Tanakh' });
    const { model, program } = setUp({
      book_download_action: ({ action }) => (action === 'list' ? [title] : [edition]),
    });
    model.setSource('Sefaria');
    await model.loadList();
    await model.choose(title);
    expect(model.state.chosen).toEqual(title);
    expect(program.argsOf('book_download_action')).toHaveLength(1);
    await model.act();
    expect(program.argsOf('book_download_action').at(-1)).toEqual({ action: 'editions', id: 'sefaria-genesis' });
    expect(model.shown()).toEqual([edition]);
    expect(model.state.chosen).toBeNull();
  });

  it('takes the details the program answers, with the download size', async () => {
    const listed = book('a');
    const { model } = setUp({
      book_download_action: ({ action }) =>
        action === 'list' ? [listed] : { ...listed, size: 123456, size_note: 'Download size' },
    });
    await model.loadList();
    await model.choose(listed);
    expect(model.state.chosen).toMatchObject({ size: 123456, size_note: 'Download size' });
    expect(model.state.busy).toBe(false);
  });
});

describe('installing', () => {
  const bible = installed('/m/bibles/web.bible', 'bible', 'World English Bible', { id: 'web', books: ['MAT', 'JHN'] });
  const commentary = installed('/m/commentaries/mhc.commentary', 'commentary', 'Matthew Henry', { id: 'mhc' });
  const dictionary = installed('/m/dictionaries/easton.dictionary', 'dictionary', 'Easton', { id: 'easton' });
  const topics = installed('/m/topics/nave.topics', 'topics', 'Nave', { id: 'nave' });
  const ref = (book: string, chapter: number, verse: number): VerseRef => ({ book, chapter, verse, part: '' });
  const rows: Array<[string, Installed, VerseRef | null, string[], string[]]> = [
    [
      'a Bible at the reference the program answers',
      bible,
      ref('MAT', 1, 1),
      [],
      ['goTo MAT 1:1', 'bible /m/bibles/web.bible MAT 1:1'],
    ],
    ['a Bible without a reference at its first book', bible, null, [], ['bible /m/bibles/web.bible MAT 1:1']],
    [
      'a commentary in the Commentary pane',
      commentary,
      ref('GEN', 1, 1),
      [],
      ['goTo GEN 1:1', 'commentary /m/commentaries/mhc.commentary'],
    ],
    [
      'a dictionary at its first entry',
      dictionary,
      null,
      ['Aaron', 'Abel'],
      ['dictionary /m/dictionaries/easton.dictionary "Aaron"'],
    ],
    ['a dictionary without entries at none', dictionary, null, [], ['dictionary /m/dictionaries/easton.dictionary ""']],
    ['a topic list in the Topics pane', topics, null, ['Abiding'], ['topics /m/topics/nave.topics "Abiding"']],
  ];
  it.each(rows)('opens %s', async (_, module, reference, keys, opened) => {
    const { model, program, done } = setUp(
      {
        book_download_action: ({ action }) =>
          action === 'list'
            ? [book(module.metadata.id, { kind: module.metadata.kind })]
            : { path: module.key, id: module.metadata.id, reference },
        study_query: () => keys,
      },
      [installed('/m/bibles/other.bible', 'bible', 'Other', { id: 'other' }), module],
    );
    model.open();
    await model.loadList();
    await model.choose(model.shown()[0]!);
    await model.act();
    expect(done).toEqual(['refresh', ...opened]);
    expect(program.calls.map((call) => call.cmd).filter((cmd) => cmd !== 'book_download_progress')).toEqual([
      'book_download_action',
      'book_download_action',
      'book_download_action',
      'rescan_modules',
      ...(['bible', 'commentary'].includes(module.metadata.kind) ? [] : ['study_query']),
    ]);
    if (program.argsOf('study_query').length > 0) {
      expect(program.argsOf('study_query')[0]).toEqual({
        action: 'keys',
        key: module.key,
        reference: ref('GEN', 1, 1),
        query: '',
      });
    }
    expect(model.state).toMatchObject({ open: false, busy: false, status: installedText });
  });

  it('shows the progress while busy, and the stage only when it converts or checks', async () => {
    const install = deferred<{ path: string; id: string; reference: null }>();
    let progress: DownloadProgress = { busy: true, received: 0, total: null, message: 'Contacting the source…' };
    const { model, program } = setUp({
      book_download_action: ({ action }) =>
        action === 'install' ? install.promise : action === 'list' ? [book('a')] : book('a'),
      book_download_progress: () => progress,
    });
    model.open();
    await model.loadList();
    await model.choose(model.shown()[0]!);
    const installing = model.act();
    expect(model.state).toMatchObject({ busy: true, received: 0, total: null, status: downloadingText });
    const steps: Array<[DownloadProgress, string]> = [
      [{ busy: true, received: 4096, total: 10000, message: 'Downloading the book…' }, downloadingText],
      [
        { busy: true, received: 10000, total: 10000, message: 'Checking the downloaded book…' },
        'Checking the downloaded book…',
      ],
      [
        { busy: true, received: 10000, total: 10000, message: 'Converting and checking the book…' },
        'Converting and checking the book…',
      ],
      [{ busy: true, received: 10000, total: 10000, message: 'Installing…' }, 'Converting and checking the book…'],
    ];
    for (const [answer, status] of steps) {
      progress = answer;
      await model.poll();
      expect(model.state).toMatchObject({ received: answer.received, total: answer.total, status });
    }
    // An answer that says the operation has ended changes nothing.
    progress = { busy: false, received: 0, total: null, message: 'Finished' };
    await model.poll();
    expect(model.state).toMatchObject({ received: 10000, total: 10000 });
    install.resolve({ path: '/m/bibles/a.bible', id: 'a', reference: null });
    await installing;
    expect(model.state.busy).toBe(false);
    // Not busy: nothing is asked.
    const asked = program.argsOf('book_download_progress').length;
    await model.poll();
    expect(program.argsOf('book_download_progress')).toHaveLength(asked);
  });

  it('keeps the dialog open with the sentence when the install fails, and refuses to close while busy', async () => {
    const install = deferred<never>();
    const { model, opened } = setUp({
      book_download_action: ({ action }) =>
        action === 'install' ? install.promise : action === 'list' ? [book('a')] : book('a'),
    });
    model.open();
    await model.loadList();
    await model.choose(model.shown()[0]!);
    const installing = model.act();
    model.close();
    expect(model.state.open).toBe(true);
    install.reject('Download cancelled');
    await installing;
    expect(model.state).toMatchObject({ open: true, busy: false, status: 'Download cancelled' });
    model.close();
    expect(model.state.open).toBe(false);
    expect(opened).toEqual([true, false]);
  });
});

describe('Escape', () => {
  it('cancels while busy and keeps the dialog open, else closes it', async () => {
    const install = deferred<never>();
    const { model, program } = setUp({
      book_download_action: ({ action }) =>
        action === 'install' ? install.promise : action === 'list' ? [book('a')] : book('a'),
      cancel_book_download: () => {
        install.reject('Download cancelled');
        return null;
      },
    });
    model.open();
    await model.loadList();
    await model.choose(model.shown()[0]!);
    const installing = model.act();
    model.escape();
    expect(model.state).toMatchObject({ open: true, status: cancellingText });
    await installing;
    expect(program.argsOf('cancel_book_download')).toHaveLength(1);
    expect(model.state).toMatchObject({ open: true, busy: false, status: 'Download cancelled' });
    model.escape();
    expect(model.state.open).toBe(false);
  });

  it('shows a failed cancel in the status line', async () => {
    const { model } = setUp({
      cancel_book_download: () => {
        throw 'poisoned lock: another task failed inside';
      },
    });
    await model.cancel();
    await tick();
    expect(model.state.status).toBe('poisoned lock: another task failed inside');
  });
});
