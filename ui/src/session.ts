// The reading session shared between the main window and the pane windows
// through the program: each window publishes its session before every
// settings save and pulls the others' on every 500 ms tick, and adopts
// what it pulls (adoptSession).
//
// Sessions are compared by the canonical text of the fields a window takes
// when it adopts one. The full session is still published, but a change
// only in fields that no other window takes (copy format, last Bible, the
// Bibles and chapters remembered per book) is no news: comparing the whole
// session would make two windows republish to each other on every tick,
// each adopting the other's and then publishing its own differing copy.

import { canonicalText } from './canonical';
import type { Json, Program, Settings } from './ipc';
import { restoredComparisons, restoredHistory, type Place, type Reading, type StoredReader } from './reading_state';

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

function adoptedPart(session: unknown): Adopted {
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

function sessionText(session: unknown): string {
  return canonicalText(adoptedPart(session));
}

// The window that adopts a session, as adopting changes it.
export interface Intake {
  reading: Reading;
  // Sets one settings key unless the settings' rules refuse the value;
  // answers whether it changed.
  setKey<K extends keyof Settings>(key: K, value: Settings[K]): boolean;
  applyAppearance(): void;
}

// Takes a session another window published: what it shows and reads,
// never a save of its own (the publishing window saved these already).
export function adoptSession(value: Record<string, unknown>, into: Intake): void {
  const { reading, setKey } = into;
  if (typeof value.theme === 'string') setKey('theme', value.theme);
  if (value.scale_manual === true && typeof value.scale === 'number') setKey('scale', value.scale);
  if (typeof value.scale_manual === 'boolean') setKey('scale_manual', value.scale_manual);
  setKey('shortcuts', isObject(value.shortcuts) ? (value.shortcuts as never) : {});
  into.applyAppearance();
  const reader = isObject(value.reader) ? value.reader : {};
  const s = reading.state;
  const location = reading.location;
  let moved = false;
  const take = <T>(current: T, next: T, set: (v: T) => void) => {
    if (JSON.stringify(current) !== JSON.stringify(next)) {
      set(next);
      moved = true;
    }
  };
  if (typeof reader.key === 'string') take(s.key, reader.key, (v) => (s.key = v));
  if (Array.isArray(reader.tabs))
    take(
      s.tabs,
      reader.tabs.filter((t): t is string => typeof t === 'string'),
      (v) => (s.tabs = v),
    );
  take(s.red, reader.red !== false, (v) => (s.red = v));
  take(s.paleo, reader.paleo === true, (v) => (s.paleo = v));
  if ('history' in reader) take(s.history, restoredHistory(reader.history), (v) => (s.history = v));
  take(s.comparisons, restoredComparisons(reader.comparisons), (v) => (s.comparisons = v));
  if (typeof value.book === 'string') take(location.book, value.book, (v) => (location.book = v));
  if (Number.isInteger(value.chapter) && (value.chapter as number) > 0)
    take(location.chapter, value.chapter as number, (v) => (location.chapter = v));
  const verse = Number.isInteger(value.verse) ? (value.verse as number) : null;
  take(location.verse, verse, (v) => (location.verse = v));
  take(location.showVerses, reader.showVerses === true, (v) => (location.showVerses = v));
  if (moved) {
    location.available = reading.module(s.key)?.books ?? location.available;
    reading.changed();
  }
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
      const asked = sessionText(options.current());
      const value = await program.invoke('session_state');
      // A window never adopts a session older than one it is publishing.
      if (publishing > 0 || value === null || !isObject(value)) return;
      const text = sessionText(value);
      if (text === published) return;
      // Nor one asked for before a change made here since (a text size
      // key pressed while the answer was on its way): that change is newer
      // and is published with the next save; a later pull asks again.
      if (sessionText(options.current()) !== asked) return;
      published = text;
      options.adopt(value);
    },
  };
}

export type { Place };
