import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import { createFrame, wraps, type Frame, type FrameOptions } from './frame';
import { fakeProgram, type FakeCommands, type FakeHandler, type Json, type Settings } from './ipc';
import { fallbackSettings } from './settings_store';

beforeAll(() => {
  (globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
});

const frames: Frame[] = [];
afterEach(() => {
  for (const frame of frames.splice(0)) frame.dispose();
  document.body.innerHTML = '';
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const kjv = {
  key: '/m/bibles/crosswire-kjv.bible',
  metadata: {
    id: 'crosswire-kjv',
    kind: 'bible',
    title: 'King James Version',
    short_name: 'KJV',
    language: 'en',
    direction: 'ltr',
    versification: 'kjv',
  },
  books: [{ code: 'JHN', name: 'John', chapters: 21 }],
};

// One program shared by the windows of a test: its settings, its session
// and its returned panes, as the real one keeps them.
function programState(initial: Partial<Settings> = {}) {
  const state = {
    settings: { ...fallbackSettings(), ...initial } as Settings,
    session: null as Json,
    returned: [] as string[],
    pending: new Set<string>(),
    screen: 1920,
    // Commands answered only once their promise here settles.
    held: {} as Record<string, Promise<void>>,
    refuseSave: null as string | null,
    refuseClosed: null as string | null,
    refuseCatalog: null as string | null,
    closed: [] as string[],
    opened: [] as string[],
  };
  const commands = (window: string): FakeCommands => ({
    load_settings: () => JSON.parse(JSON.stringify(state.settings)),
    save_settings: ({ settings, base }) => {
      if (state.refuseSave) throw state.refuseSave;
      for (const [key, value] of Object.entries(settings)) {
        if (['width', 'height', 'windows', 'maximized', 'hidden_books'].includes(key)) continue;
        if (base && JSON.stringify((base as Record<string, unknown>)[key]) === JSON.stringify(value)) continue;
        (state.settings as Record<string, unknown>)[key] = value;
      }
      return null;
    },
    screen_width: () => state.screen,
    notes_action: () => [],
    notes_close_pending: () => state.pending.has(window),
    notes_closed: () => {
      if (state.refuseClosed) throw state.refuseClosed;
      state.closed.push(window);
      state.pending.delete(window);
      return null;
    },
    module_catalog: () => {
      if (state.refuseCatalog) throw state.refuseCatalog;
      return { built_in: [], modules: [kjv], refused: [] };
    },
    publish_session: ({ value }) => {
      state.session = value;
      return null;
    },
    session_state: () => state.session,
    returned_panes: () => state.returned.splice(0),
    return_panes: () => [],
    open_pane: ({ pane }) => {
      state.opened.push(pane);
      return null;
    },
    startup_elapsed: () => 420,
  });
  const handlers = (window: string) => holding(state.held, commands(window));
  return { state, handlers };
}

// The handlers, each answering only once the promise held for its command
// (if any, when it is called) has settled.
function holding(held: Record<string, Promise<void>>, handlers: FakeCommands): FakeCommands {
  const wrapped: Record<string, FakeHandler> = {};
  for (const [name, handler] of Object.entries(handlers) as Array<[string, FakeHandler]>) {
    wrapped[name] = (args, call) => {
      const wait = held[name];
      return wait ? wait.then(() => handler(args, call)) : handler(args, call);
    };
  }
  return wrapped as FakeCommands;
}

// A promise held open until `release` is called.
function gate() {
  let release = () => {};
  const promise = new Promise<void>((resolve) => (release = resolve));
  return { promise, release };
}

async function openWindow(shared: ReturnType<typeof programState>, search = '', extra: Partial<FrameOptions> = {}) {
  const window = search ? `pane-${new URLSearchParams(search).get('pane')}` : 'main';
  const program = fakeProgram(shared.handlers(window), window);
  const root = document.createElement('div');
  const element = document.createElement('div');
  document.body.append(root, element);
  const frame = createFrame({ program, search, root, autoResize: false, systemDark: () => false, ...extra });
  frames.push(frame);
  await frame.start(element);
  await settle();
  return { frame, program, root };
}

function key(key: string, mods: KeyboardEventInit = {}) {
  document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods }));
}

describe('start-up', () => {
  it('runs in order and marks the page ready', async () => {
    const shared = programState({ windows: { notes: { open: true }, search: { open: false } } });
    const { frame, program, root } = await openWindow(shared);
    expect(program.calls.map((c) => c.cmd).slice(0, 5)).toEqual([
      'notes_action',
      'notes_close_pending',
      'load_settings',
      'screen_width',
      'module_catalog',
    ]);
    expect(program.calls.map((c) => c.cmd)).toContain('open_pane');
    expect(shared.state.opened).toEqual(['notes']);
    expect(root.dataset.ready).toBe('true');
    expect(root.dataset.theme).toBe('light');
    expect(root.style.fontSize).toBe('16px');
    expect(frame.view.ready).toBe(true);
    expect(frame.reading.state.key).toBe(kjv.key);
    expect(frame.workspace!.panes().sort()).toEqual(['bible', 'commentary', 'dictionary', 'navigator', 'notes']);
  });

  it('reports a pane window that cannot be reopened and still follows its workspace', async () => {
    const shared = programState({ windows: { Notes: { open: true }, search: { open: true } } });
    const handlers = shared.handlers('main');
    handlers.open_pane = ({ pane }) => {
      if (pane === 'Notes') throw 'Unknown pane';
      shared.state.opened.push(pane);
      return null;
    };
    const program = fakeProgram(handlers);
    const root = document.createElement('div');
    const element = document.createElement('div');
    document.body.append(root, element);
    const frame = createFrame({ program, search: '', root, autoResize: false, systemDark: () => false });
    frames.push(frame);
    await frame.start(element);
    expect(shared.state.opened).toEqual(['search']);
    expect(frame.view.status).toBe('Could not open workspace: Unknown pane');
    expect(root.dataset.ready).toBe('true');
  });

  it.each([
    [{ scale: 1 }, 3200, 1.5, false],
    [{ scale: 1 }, 1920, 1, false],
    [{ scale: 1.2 }, 3200, 1.2, true],
    [{ scale: 1.5, scale_manual: false }, 1920, 1, false],
  ] as const)('settles the scale from %j on a screen %d wide', async (stored, screen, scale, manual) => {
    const shared = programState(stored);
    shared.state.screen = screen;
    const { frame, root } = await openWindow(shared);
    expect(frame.settings.working.scale).toBe(scale);
    expect(frame.settings.working.scale_manual).toBe(manual);
    expect(root.style.fontSize).toBe(`${16 * scale}px`);
  });

  it('a detached window holds its one pane, pulls the session once and ignores layout keys', async () => {
    const shared = programState();
    shared.state.session = {
      reader: { key: kjv.key, tabs: [kjv.key], history: { places: [], index: -1 } },
      book: 'JHN',
      chapter: 3,
      verse: 16,
      theme: 'dark',
      scale: 1,
      scale_manual: false,
      shortcuts: {},
    };
    const { frame, program, root } = await openWindow(shared, '?pane=bible');
    expect(frame.label).toBe('pane-bible');
    expect(frame.workspace!.panes()).toEqual(['bible']);
    expect(program.argsOf('session_state')).toHaveLength(1);
    expect(frame.reading.location).toMatchObject({ book: 'JHN', chapter: 3, verse: 16 });
    expect(root.dataset.theme).toBe('dark');
    key('1', { altKey: true, code: 'Digit1' });
    await settle();
    expect(frame.workspace!.panes()).toEqual(['bible']);
    expect(program.argsOf('open_pane')).toEqual([]);
  });
});

describe('text size keys', () => {
  it('three presses of Control and "+" give 1.3, chosen by hand, saved', async () => {
    const shared = programState();
    const { root } = await openWindow(shared);
    for (let i = 0; i < 3; i++) key('+', { ctrlKey: true, shiftKey: true });
    await settle();
    await settle();
    expect(root.style.fontSize).toBe(`${16 * 1.3}px`);
    expect(shared.state.settings.scale).toBe(1.3);
    expect(shared.state.settings.scale_manual).toBe(true);
    key('0', { ctrlKey: true });
    await settle();
    expect(shared.state.settings.scale).toBe(1);
  });

  it('a press while the tick asks the screen width is kept: the width answered after it does not undo it', async () => {
    const shared = programState();
    const { frame, root, program } = await openWindow(shared);
    const width = gate();
    shared.state.held.screen_width = width.promise;
    const asked = program.argsOf('screen_width').length;
    const ticking = frame.tick();
    await settle();
    expect(program.argsOf('screen_width')).toHaveLength(asked + 1);
    key('+', { ctrlKey: true, shiftKey: true });
    width.release();
    await ticking;
    await frame.settings.settled();
    expect(root.style.fontSize).toBe(`${16 * 1.1}px`);
    expect(frame.settings.working).toMatchObject({ scale: 1.1, scale_manual: true });
    expect(shared.state.settings).toMatchObject({ scale: 1.1, scale_manual: true });
  });

  it('act only once the frame is ready and not in text fields', async () => {
    const shared = programState();
    await openWindow(shared);
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();
    key('+', { ctrlKey: true });
    await settle();
    expect(shared.state.settings.scale).toBe(1);
  });
});

describe('closing', () => {
  it('answers a close that came before the page listened', async () => {
    const shared = programState();
    shared.state.pending.add('main');
    await openWindow(shared);
    await settle();
    expect(shared.state.closed).toEqual(['main']);
  });

  it('saves, then answers; a failed save is reported and does not hold the close back', async () => {
    const shared = programState();
    const { frame, program } = await openWindow(shared);
    shared.state.refuseSave = 'the settings file is unreadable and could not be set aside';
    program.send('notes-close', null, 'main');
    await settle();
    await settle();
    expect(shared.state.closed).toEqual(['main']);
    expect(frame.view.status).toBe(
      'Could not save settings: the settings file is unreadable and could not be set aside',
    );
  });

  it('answers every request, the second once the running close ends', async () => {
    const shared = programState();
    const { program } = await openWindow(shared);
    program.send('notes-close', null, 'main');
    program.send('notes-close', null, 'main');
    for (let i = 0; i < 6; i++) await settle();
    expect(shared.state.closed).toEqual(['main', 'main']);
  });

  it('a failed answer pauses the close until the next request', async () => {
    const shared = programState();
    const { frame, program } = await openWindow(shared);
    shared.state.refuseClosed = 'poisoned lock: another task failed inside';
    program.send('notes-close', null, 'main');
    for (let i = 0; i < 3; i++) await settle();
    expect(frame.view.status).toBe('Closing paused: poisoned lock: another task failed inside');
    shared.state.refuseClosed = null;
    program.send('notes-close', null, 'main');
    for (let i = 0; i < 3; i++) await settle();
    expect(shared.state.closed).toEqual(['main']);
  });

  it('ignores a close request sent to another window', async () => {
    const shared = programState();
    const { program } = await openWindow(shared);
    program.send('notes-close', null, 'pane-notes');
    for (let i = 0; i < 3; i++) await settle();
    expect(shared.state.closed).toEqual([]);
  });
});

describe('the tick and the shared session', () => {
  it('a theme change in one window shows in the other at its next tick, with no save there', async () => {
    const shared = programState();
    const main = await openWindow(shared);
    const pane = await openWindow(shared, '?pane=notes');
    await main.frame.toggleTheme();
    expect(main.root.dataset.theme).toBe('dark');
    const savesBefore = pane.program.argsOf('save_settings').length;
    await pane.frame.tick();
    expect(pane.root.dataset.theme).toBe('dark');
    // Nothing new to publish on either side afterwards.
    const published = main.program.argsOf('publish_session').length + pane.program.argsOf('publish_session').length;
    await main.frame.tick();
    await pane.frame.tick();
    await pane.frame.settings.saveNow();
    await main.frame.settings.saveNow();
    expect(main.program.argsOf('publish_session').length + pane.program.argsOf('publish_session').length).toBe(
      published,
    );
    expect(pane.program.argsOf('save_settings').length).toBe(savesBefore + 1);
  });

  it('a session asked for before a press and answered after it does not undo the press', async () => {
    const shared = programState();
    const { frame, root, program } = await openWindow(shared);
    // A save on its way keeps the press's save waiting in the queue.
    const save = gate();
    shared.state.held.save_settings = save.promise;
    const saving = frame.settings.saveNow();
    await settle();
    // Another window published before the press: the text size not chosen by hand.
    shared.state.session = { ...(shared.state.session as Record<string, Json>), theme: 'dark' };
    const answer = gate();
    shared.state.held.session_state = answer.promise;
    const asked = program.argsOf('session_state').length;
    const ticking = frame.tick();
    await settle();
    expect(program.argsOf('session_state')).toHaveLength(asked + 1);
    key('+', { ctrlKey: true, shiftKey: true });
    answer.release();
    await ticking;
    save.release();
    await saving;
    await frame.settings.settled();
    await frame.tick();
    expect(root.style.fontSize).toBe(`${16 * 1.1}px`);
    expect(frame.settings.working).toMatchObject({ scale: 1.1, scale_manual: true });
    expect(shared.state.session).toMatchObject({ scale: 1.1, scale_manual: true });
    expect(shared.state.settings).toMatchObject({ scale: 1.1, scale_manual: true });
  });

  it('adopts the reading position, tabs and history, but keeps its own copy format', async () => {
    const shared = programState();
    const { frame } = await openWindow(shared);
    frame.reading.state.copyFormat = { reference: 'none', numbers: false, bible: false };
    const place = { key: kjv.key, book: 'TOB', chapter: 2, verse: 1 };
    shared.state.session = {
      reader: {
        key: kjv.key,
        tabs: [kjv.key],
        red: false,
        paleo: true,
        history: { places: [place], index: 0 },
        comparisons: [kjv.key],
        showVerses: true,
        copyFormat: { reference: 'before', numbers: true, bible: true },
      },
      book: 'TOB',
      chapter: 2,
      verse: 1,
      theme: 'light',
      scale: 1,
      scale_manual: false,
      shortcuts: {},
    };
    await frame.tick();
    const s = frame.reading.state;
    expect([s.red, s.paleo, s.history.places, s.comparisons]).toEqual([false, true, [place], ['', '']]);
    expect(frame.reading.location).toMatchObject({ book: 'TOB', chapter: 2, verse: 1, showVerses: true });
    expect(s.copyFormat.reference).toBe('none');
    // The Bible pane is titled for the other books while one is read.
    expect(frame.workspace!.api.getPanel('bible')!.title).toBe('Pre-Canonical Scriptures');
  });

  it('refuses an adopted value the settings rules refuse', async () => {
    const shared = programState();
    const { frame } = await openWindow(shared);
    shared.state.session = {
      theme: 'Dark',
      shortcuts: { theme: 5 },
      reader: {},
      book: 'GEN',
      chapter: 1,
      verse: null,
      scale: 1,
      scale_manual: false,
    };
    await frame.tick();
    expect(frame.settings.working.theme).toBe('system');
    expect(frame.settings.working.shortcuts).toEqual({});
    expect(await frame.settings.saveNow()).toBeNull();
  });

  it('takes back returned panes and reports a failed catalogue', async () => {
    const shared = programState();
    const { frame, program } = await openWindow(shared);
    shared.state.returned.push('search');
    await frame.tick();
    expect(frame.workspace!.present('search')).toBe(true);
    expect(shared.state.settings.hidden).not.toContain('search');
    void program;
    shared.state.refuseCatalog = 'poisoned lock: another task failed inside';
    await frame.tick();
    expect(frame.view.status).toBe('Could not refresh modules: poisoned lock: another task failed inside');
  });
});

describe('commands', () => {
  it('applies a preset by its key and stores its name', async () => {
    const shared = programState();
    const { frame } = await openWindow(shared);
    key('4', { altKey: true, code: 'Digit4' });
    await settle();
    await settle();
    expect(frame.workspace!.panes().sort()).toEqual([
      'bible',
      'commentary',
      'comparison',
      'dictionary',
      'navigator',
      'notes',
      'topics',
    ]);
    expect(shared.state.settings.preset).toBe('Tiled');
    expect(shared.state.settings.hidden).toContain('search');
  });

  it('toggles a pane, reopens it from the undo list and tears one off', async () => {
    const shared = programState();
    const { frame } = await openWindow(shared);
    await frame.run('pane:notes');
    expect(frame.workspace!.present('notes')).toBe(false);
    expect(frame.undo.shown?.label).toBe('Notes tab closed');
    await frame.run('reopen');
    expect(frame.workspace!.present('notes')).toBe(true);
    frame.workspace!.showPane('commentary');
    await frame.run('detach');
    expect(shared.state.opened).toEqual(['commentary']);
    expect(frame.workspace!.present('commentary')).toBe(false);
    expect(shared.state.settings.hidden).toContain('commentary');
  });

  it('toggles the theme from the shown one', async () => {
    const shared = programState({ theme: 'system' });
    const { frame, root } = await openWindow(shared);
    key('l');
    await settle();
    expect(root.dataset.theme).toBe('dark');
    expect(frame.settings.working.theme).toBe('dark');
  });

  it.each([
    ['with a Preferences dialog, holds the keys while open', true, true, 'light'],
    ['without one, opens nothing and leaves the keys working', false, false, 'dark'],
  ])('the Preferences key %s', async (_, dialog, open, theme) => {
    const { frame, root } = await openWindow(programState(), '', { preferencesDialog: dialog });
    key(',', { ctrlKey: true });
    expect(frame.view.preferencesOpen).toBe(open);
    key('l');
    await settle();
    expect(root.dataset.theme).toBe(theme);
  });

  it('reports the first chapter time once', async () => {
    const shared = programState();
    const { frame, root } = await openWindow(shared);
    frame.firstChapterShown();
    frame.firstChapterShown();
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(root.dataset.firstChapterMs).toBe('420');
  });
});

describe('preferences hooks', () => {
  it('suspends saving during a transfer and adopts an imported record as both copies', async () => {
    const shared = programState();
    const { frame, program, root } = await openWindow(shared);
    await frame.preferencesTransfer(true);
    const saves = program.argsOf('save_settings').length;
    await frame.settings.saveNow();
    expect(program.argsOf('save_settings').length).toBe(saves);
    const imported = {
      ...fallbackSettings(),
      theme: 'dark',
      reader: {
        tabs: [kjv.key],
        key: kjv.key,
        history: { places: [{ key: kjv.key, book: 'JHN', chapter: 5, verse: null }], index: 0 },
      },
    } as Settings;
    await frame.preferencesReplaced(imported);
    await frame.preferencesTransfer(false);
    expect(frame.settings.base.theme).toBe('dark');
    expect(root.dataset.theme).toBe('dark');
    expect(frame.reading.location.chapter).toBe(5);
    expect(program.argsOf('publish_session').at(-1)?.value).toMatchObject({ theme: 'dark', chapter: 5 });
  });

  it('gives the navigator factory the reading state and a book-order callback that saves', async () => {
    const shared = programState();
    const program = fakeProgram(shared.handlers('main'));
    const root = document.createElement('div');
    const element = document.createElement('div');
    document.body.append(root, element);
    let order: ((order: 'english' | 'hebrew') => void) | null = null;
    const frame = createFrame({
      program,
      search: '',
      root,
      autoResize: false,
      systemDark: () => false,
      navigator: (body, context) => {
        body.textContent = context.reading.state.key;
        order = context.onOrder;
        return () => {};
      },
    });
    frames.push(frame);
    await frame.start(element);
    order!('hebrew');
    expect(frame.reading.location.order).toBe('hebrew');
    await frame.settings.saveNow();
    expect(shared.state.settings.book_order).toBe('hebrew');
  });
});

it('tells a wrapped header', () => {
  expect(wraps([4, 5, 7])).toBe(false);
  expect(wraps([4, 40])).toBe(true);
});
