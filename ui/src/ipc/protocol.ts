// The page's side of the bridge protocol, the same over every transport (the
// WebKit message handler, a WebSocket of a test host, the in-page fake).
//
// To the program:
//   {kind: "invoke", id, cmd, args} | {kind: "invoke", id, cmd, bytes: [0-255...]}
//   {kind: "listen", id, event, target} | {kind: "unlisten", id, event}
//   {kind: "emit", id, event, payload}
// From the program:
//   {kind: "reply", id, ok: true, value} | {kind: "reply", id, ok: false, error}
//   {kind: "event", event, target, payload}   target: a window label, null for all
//   {kind: "channel", channel, message}
// Every message to the program is answered exactly once by a reply.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export type ToProgram =
  | { kind: 'invoke'; id: number; cmd: string; args?: unknown; bytes?: number[] }
  | { kind: 'listen'; id: number; event: string; target: string | null }
  | { kind: 'unlisten'; id: number; event: string }
  | { kind: 'emit'; id: number; event: string; payload: unknown };

export type FromProgram =
  | { kind: 'reply'; id: number; ok: true; value: unknown }
  | { kind: 'reply'; id: number; ok: false; error: unknown }
  | { kind: 'event'; event: string; target: string | null; payload: unknown }
  | { kind: 'channel'; channel: number; message: unknown };

export interface Transport {
  send(message: ToProgram): void;
}

export interface ProgramEvent<T> {
  event: string;
  payload: T;
  // The window label the event was sent to; null when it was sent to all.
  target: string | null;
}

export type EventHandler<T> = (event: ProgramEvent<T>) => void;

export interface ListenOptions {
  // Listen only to events sent to this window label; without it, to events
  // sent to any window.
  target?: string;
}

export type Unlisten = () => Promise<void>;

// How a channel travels inside a command's arguments.
const channelPrefix = 'orvane-channel:';

// A channel the program sends progress messages on, in the order sent.
export class Channel<T = unknown> {
  onmessage: (message: T) => void;

  constructor(
    readonly id: number,
    onmessage?: (message: T) => void,
  ) {
    this.onmessage = onmessage ?? (() => {});
  }

  toJSON(): string {
    return channelPrefix + this.id;
  }
}

// The channels among a call's arguments, wherever they sit in its objects
// and arrays (each value is looked at once, so shared or circular parts end).
function channelsIn(args: unknown): Channel<any>[] {
  const found: Channel<any>[] = [];
  const seen = new Set<object>();
  const stack: unknown[] = [args];
  while (stack.length > 0) {
    const value = stack.pop();
    if (typeof value !== 'object' || value === null || seen.has(value)) continue;
    if (ArrayBuffer.isView(value)) continue; // numbers only
    seen.add(value);
    if (value instanceof Channel) found.push(value);
    else for (const member of Object.values(value)) stack.push(member);
  }
  return found;
}

type Pending = { resolve: (value: unknown) => void; reject: (reason: unknown) => void };
type Listener = { event: string; target: string | null; handler: EventHandler<unknown> };

export class BridgeClient {
  private nextId = 1;
  private nextChannel = 1;
  private nextListener = 1;
  private readonly pending = new Map<number, Pending>();
  // Channels are held weakly here: once the caller drops a channel and no
  // waiting call carries it, its later messages have no one to reach, and
  // the entry goes with it.
  private readonly channels = new Map<number, WeakRef<Channel<any>>>();
  private readonly forget = new FinalizationRegistry<number>((id) => this.channels.delete(id));
  // The channels that each waiting call carries in its arguments, held
  // until the call is answered. A caller commonly keeps no reference of its
  // own while it awaits the answer, and the engine may then collect the
  // channel and drop the progress the program is still sending on it.
  private readonly carried = new Map<number, Channel<any>[]>();
  private readonly listeners = new Map<number, Listener>();

  constructor(private readonly transport: Transport) {}

  // Calls a command; resolves with its JSON answer, or rejects with the
  // program's sentence unchanged.
  invoke<T = unknown>(cmd: string, args: unknown = {}): Promise<T> {
    const id = this.nextId++;
    const message: Extract<ToProgram, { kind: 'invoke' }> = { kind: 'invoke', id, cmd };
    if (args instanceof ArrayBuffer) {
      message.bytes = Array.from(new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      message.bytes = Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      message.args = args;
      const channels = channelsIn(args);
      if (channels.length > 0) this.carried.set(id, channels);
    }
    return this.request(id, message) as Promise<T>;
  }

  channel<T = unknown>(onmessage?: (message: T) => void): Channel<T> {
    const channel = new Channel<T>(this.nextChannel++, onmessage);
    this.channels.set(channel.id, new WeakRef(channel));
    this.forget.register(channel, channel.id);
    return channel;
  }

  // Registers `handler` at once (so no event sent after this call is
  // missed), then asks the program; resolves with the function that stops
  // listening, or rejects with the program's sentence.
  async listen<T = unknown>(event: string, handler: EventHandler<T>, options: ListenOptions = {}): Promise<Unlisten> {
    const listener = this.nextListener++;
    this.listeners.set(listener, {
      event,
      target: options.target ?? null,
      handler: handler as EventHandler<unknown>,
    });
    const id = this.nextId++;
    try {
      await this.request(id, { kind: 'listen', id, event, target: options.target ?? null });
    } catch (reason) {
      this.listeners.delete(listener);
      throw reason;
    }
    return async () => {
      if (!this.listeners.delete(listener)) return;
      const id = this.nextId++;
      await this.request(id, { kind: 'unlisten', id, event });
    };
  }

  emit(event: string, payload: unknown = null): Promise<void> {
    const id = this.nextId++;
    return this.request(id, { kind: 'emit', id, event, payload }) as Promise<void>;
  }

  // Handles one message from the program.
  receive(message: FromProgram): void {
    switch (message.kind) {
      case 'reply': {
        const pending = this.pending.get(message.id);
        if (!pending) return;
        this.pending.delete(message.id);
        this.carried.delete(message.id);
        if (message.ok) pending.resolve(message.value);
        else pending.reject(message.error);
        return;
      }
      case 'event':
        for (const listener of [...this.listeners.values()]) {
          if (listener.event !== message.event) continue;
          const reaches = listener.target === null || message.target === null || message.target === listener.target;
          if (!reaches) continue;
          try {
            listener.handler({ event: message.event, payload: message.payload, target: message.target });
          } catch (error) {
            console.error(error);
          }
        }
        return;
      case 'channel': {
        const channel = this.channels.get(message.channel)?.deref();
        if (!channel) return;
        try {
          channel.onmessage(message.message);
        } catch (error) {
          console.error(error);
        }
        return;
      }
    }
  }

  // Fails every call still waiting with `sentence` (the transport is gone).
  failAll(sentence: string): void {
    const waiting = [...this.pending.values()];
    this.pending.clear();
    this.carried.clear();
    for (const pending of waiting) pending.reject(sentence);
  }

  private request(id: number, message: ToProgram): Promise<unknown> {
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      try {
        this.transport.send(message);
      } catch (error) {
        this.pending.delete(id);
        this.carried.delete(id);
        reject(error instanceof Error ? error.message : String(error));
      }
    });
  }
}
