// The program behind the real interface: its dispatcher, shared states and
// set-up over a fresh data folder, reached from pages in chromium through
// the test host.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { useHost } from './fixture';
import { invoke } from './host';

const bible = {
  metadata: { id: 'test-bible', kind: 'bible', title: 'Test Bible', short_name: 'TB' },
  books: [{ code: 'JHN', name: 'John' }],
  verses: [
    { book: 'JHN', chapter: 3, verse: 16, markup: 'For God so loved the world', paragraph: true },
    { book: 'JHN', chapter: 3, verse: 17, markup: 'For God sent not his Son' },
  ],
};

describe('the program behind the interface', () => {
  const session = useHost({ modules: [bible] });

  it('parses "jn 3 16" and fails an unknown command with "Command nope not found"', async () => {
    const main = await session.open('main');
    await expect(invoke(main, 'parse_reference', { text: 'jn 3 16' })).resolves.toEqual({
      book: 'JHN',
      chapter: 3,
      verse: 16,
      end_verse: null,
    });
    await expect(invoke(main, 'nope')).rejects.toBe('Command nope not found');
    await expect(invoke(main, 'parse_reference', { text: 'nothing like a reference' })).rejects.toBe(
      'Use a book and chapter, for example John 3:16.',
    );
  });

  it('reads a seeded module through the catalogue and answers argument failures in full', async () => {
    const main = await session.open('main');
    const catalog = await invoke<{ modules: Array<{ key: string; metadata: { id: string } }> }>(main, 'module_catalog');
    const key = catalog.modules.find((module) => module.metadata.id === 'test-bible')!.key;
    expect(key).toBe(join(session.host.data, 'modules', 'bibles', 'test-bible.bible'));
    const verses = await invoke<Array<{ markup: string; paragraph: boolean }>>(main, 'read_chapter', {
      key,
      book: 'JHN',
      chapter: 3,
    });
    expect(verses.map(({ markup, paragraph }) => ({ markup, paragraph }))).toEqual([
      { markup: 'For God so loved the world', paragraph: true },
      { markup: 'For God sent not his Son', paragraph: false },
    ]);
    await expect(invoke(main, 'read_chapter', { key, book: 'JHN', chapter: '3' })).rejects.toBe(
      'invalid args `chapter` for command `read_chapter`: invalid type: string "3", expected u32',
    );
  });

  it('searches a seeded Bible on the blocking pool, its progress arriving before the results', async () => {
    const main = await session.open('main');
    const seen = await main.evaluate(async () => {
      const host = window.__ORVANE_HOST__!;
      const catalog = await host.invoke<{ modules: Array<{ key: string; metadata: { id: string } }> }>(
        'module_catalog',
      );
      const seen: Array<{ stage?: string; total?: number }> = [];
      const progress = host.channel<{ stage: string }>((message) => seen.push({ stage: message.stage }));
      // Keys are paths, so the order beside the built-in books depends on
      // where the build lives: find the seeded Bible by its id.
      const results = await host.invoke<{ total: number }>('search_module', {
        key: catalog.modules.find((module) => module.metadata.id === 'test-bible')!.key,
        query: { text: 'world' },
        progress,
      });
      seen.push({ total: results.total });
      return seen;
    });
    expect(seen.at(-1)).toEqual({ total: 1 });
    expect(seen.slice(0, -1).map(({ stage }) => stage)).toContain('Searching');
  });

  it('reads the built-in King James Version', async () => {
    const main = await session.open('main');
    const catalog = await invoke<{
      built_in: Array<{ id: string }>;
      modules: Array<{ key: string; metadata: { id: string } }>;
    }>(main, 'module_catalog');
    expect(catalog.built_in.map(({ id }) => id)).toContain('crosswire-kjv');
    const kjv = catalog.modules.find((module) => module.metadata.id === 'crosswire-kjv')!;
    const verses = await invoke<Array<{ reference: { verse: number }; markup: string }>>(main, 'read_chapter', {
      key: kjv.key,
      book: 'JHN',
      chapter: 3,
    });
    expect(verses.find((verse) => verse.reference.verse === 16)?.markup).toMatch(/loved.*world/s);
  });

  it('logs every call with its window, arguments and answer', async () => {
    const main = await session.open('main');
    await invoke(main, 'parse_reference', { text: 'jn 3 16' });
    await invoke(main, 'nope', { extra: true }).catch(() => {});
    // The interface makes calls of its own at start; look at this test's.
    const calls = (await session.host.log()).calls.filter(
      (call) => call.kind === 'invoke' && ['parse_reference', 'nope'].includes(call.command ?? ''),
    );
    expect(calls.map(({ window, command, args, answer }) => ({ window, command, args, answer }))).toEqual([
      {
        window: 'main',
        command: 'parse_reference',
        args: { text: 'jn 3 16' },
        answer: { ok: true, value: { book: 'JHN', chapter: 3, verse: 16, end_verse: null } },
      },
      {
        window: 'main',
        command: 'nope',
        args: { extra: true },
        answer: { ok: false, error: 'Command nope not found' },
      },
    ]);
  });

  it("gives two windows only their own targeted events, and both the program's events to all", async () => {
    await session.host.createWindow({ label: 'pane-notes', page: 'index.html?pane=notes' });
    const main = await session.open('main');
    const notes = await session.open('pane-notes');
    for (const page of [main, notes]) {
      await page.evaluate(async () => {
        const seen: string[] = [];
        (window as unknown as { seen: string[] }).seen = seen;
        const host = window.__ORVANE_HOST__!;
        for (const name of ['notes-close', 'books-changed']) {
          await host.listen(name, (event) => seen.push(`${event.event} ${event.target ?? 'all'}`));
        }
      });
    }
    await session.host.emit('notes-close', null, 'pane-notes');
    await session.host.emit('notes-close', null, 'main');
    // The program's own event to every window.
    await invoke(notes, 'set_builtin_visibility', { id: 'crosswire-kjv', visible: false });
    const seen = (page: typeof main) => page.evaluate(() => (window as unknown as { seen: string[] }).seen);
    await expect.poll(() => seen(main)).toEqual(['notes-close main', 'books-changed all']);
    await expect.poll(() => seen(notes)).toEqual(['notes-close pane-notes', 'books-changed all']);
  });

  it('answers a folder dialog from the queue the test set', async () => {
    const main = await session.open('main');
    const chosen = join(session.host.root, 'chosen folder');
    await session.host.queueDialogs([chosen], []);
    await expect(invoke(main, 'choose_preferences_folder')).resolves.toBe(chosen);
    await expect(invoke(main, 'choose_preferences_folder')).resolves.toBeNull();
    const shown = (await session.host.state()).dialogs as { shown: Array<{ kind: string; title: string }> };
    expect(shown.shown.map(({ kind, title }) => `${kind} ${title}`)).toEqual([
      'folder Choose folder',
      'folder Choose folder',
    ]);
  });

  it('closes through the handshake: every window is asked, and the program exits 0 after the last answer', async () => {
    const main = await session.open('main');
    await expect(invoke(main, 'open_pane', { pane: 'notes' })).resolves.toBeNull();
    const notes = await session.open('pane-notes');
    for (const page of [main, notes])
      await expect.poll(() => page.evaluate(() => document.documentElement.dataset.ready)).toBe('true');
    await session.host.requestClose('main');
    await expect(session.host.waitForExit()).resolves.toBe(0);

    const log = await session.host.log();
    const asked = log.events.filter(({ event }) => event === 'notes-close').flatMap(({ reached }) => reached);
    expect(asked.sort()).toEqual(['main', 'pane-notes']);
    const answered = log.calls
      .filter((call) => call.command === 'notes_closed')
      .map(({ window, answer }) => ({ window, answer }));
    expect(answered.sort((a, b) => a.window.localeCompare(b.window))).toEqual([
      { window: 'main', answer: { ok: true, value: null } },
      { window: 'pane-notes', answer: { ok: true, value: null } },
    ]);
    // Nothing was destroyed: the pane window comes back at the next start.
    expect((await session.host.state()).destroyed).toEqual([]);
    const settings = JSON.parse(
      readFileSync(join(session.host.root, 'home', '.config', 'tavrell-orvane', 'settings.json'), 'utf8'),
    );
    expect(settings).toMatchObject({ width: 1728, height: 972, windows: { notes: { open: true } } });
  });

  it('opens a pane in a window of its own, and takes it back when that window closes', async () => {
    const main = await session.open('main');
    await expect(invoke(main, 'open_pane', { pane: 'search' })).resolves.toBeNull();
    const window = await session.host.waitForWindow('pane-search');
    expect(window).toMatchObject({ page: 'index.html?pane=search', title: 'Tavrell Orvane — Search', visible: true });
    expect(window.inner_size).toEqual({ width: 700, height: 650 });
    expect(window.min_inner_size).toEqual({ width: 320, height: 240 });
    const search = await session.open('pane-search');
    await expect
      .poll(() =>
        search.locator('.pane-tab').evaluateAll((tabs) => tabs.map((tab) => (tab as HTMLElement).dataset.pane)),
      )
      .toEqual(['search']);

    await session.host.requestClose('pane-search');
    await session.host.waitForCall((call) => call.command === 'notes_closed' && call.window === 'pane-search');
    await expect.poll(async () => (await session.host.windows()).map(({ label }) => label)).toEqual(['main']);
    // The main window's tick takes the pane back.
    await session.host.waitForCall(
      (call) =>
        call.command === 'returned_panes' &&
        call.answer?.ok === true &&
        JSON.stringify(call.answer.value) === JSON.stringify(['search']),
    );
    const events = (await session.host.log()).events.filter(({ event }) => event === 'notes-close');
    expect(events.map(({ reached }) => reached)).toEqual([['pane-search']]);
  });

  it('closes even when the page of a window has stopped and can never answer', async () => {
    const main = await session.open('main');
    await expect(invoke(main, 'open_pane', { pane: 'words' })).resolves.toBeNull();
    await session.host.waitForWindow('pane-words');
    // Its page never loads; then its web process is reported ended.
    await session.host.windowEvent('pane-words', { kind: 'page-stopped' });
    await session.host.requestClose('main');
    await expect(session.host.waitForExit()).resolves.toBe(0);
  });
});
