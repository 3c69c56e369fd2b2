import { describe, expect, it, vi } from 'vitest';

import { fakeProgram, type Settings } from './ipc';
import { createSession } from './session';
import { createSettingsStore, fallbackSettings, saveDelayMs } from './settings_store';

function loaded(): Settings {
  return { ...fallbackSettings(), theme: 'light', scale: 1.2, scale_manual: true };
}

describe('settings store', () => {
  it('loads a working copy and a separate base copy', async () => {
    const program = fakeProgram({ load_settings: () => loaded() });
    const store = createSettingsStore({ program, main: true });
    expect(store.working.theme).toBe('system');
    await store.load();
    expect(store.working.theme).toBe('light');
    store.working.theme = 'dark';
    expect(store.base.theme).toBe('light');
  });

  it('does not save before it is ready or while suspended', async () => {
    const program = fakeProgram({ load_settings: () => loaded(), save_settings: () => null });
    const store = createSettingsStore({ program, main: true });
    await store.load();
    expect(await store.saveNow()).toBeNull();
    store.ready = true;
    store.suspended = true;
    await store.saveNow();
    expect(program.argsOf('save_settings')).toEqual([]);
  });

  it('sends the copy with the base, then makes the copy the base', async () => {
    const program = fakeProgram({ load_settings: () => loaded(), save_settings: () => null });
    const statuses: string[] = [];
    const store = createSettingsStore({
      program,
      main: true,
      status: (text) => statuses.push(text),
      collect: (working) => void (working.reader = { key: 'k' }),
    });
    await store.load();
    store.ready = true;
    store.working.theme = 'dark';
    expect(await store.saveNow()).toBeNull();
    const [first] = program.argsOf('save_settings');
    expect(first.settings.theme).toBe('dark');
    expect(first.settings.reader).toEqual({ key: 'k' });
    expect(first.base?.theme).toBe('light');
    expect(store.base.theme).toBe('dark');
    expect(statuses).toEqual(['Saving…', 'Saved']);
  });

  it('runs saves one after another and debounces scheduled ones', async () => {
    vi.useFakeTimers();
    try {
      let inFlight = 0;
      let most = 0;
      const program = fakeProgram({
        save_settings: async () => {
          inFlight++;
          most = Math.max(most, inFlight);
          await new Promise((resolve) => setTimeout(resolve, 50));
          inFlight--;
          return null;
        },
      });
      const store = createSettingsStore({ program, main: true });
      store.ready = true;
      const saves = [store.saveNow(), store.saveNow(), store.saveNow()];
      await vi.runAllTimersAsync();
      await Promise.all(saves);
      expect(most).toBe(1);
      expect(program.argsOf('save_settings')).toHaveLength(3);

      store.schedule();
      vi.advanceTimersByTime(saveDelayMs - 10);
      store.schedule();
      vi.advanceTimersByTime(saveDelayMs - 10);
      expect(program.argsOf('save_settings')).toHaveLength(3);
      await vi.runAllTimersAsync();
      expect(program.argsOf('save_settings')).toHaveLength(4);
    } finally {
      vi.useRealTimers();
    }
  });

  it('reports a failed save with the window prefix, answers its text and keeps saving afterwards', async () => {
    let refuse = true;
    const program = fakeProgram({
      save_settings: () => {
        if (refuse) throw 'the settings file is unreadable and could not be set aside';
        return null;
      },
    });
    for (const [main, prefix] of [
      [true, 'Could not save settings: '],
      [false, 'Could not share reading position: '],
    ] as const) {
      refuse = true;
      const statuses: string[] = [];
      const store = createSettingsStore({ program, main, status: (text) => statuses.push(text) });
      store.ready = true;
      expect(await store.saveNow()).toBe('the settings file is unreadable and could not be set aside');
      expect(statuses.at(-1)).toBe(`${prefix}the settings file is unreadable and could not be set aside`);
      refuse = false;
      expect(await store.saveNow()).toBeNull();
    }
  });

  it('refuses a value the settings rules refuse, leaving the working copy as it was', () => {
    const store = createSettingsStore({ program: fakeProgram({}), main: true });
    expect(store.update((copy) => void (copy.shortcuts = { theme: 5 } as never))).toBe(
      'Some settings are invalid. Nothing was changed.',
    );
    expect(store.working.shortcuts).toEqual({});
    expect(store.update((copy) => void (copy.theme = 'dark'))).toBeNull();
    expect(store.working.theme).toBe('dark');
  });

  it('replaces both copies once the queue has drained', async () => {
    const store = createSettingsStore({ program: fakeProgram({ save_settings: () => null }), main: true });
    store.ready = true;
    const saving = store.saveNow();
    const replacing = store.replace({ ...fallbackSettings(), theme: 'dark' });
    await Promise.all([saving, replacing]);
    expect(store.working.theme).toBe('dark');
    expect(store.base.theme).toBe('dark');
  });
});

describe('shared session', () => {
  const session = (extra: object = {}) => ({
    reader: {
      key: 'k',
      tabs: ['k'],
      red: true,
      paleo: false,
      history: { places: [], index: -1 },
      comparisons: ['', ''],
      showVerses: false,
      copyFormat: { reference: 'after', numbers: true, bible: true },
      lastBible: '',
      versions: {},
      chapters: {},
    },
    book: 'JHN',
    chapter: 3,
    verse: 16,
    theme: 'light',
    scale: 1,
    scale_manual: false,
    shortcuts: {},
    ...extra,
  });

  it('publishes only a change in what other windows take', async () => {
    let value: Record<string, unknown> = session();
    const program = fakeProgram({ publish_session: () => null });
    const s = createSession({ program, current: () => value as never, adopt: () => {} });
    await s.publish();
    await s.publish();
    expect(program.argsOf('publish_session')).toHaveLength(1);
    value = session({
      reader: {
        ...(value.reader as object),
        lastBible: 'k',
        copyFormat: { reference: 'none', numbers: false, bible: false },
      },
    });
    await s.publish();
    expect(program.argsOf('publish_session')).toHaveLength(1);
    value = session({ theme: 'dark' });
    await s.publish();
    expect(program.argsOf('publish_session')).toHaveLength(2);
    expect(program.argsOf('publish_session')[1].value).toEqual(value);
  });

  it('adopts a session that differs, once, and never one it published itself', async () => {
    let stored: unknown = null;
    const program = fakeProgram({
      publish_session: ({ value }) => void (stored = value) as never,
      session_state: () => stored as never,
    });
    const adopted: unknown[] = [];
    const mine = createSession({ program, current: () => session() as never, adopt: (v) => adopted.push(v) });
    await mine.pull();
    await mine.publish();
    await mine.pull();
    expect(adopted).toEqual([]);
    // Another window's session, differing only in what is not taken.
    stored = session({ reader: { ...session().reader, lastBible: 'other' } });
    await mine.pull();
    expect(adopted).toEqual([]);
    stored = session({ verse: 17 });
    await mine.pull();
    await mine.pull();
    expect(adopted).toHaveLength(1);
  });

  it('skips a pull while publishing', async () => {
    let release!: () => void;
    const program = fakeProgram({
      publish_session: () => new Promise<null>((resolve) => (release = () => resolve(null))),
      session_state: () => session({ theme: 'dark' }) as never,
    });
    const adopted: unknown[] = [];
    const s = createSession({ program, current: () => session() as never, adopt: (v) => adopted.push(v) });
    const publishing = s.publish();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await s.pull();
    expect(program.argsOf('session_state')).toHaveLength(0);
    release();
    await publishing;
    expect(s.publishing).toBe(0);
  });

  it('compares the scale only when it was chosen by hand', async () => {
    let stored: unknown = session({ scale: 1 });
    const program = fakeProgram({ session_state: () => stored as never });
    const adopted: unknown[] = [];
    const s = createSession({ program, current: () => session() as never, adopt: (v) => adopted.push(v) });
    await s.pull();
    stored = session({ scale: 1.5 });
    await s.pull();
    expect(adopted).toHaveLength(1);
    stored = session({ scale: 1.5, scale_manual: true });
    await s.pull();
    expect(adopted).toHaveLength(2);
  });
});
