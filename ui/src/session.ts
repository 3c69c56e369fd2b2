// The reading session shared between the main window and the pane windows
// through the program: each window publishes its session before every
// settings save and pulls the others' on every 500 ms tick.
//
// Sessions are compared by the canonical text of the fields a window takes
// when it adopts one. The full session is still published, but a change
// only in fields that no other window takes (copy format, last Bible, the
// Bibles and chapters remembered per book) is no news: comparing the whole
// session would make two windows republish to each other on every tick,
// each adopting the other's and then publishing its own differing copy.

import { canonicalText } from './canonical';
import type { Json, Program } from './ipc';
import type { Place, StoredReader } from './reading_state';

export interface SessionValue {
  reader: StoredReader;
  book: string;
  chapter: number;
  verse: number | null;
  theme: string;
  scale: number;
  scale_manual: boolean;
  shortcuts: Json;
}

// What a window takes from a published session.
export interface Adopted {
  theme: unknown;
  scale_manual: unknown;
  // Present only when the session's scale was chosen by hand.
  scale?: unknown;
  shortcuts: Json;
  reader: {
    key: unknown;
    tabs: unknown;
    red: unknown;
    paleo: unknown;
    history: unknown;
    comparisons: unknown;
    showVerses: unknown;
  };
  book: unknown;
  chapter: unknown;
  verse: unknown;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function adoptedPart(session: unknown): Adopted {
  const value = isObject(session) ? session : {};
  const reader = isObject(value.reader) ? value.reader : {};
  const adopted: Adopted = {
    theme: value.theme ?? null,
    scale_manual: value.scale_manual ?? null,
    shortcuts: isObject(value.shortcuts) ? (value.shortcuts as Json) : {},
    reader: {
      key: reader.key ?? null,
      tabs: reader.tabs ?? null,
      red: reader.red ?? null,
      paleo: reader.paleo ?? null,
      history: reader.history ?? null,
      comparisons: Array.isArray(reader.comparisons) ? reader.comparisons : ['', ''],
      showVerses: reader.showVerses ?? null,
    },
    book: value.book ?? null,
    chapter: value.chapter ?? null,
    verse: value.verse ?? null,
  };
  if (value.scale_manual === true) adopted.scale = value.scale ?? null;
  return adopted;
}

export function sessionText(session: unknown): string {
  return canonicalText(adoptedPart(session));
}

export interface SessionOptions {
  program: Program;
  // The session of this window now.
  current: () => SessionValue;
  // Takes a session published by another window.
  adopt: (session: Record<string, unknown>) => void;
}

export interface Session {
  // The canonical text last published or adopted.
  readonly published: string | null;
  readonly publishing: number;
  publish(): Promise<void>;
  pull(): Promise<void>;
}

export function createSession(options: SessionOptions): Session {
  const { program } = options;
  let published: string | null = null;
  let publishing = 0;
  return {
    get published() {
      return published;
    },
    get publishing() {
      return publishing;
    },
    async publish() {
      const value = options.current();
      const text = sessionText(value);
      if (text === published) return;
      publishing += 1;
      try {
        await program.invoke('publish_session', { value: value as unknown as Json });
        published = text;
      } finally {
        publishing -= 1;
      }
    },
    async pull() {
      if (publishing > 0) return;
      const value = await program.invoke('session_state');
      // A window never adopts a session older than one it is publishing.
      if (publishing > 0 || value === null || !isObject(value)) return;
      const text = sessionText(value);
      if (text === published) return;
      published = text;
      options.adopt(value);
    },
  };
}

export type { Place };
