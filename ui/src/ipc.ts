// How the interface reaches the program. Every call goes through one back
// end, chosen once:
// - the WebKit bridge, when the page runs in a window of the desktop program
//   (the program injects window.__ORVANE_BRIDGE__ before the page's scripts);
// - a WebSocket to the page's own host at /ipc, when the page is served over
//   HTTP by a test host that runs the program's command dispatcher (such a
//   host serves index.html with its own security policy, whose connect-src
//   allows its WebSocket);
// - an in-page fake, for component tests (fakeBackend, set with setBackend).
// All three speak the bridge protocol of ./ipc/protocol.

import {
  BridgeClient,
  Channel,
  type EventHandler,
  type FromProgram,
  type ListenOptions,
  type ToProgram,
  type Unlisten,
} from './ipc/protocol';

import type {
  ArgsParameter,
  CommandName,
  Commands,
  EventName,
  Events,
  LibraryAction,
  LibraryActionName,
  LibraryActions,
  NotesAction,
  NotesActionName,
  NotesActions,
  Result,
} from './ipc/commands';

export { Channel, type EventHandler, type ListenOptions, type ProgramEvent, type Unlisten } from './ipc/protocol';
export type * from './ipc/commands';

export interface Backend {
  invoke<T = unknown>(cmd: string, args?: unknown): Promise<T>;
  listen<T = unknown>(event: string, handler: EventHandler<T>, options?: ListenOptions): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
  channel<T = unknown>(onmessage?: (message: T) => void): Channel<T>;
}

declare global {
  interface Window {
    __ORVANE_BRIDGE__?: Backend & { receive(message: FromProgram): void };
    // The page's connection when a test host serves it: browser tests'
    // scripts call the program through it, as tests of the desktop program
    // call through __ORVANE_BRIDGE__.
    __ORVANE_HOST__?: Backend;
  }
}

let current: Backend | null = null;

export function setBackend(backend: Backend | null): void {
  current = backend;
}

function backend(): Backend {
  if (!current) current = detectBackend();
  return current;
}

// The label of this page's window: "pane-" and the pane id of a detached
// pane window (its page address carries ?pane=id), else "main".
export function windowLabel(search: string = window.location.search): string {
  const pane = new URLSearchParams(search).get('pane');
  return pane ? `pane-${pane}` : 'main';
}

function detectBackend(): Backend {
  if (window.__ORVANE_BRIDGE__) return window.__ORVANE_BRIDGE__;
  const { protocol, host } = window.location;
  if (protocol === 'http:' || protocol === 'https:') {
    const scheme = protocol === 'https:' ? 'wss:' : 'ws:';
    const label = encodeURIComponent(windowLabel());
    const socket = websocketBackend(`${scheme}//${host}/ipc?window=${label}`);
    window.__ORVANE_HOST__ = socket;
    return socket;
  }
  throw new Error('No connection to the program is available');
}

// Connects to the program now instead of at the first call, so that a test
// host sees the page's connection as soon as the page has loaded. Throws
// when no back end is available.
export function connect(): void {
  backend();
}

// The program as the interface's code sees it: every command typed from
// the table in ./ipc/commands, every event from its event table. Logic
// modules take a Program, so that a test hands them fakeProgram instead.
export interface Program {
  invoke<K extends CommandName>(cmd: K, ...args: ArgsParameter<K>): Promise<Result<K>>;
  // Listens to a program event; resolves with the function that stops it.
  on<E extends EventName>(event: E, handler: (payload: Events[E]) => void, options?: ListenOptions): Promise<Unlisten>;
  channel<T = unknown>(onmessage?: (message: T) => void): Channel<T>;
}

// A Program over one back end (the page's own when none is given).
export function program(over?: Backend): Program {
  const pick = () => over ?? backend();
  return {
    invoke: <K extends CommandName>(cmd: K, ...args: ArgsParameter<K>) => pick().invoke<Result<K>>(cmd, args[0] ?? {}),
    on: <E extends EventName>(event: E, handler: (payload: Events[E]) => void, options: ListenOptions = {}) =>
      pick().listen<Events[E]>(event, (message) => handler(message.payload), options),
    channel: <T>(onmessage?: (message: T) => void) => pick().channel<T>(onmessage),
  };
}

// One action of notes_action, answered as that action answers.
export function notesAction<A extends NotesActionName>(
  over: Program,
  action: A,
  args: NotesActions[A]['args'],
): Promise<NotesActions[A]['result']> {
  return over.invoke('notes_action', { action, args } as NotesAction) as Promise<NotesActions[A]['result']>;
}

// One action of library_action, answered as that action answers.
export function libraryAction<A extends LibraryActionName>(
  over: Program,
  action: A,
  args: LibraryActions[A]['args'],
): Promise<LibraryActions[A]['result']> {
  return over.invoke('library_action', { action, args } as LibraryAction) as Promise<LibraryActions[A]['result']>;
}

// The text of a failed call: the program's sentence as it arrived, or the
// message of an error raised in the page.
export function failureText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

function clientBackend(client: BridgeClient): Backend {
  return {
    invoke: client.invoke.bind(client),
    listen: client.listen.bind(client),
    emit: client.emit.bind(client),
    channel: client.channel.bind(client),
  };
}

export const connectionLost = 'The connection to the program was lost';

// The bridge over a WebSocket. Messages sent before the socket opens wait
// for it; when it closes, every call still waiting fails with connectionLost.
export function websocketBackend(url: string, open: (url: string) => WebSocket = (u) => new WebSocket(u)): Backend {
  const socket = open(url);
  const waiting: string[] = [];
  let closed = false;
  const client = new BridgeClient({
    send(message: ToProgram) {
      if (closed) throw new Error(connectionLost);
      const text = JSON.stringify(message);
      if (socket.readyState === WebSocket.OPEN) socket.send(text);
      else waiting.push(text);
    },
  });
  socket.addEventListener('open', () => {
    for (const text of waiting.splice(0)) socket.send(text);
  });
  socket.addEventListener('message', (event: MessageEvent) => {
    if (typeof event.data !== 'string') return;
    let message: FromProgram;
    try {
      message = JSON.parse(event.data) as FromProgram;
    } catch {
      return;
    }
    client.receive(message);
  });
  socket.addEventListener('close', () => {
    closed = true;
    client.failAll(connectionLost);
  });
  return clientBackend(client);
}

// What a fake command receives besides its arguments.
export interface FakeCall {
  window: string;
  // The channel an argument names, to send messages on.
  channel(value: unknown): { send(message: unknown): void };
}

export type FakeHandler = (args: any, call: FakeCall) => unknown;

// Fake commands typed from the command table: each handler takes the
// command's arguments and answers its result (or a promise of it).
export type FakeCommands = {
  [K in CommandName]?: (args: Commands[K]['args'], call: FakeCall) => Result<K> | Promise<Result<K>>;
};

export interface FakeProgram extends Backend {
  // Every call made, in order.
  readonly calls: Array<{ cmd: string; args: unknown }>;
  // Sends an event from the program: to this window's label, or to all.
  send(event: string, payload?: unknown, target?: string | null): void;
}

// An in-page program for component tests. A command answers what its handler
// returns (or resolves to); a handler that throws a text, or whose promise
// rejects with one, fails the call with that sentence. Unknown commands fail
// with "Command {name} not found", as in the real program.
export function fakeBackend(handlers: Record<string, FakeHandler>, window = 'main'): FakeProgram {
  const calls: Array<{ cmd: string; args: unknown }> = [];
  let client: BridgeClient;
  const reply = (id: number, ok: boolean, value: unknown) =>
    queueMicrotask(() =>
      client.receive(ok ? { kind: 'reply', id, ok: true, value } : { kind: 'reply', id, ok: false, error: value }),
    );
  const call: FakeCall = {
    window,
    channel(value: unknown) {
      const id = typeof value === 'string' && value.startsWith('orvane-channel:') ? Number(value.slice(15)) : NaN;
      return {
        send(message: unknown) {
          if (Number.isInteger(id)) queueMicrotask(() => client.receive({ kind: 'channel', channel: id, message }));
        },
      };
    },
  };
  client = new BridgeClient({
    send(message: ToProgram) {
      if (message.kind !== 'invoke') {
        reply(message.id, true, null);
        return;
      }
      // Arguments arrive as the program would see them: as JSON.
      const args = message.bytes ?? JSON.parse(JSON.stringify(message.args ?? {}));
      calls.push({ cmd: message.cmd, args });
      const handler = handlers[message.cmd];
      if (!handler) {
        reply(message.id, false, `Command ${message.cmd} not found`);
        return;
      }
      Promise.resolve()
        .then(() => handler(args, call))
        .then(
          (value) => reply(message.id, true, value === undefined ? null : value),
          (reason) => reply(message.id, false, reason instanceof Error ? reason.message : reason),
        );
    },
  });
  return {
    ...clientBackend(client),
    calls,
    send(event: string, payload: unknown = null, target: string | null = null) {
      queueMicrotask(() => client.receive({ kind: 'event', event, target, payload }));
    },
  };
}

export interface FakeProgramOf extends Program {
  readonly calls: Array<{ cmd: string; args: unknown }>;
  // Calls of one command, their arguments in order.
  argsOf<K extends CommandName>(cmd: K): Array<Commands[K]['args']>;
  send<E extends EventName>(event: E, payload?: Events[E], target?: string | null): void;
  readonly backend: FakeProgram;
}

// The typed in-memory program for logic tests: fakeBackend behind Program.
export function fakeProgram(handlers: FakeCommands, window = 'main'): FakeProgramOf {
  const fake = fakeBackend(handlers as Record<string, FakeHandler>, window);
  return {
    ...program(fake),
    calls: fake.calls,
    argsOf: <K extends CommandName>(cmd: K) =>
      fake.calls.filter((call) => call.cmd === cmd).map((call) => call.args as Commands[K]['args']),
    send: (event, payload, target) => fake.send(event, payload ?? null, target ?? null),
    backend: fake,
  };
}
