// The frame: the root of the interface in every window. It decides from the
// page address which window it is, loads the settings and keeps their
// working copy, opens the workspace, restores the reading state, shares the
// reading session, runs the 500 ms tick, answers the program's close
// handshake, and routes key presses to the commands (its own are in
// frame_commands.ts). The views (App.svelte and the components under it)
// show its state and call its operations.

import { automaticScale, rootLook, settledScaleManual, steppedScale, toggledTheme } from './appearance';
import { isCanonical, otherBooksTitle } from './books';
import { frameCommands, type Run } from './frame_commands';
import { failureText, notesAction, type Program, type Settings } from './ipc';
import { ignoredWhenDetached, isTextField, resolveKey, textSizeStep, type CommandId } from './keys';
import { isPaneId, namedLayouts, paneIds, type PaneId } from './layout_rules';
import { createReading, type Reading } from './reading_state';
import { adoptSession, createSession, type Session, type SessionValue } from './session';
import { createSettingsStore, type SettingsStore } from './settings_store';
import { createUndoList, type UndoList } from './undo_list';
import { createWorkspace, type PaneContent, type Workspace, type WorkspaceOptions } from './workspace';

const tickMs = 500;
const firstBackupMs = 1500;
const backupEveryMs = 60_000;

// What the window's notes store offers the frame (ui/src/notes/store.ts).
export interface NotesHooks {
  // Reloads the notes list (at start and on "notes-changed").
  reload(): Promise<void>;
  // Saves every pending note and open note copy.
  flush(): Promise<void>;
  setClosing(closing: boolean): void;
}

// Fills the navigator pane's body from the window's reading state; `onOrder`
// stores a changed book order and saves. Answers the clean-up.
export type NavigatorFactory = (
  body: HTMLElement,
  context: { reading: Reading; onOrder: (order: 'english' | 'hebrew') => void },
) => () => void;

export interface FrameOptions {
  program: Program;
  // The page address's query part ("?pane=bible").
  search: string;
  // The page's root element (the styling hooks go there).
  root?: HTMLElement;
  // Until the navigator is built it is an empty pane.
  navigator?: NavigatorFactory;
  contents?: WorkspaceOptions['contents'];
  notes?: NotesHooks;
  // Commands the frame does not run itself (their parts add them).
  commands?: Partial<Record<CommandId, () => void>>;
  // Whether the window has a Preferences dialog to open. Without one the
  // "preferences" command opens nothing: a dialog that is not there must
  // not hold the keys.
  preferencesDialog?: boolean;
  systemDark?: () => boolean;
  autoResize?: boolean;
}

export interface FrameView {
  status: string;
  ready: boolean;
  aboutOpen: boolean;
  panesMenu: boolean;
  helpMenu: boolean;
  preferencesOpen: boolean;
  // Any other dialog of a later part that is open now.
  dialogs: number;
  // A close is paused because a note could not be saved: the window may
  // still close without that text.
  closePaused: boolean;
}

export interface Frame {
  readonly label: string;
  // Whether the "preferences" command has a dialog to open.
  readonly hasPreferences: boolean;
  readonly main: boolean;
  // The pane of a detached window (one of the 16), else null.
  readonly pane: PaneId | null;
  readonly view: FrameView;
  readonly settings: SettingsStore;
  readonly reading: Reading;
  readonly undo: UndoList;
  readonly session: Session;
  workspace: Workspace | null;
  subscribe(listener: () => void): () => void;
  // Mounts the frame: start-up in its order, into the workspace element.
  start(workspaceElement: HTMLElement): Promise<void>;
  tick(): Promise<void>;
  close(): Promise<void>;
  // Answers a paused close without the note text that could not be saved.
  closeWithoutNotes(): Promise<void>;
  onKey(event: KeyboardEvent): void;
  onPointerUp(): void;
  run(command: CommandId): Promise<void>;
  setStatus(text: string): void;
  applyAppearance(): void;
  applyPreset(name: string): Promise<void>;
  applyNamed(index: number): Promise<void>;
  togglePane(id: PaneId): Promise<void>;
  showPane(id: PaneId): Promise<void>;
  detach(): Promise<void>;
  returnPanes(): Promise<void>;
  reopen(): Promise<void>;
  undoShown(): Promise<void>;
  toggleTheme(): Promise<void>;
  setAbout(open: boolean): void;
  // The Preferences dialog's hooks: a changed setting, a settings file
  // transfer starting (true) or ending (false), and a record that replaced
  // the settings (an import or a reset).
  preferencesChanged(): Promise<void>;
  preferencesTransfer(on: boolean): Promise<void>;
  preferencesReplaced(record: Settings): Promise<void>;
  setMenu(menu: 'panes' | 'help', open: boolean): void;
  // Reports the first chapter on screen (asked once, by the reading pane).
  firstChapterShown(): void;
  dispose(): void;
}

// Whether the header's visible children sit on more than one row.
export function wraps(tops: number[]): boolean {
  return new Set(tops.map((top) => Math.round(top / 8))).size > 1;
}

export function createFrame(options: FrameOptions): Frame {
  const { program } = options;
  const root = options.root ?? document.documentElement;
  const query = new URLSearchParams(options.search);
  const paneValue = query.get('pane');
  const main = !paneValue;
  const label = main ? 'main' : `pane-${paneValue}`;
  const pane = isPaneId(paneValue) ? paneValue : null;
  const systemDark = options.systemDark ?? (() => window.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false);
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };

  const view: FrameView = {
    status: 'Opening workspace…',
    ready: false,
    aboutOpen: false,
    panesMenu: false,
    helpMenu: false,
    preferencesOpen: false,
    dialogs: 0,
    closePaused: false,
  };
  const setStatus = (text: string) => {
    view.status = text;
    changed();
  };

  const notes: NotesHooks = options.notes ?? {
    reload: async () => {
      await notesAction(program, 'list', null);
    },
    flush: async () => {},
    setClosing: () => {},
  };

  const undo = createUndoList({ changed });
  const reading = createReading({ program });
  let workspace: Workspace | null = null;

  const scaleManual = () => store.working.scale_manual === true;
  const session = createSession({
    program,
    current: (): SessionValue => ({
      reader: reading.snapshot(),
      book: reading.location.book,
      chapter: reading.location.chapter,
      verse: reading.location.verse,
      theme: store.working.theme,
      scale: scaleManual() ? store.working.scale : 1,
      scale_manual: scaleManual(),
      shortcuts: isObject(store.working.shortcuts) ? store.working.shortcuts : {},
    }),
    adopt: (value) => adoptSession(value, { reading, setKey, applyAppearance }),
  });
  const store = createSettingsStore({
    program,
    main,
    status: setStatus,
    publish: () => session.publish(),
    collect(working) {
      working.reader = reading.snapshot() as never;
      if (main && workspace) {
        working.layout = workspace.serialize() as never;
        const present = new Set(workspace.panes());
        working.hidden = paneIds.filter((id) => !present.has(id));
      }
    },
  });

  let following = false;
  let tickTimer: ReturnType<typeof setInterval> | null = null;
  let ticking = false;
  let backupTimers: Array<ReturnType<typeof setTimeout>> = [];
  let stopListening: Array<() => Promise<void>> = [];
  let closing = false;
  let closeAgain = false;
  let firstChapter = false;
  let disposed = false;
  const colourScheme = window.matchMedia?.('(prefers-color-scheme: dark)');

  function isObject(value: unknown): value is Record<string, unknown> {
    return typeof value === 'object' && value !== null && !Array.isArray(value);
  }

  // Sets one settings key, unless the settings' rules refuse the value.
  function setKey<K extends keyof Settings>(key: K, value: Settings[K]): boolean {
    if (JSON.stringify(store.working[key]) === JSON.stringify(value)) return false;
    const refusal = store.update((copy) => void (copy[key] = value));
    if (refusal !== null) {
      setStatus(refusal);
      return false;
    }
    return true;
  }

  function applyAppearance() {
    const look = rootLook(store.working.appearance, store.working.theme, systemDark(), store.working.scale);
    for (const [name, value] of Object.entries(look.attributes)) root.dataset[name] = value;
    for (const [name, value] of Object.entries(look.variables)) {
      if (value === null) root.style.removeProperty(name);
      else root.style.setProperty(name, value);
    }
    const oldFactor = (parseFloat(root.style.fontSize) || 16) / 16;
    root.style.fontSize = `${look.fontSizePx}px`;
    workspace?.rescaleNavigator(oldFactor);
    changed();
  }

  function renewBibleTitle() {
    workspace?.setTitle('bible', isCanonical(reading.location.book) ? 'Bible' : otherBooksTitle);
  }

  async function close() {
    if (closing) {
      // Every request is answered: this one once the running close ends.
      closeAgain = true;
      return;
    }
    closing = true;
    notes.setClosing(true);
    try {
      await notes.flush();
      // A save that fails is on the status line and does not hold the
      // close back: the program can always close.
      await store.saveNow();
      await program.invoke('notes_closed');
      view.closePaused = false;
    } catch (reason) {
      notes.setClosing(false);
      view.closePaused = true;
      setStatus(`Closing paused: ${failureText(reason)}`);
    } finally {
      closing = false;
    }
    if (closeAgain) {
      closeAgain = false;
      await close();
    }
  }

  // A note that can never be saved (a full disk says "Retrying shortly" at
  // every try) must not keep the program open: the user may close without
  // it once the close has paused.
  async function closeWithoutNotes() {
    if (!view.closePaused) return;
    notes.setClosing(true);
    try {
      await store.saveNow();
      await program.invoke('notes_closed');
      view.closePaused = false;
      changed();
    } catch (reason) {
      notes.setClosing(false);
      setStatus(`Closing paused: ${failureText(reason)}`);
    }
  }

  const reloadNotes = () => void notes.reload().catch((reason) => setStatus(failureText(reason)));

  async function backup() {
    try {
      await notesAction(program, 'daily', null);
    } catch (reason) {
      setStatus(`Notes backup failed: ${failureText(reason)}`);
    }
  }

  // Opens the pane windows open at the last exit, one after another. One
  // that cannot be opened is reported and the others still open: a stale
  // entry must not stop the window from following its workspace.
  async function reopenWindows(): Promise<string | null> {
    const windows = store.working.windows;
    if (!isObject(windows)) return null;
    let failure: string | null = null;
    for (const [id, entry] of Object.entries(windows)) {
      if (!isObject(entry) || entry.open !== true) continue;
      try {
        await program.invoke('open_pane', { pane: id });
      } catch (reason) {
        failure ??= failureText(reason);
      }
    }
    return failure;
  }

  async function tick() {
    if (ticking || disposed) return;
    ticking = true;
    try {
      if (!scaleManual()) {
        try {
          const scale = automaticScale(await program.invoke('screen_width'));
          // A size chosen by hand while the width was being asked (a text
          // size key pressed meanwhile) is newer than this answer and wins.
          if (!scaleManual() && scale !== store.working.scale && setKey('scale', scale)) {
            applyAppearance();
            store.schedule();
          }
        } catch (reason) {
          setStatus(failureText(reason));
        }
      }
      try {
        await session.pull();
      } catch (reason) {
        setStatus(failureText(reason));
      }
      if (main && workspace) {
        try {
          const returned = await program.invoke('returned_panes');
          for (const id of returned) if (isPaneId(id)) workspace.returnPane(id);
          if (returned.length > 0) await store.saveNow();
        } catch (reason) {
          setStatus(failureText(reason));
        }
      }
      try {
        await reading.refreshCatalogue();
      } catch (reason) {
        setStatus(`Could not refresh modules: ${failureText(reason)}`);
      }
    } finally {
      ticking = false;
    }
  }

  // The start-up, in its order (start()).

  // The close request first, so that none is missed; then the notes: the
  // reload on "notes-changed", the daily backup, the first list, and a
  // close requested before this window listened.
  // Only the close listener is waited for; the rest is asked at once and
  // answered while the settings load.
  async function listenForClose() {
    try {
      keepListening(await program.on('notes-close', () => void close(), { target: label }));
    } catch (reason) {
      setStatus(failureText(reason));
    }
    program.on('notes-changed', reloadNotes).then(keepListening, (reason: unknown) => setStatus(failureText(reason)));
    backupTimers.push(
      setTimeout(() => {
        void backup();
        backupTimers.push(setInterval(() => void backup(), backupEveryMs));
      }, firstBackupMs),
    );
    reloadNotes();
    program.invoke('notes_close_pending').then(
      (pending) => {
        if (pending) void close();
      },
      (reason: unknown) => setStatus(failureText(reason)),
    );
  }

  // A listening that is answered after the frame was disposed stops at once.
  function keepListening(stop: () => Promise<void>) {
    if (disposed) void stop().catch(() => {});
    else stopListening.push(stop);
  }

  function listenToPage() {
    document.addEventListener('keydown', frame.onKey);
    document.addEventListener('pointerup', frame.onPointerUp);
    colourScheme?.addEventListener?.('change', applyAppearance);
  }

  // The settings, the scale, the appearance and the book order; answers
  // the settings loaded.
  async function loadSettings(): Promise<Settings> {
    // The screen's width is asked with the settings, not after them: it is
    // needed unless the settings say the scale was chosen by hand.
    const loading = store.load();
    const screen = program.invoke('screen_width');
    screen.catch(() => {});
    await loading;
    const working = store.working;
    working.scale_manual = settledScaleManual(working.scale_manual, working.scale);
    if (!working.scale_manual) working.scale = automaticScale(await screen);
    applyAppearance();
    reading.location.order = working.book_order === 'hebrew' ? 'hebrew' : 'english';
    return working;
  }

  // The workspace, with the navigator factory.
  function openWorkspace(element: HTMLElement): Workspace {
    const factory = options.navigator;
    const navigator: PaneContent = factory
      ? (body) =>
          factory(body, {
            reading,
            onOrder: (order) => {
              reading.location.order = order;
              if (setKey('book_order', order)) store.schedule();
            },
          })
      : () => () => {};
    workspace = createWorkspace({
      element,
      scale: () => store.working.scale,
      undo,
      navigator,
      contents: options.contents,
      autoResize: options.autoResize,
      flushNotes: () => void notes.flush().catch(() => {}),
      startingLayout: (size) => (root.dataset.startingLayout = size),
      layoutChanged: () => {
        if (!following) return;
        store.schedule();
        renewBibleTitle();
      },
      paneRemoved: () => {
        if (following) store.schedule();
      },
      activeChanged: () => {
        if (following) void notes.flush().catch(() => {});
      },
    });
    return workspace;
  }

  // One pane, or the stored layout.
  function arrangePanes(opened: Workspace, working: Settings) {
    if (!main) {
      if (pane) opened.addPane(pane);
    } else {
      opened.applyStoredLayout(working.layout, working.hidden);
    }
  }

  // The reading state, saved on every change it asks for.
  async function restoreReading(working: Settings) {
    await reading.restore(working.reader, () => store.schedule());
    reading.subscribe(renewBibleTitle);
    renewBibleTitle();
  }

  // The tick; ready.
  function startTicking() {
    tickTimer = setInterval(() => void tick(), tickMs);
    store.ready = true;
    view.ready = true;
    changed();
  }

  // From here on changes of the workspace are saved.
  function followWorkspace() {
    following = true;
    root.dataset.ready = 'true';
    store.schedule();
  }

  const frame: Frame = {
    label,
    hasPreferences: options.preferencesDialog === true,
    main,
    pane,
    view,
    settings: store,
    reading,
    undo,
    session,
    get workspace() {
      return workspace;
    },
    set workspace(value) {
      workspace = value;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    async start(workspaceElement) {
      await listenForClose();
      listenToPage();
      try {
        const working = await loadSettings();
        // The first catalogue is on its way while the workspace is built.
        reading.prefetchCatalogue();
        arrangePanes(openWorkspace(workspaceElement), working);
        await restoreReading(working);
        // A detached window opens at the main window's position.
        if (!main) await session.pull();
        startTicking();
        const reopenFailure = main ? await reopenWindows() : null;
        followWorkspace();
        if (reopenFailure !== null) setStatus(`Could not open workspace: ${reopenFailure}`);
      } catch (reason) {
        setStatus(`Could not open workspace: ${failureText(reason)}`);
      }
    },
    tick,
    close,
    closeWithoutNotes,
    onKey(event) {
      if (!view.ready || view.aboutOpen) return;
      const inField = isTextField(document.activeElement);
      const step = textSizeStep(event, inField);
      if (step) {
        event.preventDefault();
        const scale = steppedScale(store.working.scale, step);
        store.update((copy) => {
          copy.scale = scale;
          copy.scale_manual = true;
        });
        applyAppearance();
        void store.saveNow();
        return;
      }
      const command = resolveKey(event, store.working.shortcuts, inField);
      if (view.preferencesOpen) {
        if (command === 'preferences') {
          event.preventDefault();
          view.preferencesOpen = false;
          changed();
        }
        return;
      }
      if (view.dialogs > 0 || !command) return;
      event.preventDefault();
      void frame.run(command);
    },
    onPointerUp() {
      void store.saveNow();
    },
    async run(command) {
      if (!main && ignoredWhenDetached(command)) return;
      const own: Partial<Record<CommandId, Run>> = ownCommands;
      const run = own[command];
      if (run) await run();
      else options.commands?.[command]?.();
    },
    setStatus,
    applyAppearance,
    async applyPreset(name) {
      if (!main || !workspace) return;
      workspace.applyPreset(name);
      setKey('preset', name);
      changed();
      await store.saveNow();
    },
    async applyNamed(index) {
      if (!main || !workspace) return;
      const entry = namedLayouts(store.working.named)[index];
      if (!entry) return;
      workspace.applyStoredLayout(entry.layout, []);
      setKey('preset', entry.name);
      changed();
      await store.saveNow();
    },
    async togglePane(id) {
      if (!main || !workspace) return;
      workspace.togglePane(id);
      await store.saveNow();
    },
    async showPane(id) {
      if (!workspace) return;
      workspace.showPane(id);
      await store.saveNow();
    },
    async detach() {
      const active = workspace?.activePane();
      if (!main || !workspace || !active) return;
      try {
        await store.saveNow();
        await notes.flush();
        await program.invoke('open_pane', { pane: active });
        workspace.detachPane(active);
        await store.saveNow();
      } catch (reason) {
        setStatus(failureText(reason));
      }
    },
    async returnPanes() {
      try {
        const ids = await program.invoke('return_panes');
        if (workspace) for (const id of ids) if (isPaneId(id)) workspace.returnPane(id);
        await store.saveNow();
      } catch (reason) {
        setStatus(failureText(reason));
      }
    },
    async reopen() {
      await undo.undo();
      await store.saveNow();
    },
    async undoShown() {
      if (undo.shown) await undo.undo(undo.shown);
      await store.saveNow();
    },
    async toggleTheme() {
      setKey('theme', toggledTheme(root.dataset.theme ?? 'light'));
      applyAppearance();
      await store.saveNow();
    },
    setAbout(open) {
      view.aboutOpen = open;
      changed();
    },
    async preferencesChanged() {
      applyAppearance();
      reading.location.order = store.working.book_order === 'hebrew' ? 'hebrew' : 'english';
      reading.changed();
      await store.saveNow();
    },
    async preferencesTransfer(on) {
      if (on) {
        store.cancelTimer();
        await store.saveNow();
        store.suspended = true;
      } else {
        store.suspended = false;
      }
    },
    async preferencesReplaced(record) {
      await store.replace(record);
      applyAppearance();
      reading.location.order = record.book_order === 'hebrew' ? 'hebrew' : 'english';
      if (main && workspace) workspace.applyStoredLayout(record.layout, record.hidden);
      await reading.restore(record.reader, () => store.schedule());
      try {
        await session.publish();
      } catch (reason) {
        setStatus(failureText(reason));
      }
    },
    setMenu(menu, open) {
      if (menu === 'panes') view.panesMenu = open;
      else view.helpMenu = open;
      changed();
    },
    firstChapterShown() {
      if (firstChapter) return;
      firstChapter = true;
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          void program
            .invoke('startup_elapsed')
            .then((ms) => (root.dataset.firstChapterMs = String(ms)))
            .catch(() => {});
        }),
      );
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      for (const stop of stopListening.splice(0)) void stop().catch(() => {});
      for (const timer of backupTimers.splice(0)) {
        clearTimeout(timer);
        clearInterval(timer);
      }
      if (tickTimer !== null) clearInterval(tickTimer);
      store.dispose();
      document.removeEventListener('keydown', frame.onKey);
      document.removeEventListener('pointerup', frame.onPointerUp);
      colourScheme?.removeEventListener?.('change', applyAppearance);
      workspace?.dispose();
      undo.dispose();
    },
  };
  const ownCommands = frameCommands(frame, changed);
  return frame;
}
