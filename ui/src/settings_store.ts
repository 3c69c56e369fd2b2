// The window's working copy of the settings and the saving of it.
//
// The working copy is what this window shows and changes; the base copy is
// the record as last loaded or saved, sent with every save so that the
// program takes only the keys this window changed. Saves are debounced by
// 180 ms (schedule) or run at once (saveNow, also on every pointer release)
// and never overlap: each waits in the save queue for the one before it.
// Before it is sent, every save publishes the shared reading session.

import { deepCopy } from './canonical';
import { failureText, type Program, type Settings } from './ipc';
import { appearanceDefaults, checkSettings } from './settings_rules';

export const saveDelayMs = 180;

// The record the frame holds until the program answers load_settings.
export function fallbackSettings(): Settings {
  return {
    appearance: { ...appearanceDefaults },
    theme: 'system',
    scale: 1,
    scale_manual: null,
    width: 1280,
    height: 850,
    maximized: false,
    layout: null,
    hidden: [],
    book_order: 'english',
    reader: null,
    hidden_books: [],
    extra_folders: [],
    named: [],
    shortcuts: {},
    preset: 'Classic',
    windows: {},
    downloads_folder: null,
  };
}

export interface SettingsStoreOptions {
  program: Program;
  main: boolean;
  // Writes what the window holds elsewhere (reading state, layout) into
  // the working copy just before a save.
  collect?: (working: Settings) => void;
  // Publishes the shared reading session; runs in the queue before each
  // save_settings.
  publish?: () => Promise<void>;
  status?: (text: string) => void;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
}

export interface SettingsStore {
  working: Settings;
  base: Settings;
  ready: boolean;
  suspended: boolean;
  load(): Promise<void>;
  // Changes the working copy through `change`, unless the result breaks
  // the settings' rules: then nothing changes and the sentence is answered.
  update(change: (copy: Settings) => void): string | null;
  // Saves 180 ms after the last call.
  schedule(): void;
  cancelTimer(): void;
  // Saves at once. Resolves when this save has ended, with null or the
  // failure's text (which is also on the status line); never rejects.
  saveNow(): Promise<string | null>;
  // Resolves when every save in the queue has ended.
  settled(): Promise<void>;
  // Takes a whole record as working and base copy (a settings import or
  // reset), after the queue has drained.
  replace(record: Settings): Promise<void>;
  dispose(): void;
}

export function createSettingsStore(options: SettingsStoreOptions): SettingsStore {
  const { program } = options;
  const status = options.status ?? (() => {});
  const setTimer = options.setTimer ?? ((run, ms) => setTimeout(run, ms));
  const clearTimer = options.clearTimer ?? ((timer) => clearTimeout(timer as ReturnType<typeof setTimeout>));
  let timer: unknown = null;
  let queue: Promise<unknown> = Promise.resolve();

  const store: SettingsStore = {
    working: fallbackSettings(),
    base: fallbackSettings(),
    ready: false,
    suspended: false,
    async load() {
      const loaded = await program.invoke('load_settings');
      store.working = loaded;
      store.base = deepCopy(loaded);
    },
    update(change) {
      const copy = deepCopy(store.working);
      change(copy);
      const refusal = checkSettings(copy);
      if (refusal !== null) return refusal;
      store.working = copy;
      return null;
    },
    schedule() {
      store.cancelTimer();
      timer = setTimer(() => {
        timer = null;
        void store.saveNow();
      }, saveDelayMs);
    },
    cancelTimer() {
      if (timer !== null) clearTimer(timer);
      timer = null;
    },
    saveNow() {
      store.cancelTimer();
      if (!store.ready || store.suspended) return queue.then(() => null);
      options.collect?.(store.working);
      const copy = deepCopy(store.working);
      status('Saving…');
      const run = queue.then(async (): Promise<string | null> => {
        try {
          await options.publish?.();
          await program.invoke('save_settings', { settings: copy, base: store.base });
          store.base = copy;
          status('Saved');
          return null;
        } catch (reason) {
          const text = failureText(reason);
          status(options.main ? `Could not save settings: ${text}` : `Could not share reading position: ${text}`);
          return text;
        }
      });
      queue = run;
      return run;
    },
    settled: () => queue.then(() => undefined),
    async replace(record) {
      store.cancelTimer();
      await queue;
      store.working = record;
      store.base = deepCopy(record);
    },
    dispose() {
      store.cancelTimer();
    },
  };
  return store;
}
