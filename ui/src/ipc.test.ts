import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';

import { afterEach, describe, expect, it, vi } from 'vitest';

import { connectionLost, fakeBackend, websocketBackend, windowLabel } from './ipc';
import { BridgeClient, type FromProgram, type ToProgram } from './ipc/protocol';

// A transport that records what the page sends and lets the test answer.
function recorder() {
  const sent: ToProgram[] = [];
  const client = new BridgeClient({ send: (message) => void sent.push(message) });
  return { sent, client, answer: (message: FromProgram) => client.receive(message) };
}

// A full collection of everything unreachable, after the current job has
// ended (until then the engine keeps alive what a WeakRef was made of).
setFlagsFromString('--expose-gc');
const gc = runInNewContext('gc') as () => void;
async function collectGarbage(): Promise<void> {
  await new Promise((done) => setTimeout(done, 0));
  gc();
}

describe('BridgeClient', () => {
  it('resolves with the value and rejects with the sentence unchanged', async () => {
    const { sent, client, answer } = recorder();
    const good = client.invoke('read_chapter', { key: 'k', chapter: 3 });
    const bad = client.invoke('read_chapter', {});
    expect(sent).toEqual([
      { kind: 'invoke', id: 1, cmd: 'read_chapter', args: { key: 'k', chapter: 3 } },
      { kind: 'invoke', id: 2, cmd: 'read_chapter', args: {} },
    ]);
    const sentence = 'invalid args `key` for command `read_chapter`: command read_chapter missing required key key';
    answer({ kind: 'reply', id: 2, ok: false, error: sentence });
    answer({ kind: 'reply', id: 1, ok: true, value: [{ verse: 1 }] });
    await expect(good).resolves.toEqual([{ verse: 1 }]);
    await expect(bad).rejects.toBe(sentence);
  });

  it('answers each call once and ignores replies to no call', async () => {
    const { client, answer } = recorder();
    const call = client.invoke('x');
    answer({ kind: 'reply', id: 1, ok: true, value: 1 });
    answer({ kind: 'reply', id: 1, ok: true, value: 2 });
    answer({ kind: 'reply', id: 99, ok: true, value: 3 });
    await expect(call).resolves.toBe(1);
  });

  it('sends a binary buffer as raw bytes', () => {
    const { sent, client } = recorder();
    void client.invoke('x', new Uint8Array([1, 2, 255]));
    expect(sent[0]).toEqual({ kind: 'invoke', id: 1, cmd: 'x', bytes: [1, 2, 255] });
  });

  it('passes a channel as its name and delivers its messages in order before the reply', async () => {
    const { sent, client, answer } = recorder();
    const seen: unknown[] = [];
    const progress = client.channel<number>((count) => seen.push(count));
    const search = client.invoke('search_module', { key: 'k', progress }).then((value) => seen.push(value));
    expect(JSON.parse(JSON.stringify(sent[0]))).toEqual({
      kind: 'invoke',
      id: 1,
      cmd: 'search_module',
      args: { key: 'k', progress: `orvane-channel:${progress.id}` },
    });
    answer({ kind: 'channel', channel: progress.id, message: 1 });
    answer({ kind: 'channel', channel: progress.id, message: 2 });
    answer({ kind: 'reply', id: 1, ok: true, value: 'done' });
    await search;
    expect(seen).toEqual([1, 2, 'done']);
  });

  it('keeps a channel that a waiting call carries, and only until the call is answered', async () => {
    // The transport keeps only the text sent, as the real ones do.
    const sent: string[] = [];
    const client = new BridgeClient({ send: (message) => void sent.push(JSON.stringify(message)) });
    const seen: unknown[] = [];
    let gone: WeakRef<object> | undefined;
    const call = (nested: boolean) => {
      // The caller keeps no reference of its own to the channel.
      const progress = client.channel((message) => seen.push(message));
      gone = new WeakRef(progress);
      const args = nested ? { jobs: [{ key: 'k', progress }] } : { key: 'k', progress };
      const answer = client.invoke('search_module', args);
      return { id: (JSON.parse(sent.at(-1)!) as { id: number }).id, channel: progress.id, answer };
    };
    for (const nested of [false, true]) {
      seen.length = 0;
      const { id, channel, answer } = call(nested);
      await collectGarbage();
      client.receive({ kind: 'channel', channel, message: 'Indexing' });
      client.receive({ kind: 'channel', channel, message: 'Searching' });
      client.receive({ kind: 'reply', id, ok: true, value: 'done' });
      seen.push(await answer);
      expect(seen).toEqual(['Indexing', 'Searching', 'done']);
      await collectGarbage();
      expect(gone?.deref()).toBeUndefined();
    }

    // A call that fails without an answer lets its channel go too.
    const failing = call(false).answer.catch(() => 'failed');
    client.failAll('gone');
    await expect(failing).resolves.toBe('failed');
    await collectGarbage();
    expect(gone?.deref()).toBeUndefined();
    expect(sent).toHaveLength(3);
  });

  it('delivers an event to listeners by target', async () => {
    const { sent, client, answer } = recorder();
    const heard: string[] = [];
    const own = client.listen('notes-close', () => heard.push('own'), { target: 'pane-notes' });
    const any = client.listen('notes-close', () => heard.push('any'));
    expect(sent).toEqual([
      { kind: 'listen', id: 1, event: 'notes-close', target: 'pane-notes' },
      { kind: 'listen', id: 2, event: 'notes-close', target: null },
    ]);
    answer({ kind: 'reply', id: 1, ok: true, value: null });
    answer({ kind: 'reply', id: 2, ok: true, value: null });
    const stopOwn = await own;
    await any;

    answer({ kind: 'event', event: 'notes-close', target: 'pane-notes', payload: null });
    answer({ kind: 'event', event: 'notes-close', target: 'main', payload: null });
    answer({ kind: 'event', event: 'notes-close', target: null, payload: null });
    answer({ kind: 'event', event: 'notes-changed', target: null, payload: null });
    expect(heard).toEqual(['own', 'any', 'any', 'own', 'any']);

    const stopped = stopOwn();
    expect(sent[2]).toEqual({ kind: 'unlisten', id: 3, event: 'notes-close' });
    answer({ kind: 'reply', id: 3, ok: true, value: null });
    await stopped;
    answer({ kind: 'event', event: 'notes-close', target: 'pane-notes', payload: null });
    expect(heard).toEqual(['own', 'any', 'any', 'own', 'any', 'any']);
  });

  it('drops a listener whose registration the program refuses', async () => {
    const { client, answer } = recorder();
    const heard: unknown[] = [];
    const listening = client.listen('books-changed', (event) => heard.push(event.payload));
    answer({ kind: 'reply', id: 1, ok: false, error: 'Command listen not allowed in window x' });
    await expect(listening).rejects.toBe('Command listen not allowed in window x');
    answer({ kind: 'event', event: 'books-changed', target: null, payload: 1 });
    expect(heard).toEqual([]);
  });

  it('fails a call whose transport refuses to send', async () => {
    const client = new BridgeClient({
      send: () => {
        throw new Error('gone');
      },
    });
    await expect(client.invoke('x')).rejects.toBe('gone');
  });
});

describe('windowLabel', () => {
  it.each([
    ['', 'main'],
    ['?pane=notes', 'pane-notes'],
    ['?other=1&pane=bible', 'pane-bible'],
    ['?pane=', 'main'],
  ])('%s gives %s', (search, label) => expect(windowLabel(search)).toBe(label));
});

describe('fakeBackend', () => {
  it('answers, fails with the thrown sentence and reports unknown commands', async () => {
    const fake = fakeBackend({
      echo: (args) => args,
      refuse: () => {
        throw 'Unknown pane';
      },
    });
    await expect(fake.invoke('echo', { a: 1 })).resolves.toEqual({ a: 1 });
    await expect(fake.invoke('refuse')).rejects.toBe('Unknown pane');
    await expect(fake.invoke('Echo')).rejects.toBe('Command Echo not found');
    expect(fake.calls.map((call) => call.cmd)).toEqual(['echo', 'refuse', 'Echo']);
  });

  it('sends channel messages and events', async () => {
    const fake = fakeBackend({
      search: (args, call) => {
        call.channel(args.progress).send({ stage: 'index' });
        return 'done';
      },
    });
    const seen: unknown[] = [];
    await fake.listen('notes-changed', () => seen.push('event'));
    const progress = fake.channel((message) => seen.push(message));
    seen.push(await fake.invoke('search', { progress }));
    fake.send('notes-changed');
    await Promise.resolve();
    expect(seen).toEqual([{ stage: 'index' }, 'done', 'event']);
  });
});

describe('websocketBackend', () => {
  class FakeSocket extends EventTarget {
    static OPEN = 1;
    readyState = 0;
    sent: string[] = [];
    send(text: string) {
      this.sent.push(text);
    }
    open() {
      this.readyState = 1;
      this.dispatchEvent(new Event('open'));
    }
    deliver(message: FromProgram) {
      this.dispatchEvent(new MessageEvent('message', { data: JSON.stringify(message) }));
    }
    close() {
      this.readyState = 3;
      this.dispatchEvent(new Event('close'));
    }
  }

  afterEach(() => vi.unstubAllGlobals());

  it('holds messages until the socket opens and fails waiting calls when it closes', async () => {
    vi.stubGlobal('WebSocket', FakeSocket);
    let socket!: FakeSocket;
    const backend = websocketBackend('ws://127.0.0.1:1/ipc?window=main', () => {
      socket = new FakeSocket();
      return socket as unknown as WebSocket;
    });
    const first = backend.invoke('load_settings');
    expect(socket.sent).toEqual([]);
    socket.open();
    expect(socket.sent.map((text) => JSON.parse(text))).toEqual([
      { kind: 'invoke', id: 1, cmd: 'load_settings', args: {} },
    ]);
    socket.deliver({ kind: 'reply', id: 1, ok: true, value: { theme: 'dark' } });
    await expect(first).resolves.toEqual({ theme: 'dark' });

    const second = backend.invoke('module_catalog');
    socket.close();
    await expect(second).rejects.toBe(connectionLost);
    await expect(backend.invoke('x')).rejects.toBe(connectionLost);
  });
});
