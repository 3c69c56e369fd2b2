// The test host itself, driven through the real interface in chromium: the
// page's own WebSocket connection, calls and their answers, channels,
// events to one window or to all, window close requests, the call log.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { useHost } from './fixture';
import { invoke } from './host';
import { StandIn } from './stand_in';

describe('the test host', () => {
  const session = useHost({ testCommands: true });

  it('serves the interface under its own policy, whose connect-src is its socket', async () => {
    const main = await session.open('main');
    const response = await main.request.get(session.host.url('index.html'));
    const policy = response.headers()['content-security-policy'];
    const socket = session.host.origin.replace('http:', 'ws:');
    expect(policy).toContain(`connect-src ${socket};`);
    expect(policy).toContain("script-src 'self';");
    const meta = await main.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute('content');
    expect(meta).toBe(policy);
    await expect.poll(() => main.locator('.frame[data-window="main"]').count()).toBe(1);
  });

  it('answers calls and fails an unknown command with the shell sentence, and logs both', async () => {
    const main = await session.open('main');
    await expect(invoke(main, 'test_echo', { value: { text: 'jn 3 16' } })).resolves.toEqual({ text: 'jn 3 16' });
    await expect(invoke(main, 'test_fail', { sentence: 'No such book.' })).rejects.toBe('No such book.');
    await expect(invoke(main, 'nope')).rejects.toBe('Command nope not found');

    // The interface makes calls of its own at start; look at this test's.
    const mine = ['test_echo', 'test_fail', 'nope'];
    const calls = (await session.host.log()).calls.filter(
      (call) => call.kind === 'invoke' && mine.includes(call.command ?? ''),
    );
    expect(calls.map(({ window, command, args, answer }) => ({ window, command, args, answer }))).toEqual([
      {
        window: 'main',
        command: 'test_echo',
        args: { value: { text: 'jn 3 16' } },
        answer: { ok: true, value: { text: 'jn 3 16' } },
      },
      {
        window: 'main',
        command: 'test_fail',
        args: { sentence: 'No such book.' },
        answer: { ok: false, error: 'No such book.' },
      },
      { window: 'main', command: 'nope', args: {}, answer: { ok: false, error: 'Command nope not found' } },
    ]);
    for (const call of calls) expect(call.answered_ms).toBeGreaterThanOrEqual(call.at_ms);
  });

  it('delivers channel messages before the reply that follows them', async () => {
    const main = await session.open('main');
    const seen = await main.evaluate(async () => {
      const host = window.__ORVANE_HOST__!;
      const seen: unknown[] = [];
      const channel = host.channel((message) => seen.push(message));
      const answer = await host.invoke('test_progress', { progress: channel, count: 3 });
      seen.push({ answer });
      return seen;
    });
    expect(seen).toEqual([{ step: 1 }, { step: 2 }, { step: 3 }, { answer: 3 }]);
  });

  it('gives each page only the events sent to its own window, and both the ones sent to all', async () => {
    await session.host.createWindow({ label: 'pane-notes', page: 'index.html?pane=notes' });
    const main = await session.open('main');
    const notes = await session.open('pane-notes');
    // Listeners without a target hear whatever reaches their page, so they
    // show where the host sends each event.
    for (const page of [main, notes]) {
      await page.evaluate(async () => {
        const seen: unknown[] = [];
        (window as unknown as { seen: unknown[] }).seen = seen;
        await window.__ORVANE_HOST__!.listen('ping', (event) =>
          seen.push({ payload: event.payload, target: event.target }),
        );
      });
    }
    await session.host.emit('ping', 'to main', 'main');
    await session.host.emit('ping', 'to notes', 'pane-notes');
    await invoke(main, 'test_emit', { event: 'ping', target: 'pane-notes', payload: 'from a command' });
    await session.host.emit('ping', 'to all', null);
    const seen = (page: typeof main) => page.evaluate(() => (window as unknown as { seen: unknown[] }).seen);
    await expect
      .poll(() => seen(main))
      .toEqual([
        { payload: 'to main', target: 'main' },
        { payload: 'to all', target: null },
      ]);
    await expect
      .poll(() => seen(notes))
      .toEqual([
        { payload: 'to notes', target: 'pane-notes' },
        { payload: 'from a command', target: 'pane-notes' },
        { payload: 'to all', target: null },
      ]);
    const events = (await session.host.log()).events.map(({ payload, reached }) => ({ payload, reached }));
    expect(events).toEqual([
      { payload: 'to main', reached: ['main'] },
      { payload: 'to notes', reached: ['pane-notes'] },
      { payload: 'from a command', reached: ['pane-notes'] },
      { payload: 'to all', reached: ['main', 'pane-notes'] },
    ]);
  });

  it('hands a close request to the program, whose event runs the page handler', async () => {
    const main = await session.open('main');
    await main.evaluate(async () => {
      const host = window.__ORVANE_HOST__!;
      await host.listen('test-close-requested', () => void host.invoke('test_destroy'), { target: 'main' });
    });
    await session.host.requestClose('main');
    const closed = await session.host.waitForCall((call) => call.command === 'test_destroy');
    expect(closed.window).toBe('main');
    // The last window gone, the application ends with status 0.
    await expect(session.host.waitForExit()).resolves.toBe(0);
    const kinds = (await session.host.log()).window_events.map(({ window, kind }) => `${window} ${kind}`);
    expect(kinds).toContain('main close-requested');
    expect(kinds.at(-1)).toBe('main destroyed');
  });

  it('refuses a socket from a page of another origin', async () => {
    const stranger = await session.context.newPage();
    const socket = session.host.origin.replace('http:', 'ws:');
    const outcome = await stranger.evaluate(
      (url) =>
        new Promise<string>((resolve) => {
          const connection = new WebSocket(url);
          connection.onopen = () => resolve('opened');
          connection.onclose = () => resolve('refused');
        }),
      `${socket}/ipc?window=main`,
    );
    expect(outcome).toBe('refused');
    expect((await session.host.windows())[0].connected).toBe(false);
  });
});

describe('the test host with a stand-in for the outside services', () => {
  let standIn: StandIn;
  beforeAll(async () => {
    standIn = await StandIn.start({
      routes: [
        {
          host: 'books.test',
          path: '/library/catalogue.json',
          body: JSON.stringify({
            format_version: 1,
            modules: [
              {
                id: 'web',
                kind: 'bible',
                file: 'bibles/web.bible',
                sha256: 'a'.repeat(64),
                name: 'World English Bible',
                language: 'en',
                licence: 'Public domain',
              },
            ],
          }),
        },
      ],
    });
  });
  afterAll(async () => {
    await standIn?.stop();
  });
  const session = useHost(() => ({ endpoints: standIn.endpoints }));

  it('sends the program to the stand-in that the endpoints file names', async () => {
    const main = await session.open('main');
    const books = await invoke<Array<{ id: string; url: string }>>(main, 'book_download_action', {
      action: 'list',
      id: 'Tavrell Orvane library',
    });
    expect(books.map(({ id, url }) => ({ id, url }))).toEqual([
      { id: 'web', url: 'https://books.test/library/bibles/web.bible' },
    ]);
    expect(standIn.requests().map((request) => `${request.host}${request.path}`)).toContain(
      'books.test/library/catalogue.json',
    );
  });
});
