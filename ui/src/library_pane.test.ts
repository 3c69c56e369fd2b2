import { describe, expect, it } from 'vitest';

import { libraryMissing } from './document_pane';
import { fakeProgram, type FakeCommands, type LibraryList, type LibraryOptions } from './ipc';
import {
  copiedMessage,
  createLibraryPane,
  installedLine,
  languageChoices,
  sameJson,
  settingsSaved,
  statusLine,
  withPaths,
} from './library_pane';
import { createOpenDocument } from './open_document';
import { tick } from './study/test_harness';

const settle = async () => {
  for (let i = 0; i < 8; i++) await tick();
};

const defaults = (): LibraryOptions => ({
  folders: [],
  files: [],
  never_share: [],
  kinds: ['pdf', 'txt'],
  recognition: true,
  languages: 'eng',
  priority: 'low',
  paused: false,
});

const aprocrypha = {
  id: 'enoch',
  title: 'Book of Enoch',
  source: 's',
  licence: 'l',
  notice: 'n',
  path: '/res/enoch.txt',
  hidden: false,
};

// An in-memory documents library: its stored options and documents, and
// the refusal the next configure answers.
function library() {
  const state = {
    options: defaults(),
    documents: [{ path: '/home/u/Docs/a.txt', status: 'Ready', pages: 2 }],
    copies: [] as LibraryList['copies'],
    built_in: [aprocrypha],
    status: 'Library checked',
    refuse: '',
    picked: [] as string[][],
  };
  const list = (): LibraryList => structuredClone({ ...state, refuse: undefined, picked: undefined }) as never;
  const commands: FakeCommands = {
    pick_paths: () => state.picked.shift() ?? [],
    import_source: ({ path }) => {
      if (path.endsWith('.bad')) throw 'Not a Bible this program reads';
      return { path: '/data/x.module', title: 'Imported Bible', warnings: ['Verse 3 repeated'] };
    },
    library_action: ({ action, args }) => {
      const a = args as Record<string, never>;
      switch (action) {
        case 'list':
          return list();
        case 'languages':
          return ['eng', 'grc'];
        case 'configure':
          if (state.refuse !== '') throw state.refuse;
          state.options = {
            ...(a.options as LibraryOptions),
            folders: [...(a.options as LibraryOptions).folders].sort(),
          };
          return null;
        case 'bring-in':
          return { paths: ['/data/library/x'], files: 4, skipped: 2 };
        case 'remove-copied':
          state.copies = state.copies.filter((c) => c.path !== a.path);
          return null;
        case 'builtin-visible':
          state.built_in = state.built_in.map((b) => (b.id === a.id ? { ...b, hidden: !a.visible } : b));
          return null;
      }
      throw 'Unknown library action';
    },
  };
  return { state, commands };
}

function setUp(commands: FakeCommands) {
  window.localStorage.clear();
  const program = fakeProgram(commands);
  const open = createOpenDocument({ storage: window.localStorage, show: () => {} });
  const timers: Array<() => void> = [];
  let catalogued = 0;
  let cleared = 0;
  const pane = createLibraryPane({
    program,
    open,
    refreshCatalogue: async () => void (catalogued += 1),
    clearLexicon: () => void (cleared += 1),
    later: (task) => {
      timers.push(task);
      return () => timers.splice(timers.indexOf(task), 1);
    },
  });
  let changes = 0;
  pane.subscribe(() => (changes += 1));
  const refreshNow = async () => {
    for (const task of timers.splice(0)) task();
    await settle();
  };
  return {
    program,
    open,
    pane,
    refreshNow,
    changes: () => changes,
    catalogued: () => catalogued,
    cleared: () => cleared,
    actions: (name: string) =>
      program
        .argsOf('library_action')
        .filter((c) => c.action === name)
        .map((c) => c.args as Record<string, unknown>),
  };
}

describe('the lines and choices', () => {
  it('words copies and the status', () => {
    expect(copiedMessage(4, 2)).toBe('Copied 4 files into the library (2 left out: kinds the library does not read)');
    expect(copiedMessage(1, 0)).toBe('Copied 1 file into the library');
    expect(copiedMessage(0, 3)).toBe('Copied 0 files into the library (3 left out: kinds the library does not read)');
    expect(statusLine({ status: 'Library checked', documents: [{}, {}, {}] } as never)).toBe(
      'Library checked · 3 documents',
    );
  });

  it('follows the installed languages', () => {
    const choices = languageChoices('eng+heb', ['eng', 'grc']);
    const of = (code: string) => choices.find((c) => c.code === code)!;
    expect(of('eng')).toEqual({ code: 'eng', label: 'English', checked: true, disabled: false });
    expect(of('grc')).toMatchObject({ label: 'Ancient Greek', checked: false, disabled: false });
    // Missing but chosen: can still be unticked.
    expect(of('heb')).toMatchObject({ label: 'Hebrew — language pack not installed', checked: true, disabled: false });
    expect(of('lat')).toMatchObject({ label: 'Latin — language pack not installed', checked: false, disabled: true });
    expect(languageChoices('eng', null).every((c) => !c.disabled)).toBe(true);
  });

  it('says when a module was made', () => {
    const metadata = (imported_at: number, source: string) => ({ imported_at, source }) as never;
    const at = new Date(1_700_000_000 * 1000).toLocaleString('en-GB');
    expect(installedLine(metadata(1_700_000_000, 'CrossWire, downloaded at 2023'), 'en-GB')).toBe(`Downloaded ${at}`);
    expect(installedLine(metadata(1_700_000_000, 'my file'), 'en-GB')).toBe(`Installed ${at}`);
    expect(installedLine(metadata(0, 'my file'))).toBe('');
  });

  it('adds picked paths once', () => {
    expect(withPaths(['/a', '/b'], ['/b', '/c', '/c'])).toEqual(['/a', '/b', '/c']);
  });

  it('compares answers by value', () => {
    expect(sameJson({ a: [1, { b: 'x' }] }, { a: [1, { b: 'x' }] })).toBe(true);
    expect(sameJson({ a: [1] }, { a: [1, 2] })).toBe(false);
    expect(sameJson({ a: 1 }, { b: 1 })).toBe(false);
    expect(sameJson([], {})).toBe(false);
    expect(sameJson({ a: null }, { a: 0 })).toBe(false);
  });
});

describe('the library block', () => {
  it('picked folders are saved at once, once each; typed ones wait and repeat', async () => {
    const lib = library();
    const t = setUp(lib.commands);
    await settle();
    lib.state.picked.push(['/home/u/Docs'], ['/home/u/Docs']);
    await t.pane.pick('folder');
    await t.pane.pick('folder');
    expect(t.actions('configure')).toHaveLength(2);
    expect(lib.state.options.folders).toEqual(['/home/u/Docs']);
    expect(t.pane.view.message).toBe(settingsSaved);
    expect(t.pane.view.unsaved).toBe(false);

    t.pane.setTypedFolder('  /srv/books ');
    t.pane.addTypedFolder();
    t.pane.setTypedFolder('/srv/books');
    t.pane.addTypedFolder();
    expect(t.pane.view.record?.options.folders).toEqual(['/home/u/Docs', '/srv/books', '/srv/books']);
    expect([t.pane.view.unsaved, t.pane.view.typedFolder]).toEqual([true, '']);
    expect(t.actions('configure')).toHaveLength(2);

    // A cancelled picker changes nothing.
    await t.pane.pick('files');
    expect(t.actions('configure')).toHaveLength(2);
  });

  it('a refused save keeps the edits, through the refresh, while documents update', async () => {
    const lib = library();
    const t = setUp(lib.commands);
    await settle();
    t.pane.setTypedFolder('/nowhere');
    t.pane.addTypedFolder();
    t.pane.setNeverShare(' /nowhere/private \n\n');
    t.pane.setKind('txt', false);
    t.pane.setKind('epub', true);
    t.pane.setLanguage('grc', true);
    t.pane.setPriority('normal');
    t.pane.setPaused(true);
    lib.state.refuse = 'Library folder is unavailable';
    await t.pane.save(false);
    expect(t.pane.view.message).toBe('Library folder is unavailable');

    lib.state.documents.push({ path: '/home/u/Docs/b.pdf', status: 'Ready', pages: 9 });
    lib.state.status = 'Checking library folders…';
    await t.refreshNow();
    const record = t.pane.view.record!;
    expect(record.documents).toHaveLength(2);
    expect(record.status).toBe('Checking library folders…');
    expect(record.options).toEqual({
      ...defaults(),
      folders: ['/nowhere'],
      never_share: ['/nowhere/private'],
      kinds: ['pdf', 'epub'],
      languages: 'eng+grc',
      priority: 'normal',
      paused: true,
    });

    lib.state.refuse = '';
    await t.pane.save(true);
    expect(t.actions('configure').at(-1)).toMatchObject({ rebuild: true });
    expect(t.pane.view.unsaved).toBe(false);
    expect(t.pane.view.record?.options.folders).toEqual(['/nowhere']);
  });

  it('an edit made while a save runs stays unsaved', async () => {
    const lib = library();
    let release: () => void = () => {};
    const configure = lib.commands.library_action!;
    const t = setUp({
      ...lib.commands,
      library_action: (call, fake) =>
        call.action === 'configure'
          ? new Promise((resolve) => (release = () => resolve(configure(call, fake) as never)))
          : configure(call, fake),
    });
    await settle();
    t.pane.setTypedFolder('/srv/a');
    t.pane.addTypedFolder();
    const saving = t.pane.save(false);
    await settle();
    t.pane.setPaused(true);
    release();
    await saving;
    expect(t.pane.view.unsaved).toBe(true);
    await t.refreshNow();
    expect(t.pane.view.record?.options).toMatchObject({ folders: ['/srv/a'], paused: true });
  });

  it('an unchanged answer changes nothing', async () => {
    const t = setUp(library().commands);
    await settle();
    const record = t.pane.view.record;
    const before = t.changes();
    await t.refreshNow();
    await t.refreshNow();
    expect(t.actions('list').length).toBeGreaterThanOrEqual(3);
    expect(t.changes()).toBe(before);
    expect(t.pane.view.record).toBe(record);
  });

  it('copies in copy mode and deletes a copy only after its question', async () => {
    const lib = library();
    const t = setUp(lib.commands);
    await settle();
    t.pane.setCopyMode(true);
    lib.state.picked.push(['/media/usb/books']);
    await t.pane.pick('folder');
    expect(t.actions('bring-in')).toEqual([{ paths: ['/media/usb/books'] }]);
    expect(t.actions('configure')).toEqual([]);
    expect(t.pane.view.message).toBe('Copied 4 files into the library (2 left out: kinds the library does not read)');

    lib.state.copies = [{ name: 'books', path: '/data/library/books', folder: true }];
    await t.refreshNow();
    t.pane.askRemoveCopy('/data/library/books');
    t.pane.keepCopy();
    await t.pane.deleteCopy();
    expect(t.actions('remove-copied')).toEqual([]);
    t.pane.askRemoveCopy('/data/library/books');
    await t.pane.deleteCopy();
    expect(t.actions('remove-copied')).toEqual([{ path: '/data/library/books' }]);
    expect(t.pane.view.message).toBe('Copy deleted from the library');
    expect(t.pane.view.record?.copied).toEqual([]);
  });

  it('hiding the open built-in document clears the open document', async () => {
    const lib = library();
    const t = setUp(lib.commands);
    await settle();
    t.pane.openDocument(aprocrypha.path);
    expect(t.open.state.path).toBe(aprocrypha.path);
    await t.pane.setBuiltInDocument(aprocrypha, false);
    expect(t.open.state.path).toBe('');
    expect(t.pane.view.record?.built_in[0].hidden).toBe(true);
  });

  it('says when the program has no documents library yet', async () => {
    const t = setUp({});
    await settle();
    expect([t.pane.view.unavailable, t.pane.view.message]).toEqual([true, libraryMissing]);
    expect(t.pane.view.record).toBeNull();
  });
});

describe('importing and built-in books', () => {
  it('lists what was imported, its warnings, and failures by path', async () => {
    const t = setUp(library().commands);
    await settle();
    t.pane.setImportPath('/home/u/kjv.bbli');
    const importing = t.pane.importSource();
    expect(t.pane.view.importing).toBe(true);
    await importing;
    t.pane.setImportPath('/home/u/x.bad');
    await t.pane.importSource();
    expect(t.pane.view.importLines).toEqual([
      'Imported Imported Bible',
      'Verse 3 repeated',
      '/home/u/x.bad: Not a Bible this program reads',
    ]);
    expect(t.catalogued()).toBe(1);
    t.pane.setImportPath('   ');
    await t.pane.importSource();
    expect(t.program.argsOf('import_source')).toHaveLength(2);
  });

  it('a built-in book’s visibility clears the lexicon and refreshes the catalogue', async () => {
    const t = setUp({ ...library().commands, set_builtin_visibility: () => null });
    await settle();
    await t.pane.setBuiltInBook({ id: 'strong', title: 'S', hidden: false, source: '', licence: '' }, false);
    expect(t.program.argsOf('set_builtin_visibility')).toEqual([{ id: 'strong', visible: false }]);
    expect([t.cleared(), t.catalogued()]).toEqual([1, 1]);
  });
});
