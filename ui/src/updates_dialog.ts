// The update dialog of a window: the installed version and the newest
// release, checks (one silent automatic check at start in the main window,
// the others by hand), the installation with its progress and Cancel, the
// restart, and the footer notice of a ready update. The view
// (UpdatesDialog.svelte) shows this state and calls its operations.

import { failureText, type Program } from './ipc';
import type { Release, UpdateInfo, UpdateProgress } from './ipc/commands';

// Progress is drawn at most this often while a download runs; the last
// message is always drawn.
export const progressEveryMs = 50;

export interface UpdatesView {
  open: boolean;
  info: UpdateInfo;
  busy: boolean;
  stage: '' | 'Downloading' | 'Installing';
  received: number;
  total: number;
  installed: boolean;
  notice: boolean;
  message: string;
}

export interface UpdatesOptions {
  program: Program;
  main: boolean;
  // Counts the open dialog among the window's dialogs.
  setOpen?(open: boolean): void;
}

export interface Updates {
  readonly view: UpdatesView;
  // update_info, then in the main window the automatic check.
  start(): Promise<void>;
  open(): Promise<void>;
  // Closes unless busy.
  close(): void;
  check(byHand: boolean): Promise<void>;
  setAutomatic(enabled: boolean): Promise<void>;
  install(): Promise<void>;
  cancel(): Promise<void>;
  restart(): Promise<void>;
  downloadPage(): Promise<void>;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

export const noInfo = (): UpdateInfo => ({ current: '', automatic: false, kind: null, release: null, newer: false });

// The message of a check that found `release`.
export function checkMessage(info: UpdateInfo, release: Release): string {
  if (info.newer) return `Version ${release.version} is ready.`;
  if (release.missing_for_this_system && release.version !== info.current) {
    return `Version ${release.version} is not available for this system yet. You have version ${info.current}.`;
  }
  return `You have the newest version (${info.current})`;
}

// "<received> of <total> kilobytes", each rounded.
export function kilobytes(received: number, total: number): string {
  return `${Math.round(received / 1024)} of ${Math.round(total / 1024)} kilobytes`;
}

export function createUpdates(options: UpdatesOptions): Updates {
  const { program } = options;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  const view: UpdatesView = {
    open: false,
    info: noInfo(),
    busy: false,
    stage: '',
    received: 0,
    total: 0,
    installed: false,
    notice: false,
    message: '',
  };
  let disposed = false;
  let progressTimer: ReturnType<typeof setTimeout> | null = null;
  let lastDrawn = 0;

  async function loadInfo() {
    view.info = await program.invoke('update_info');
  }

  async function check(byHand: boolean) {
    if (byHand) {
      view.busy = true;
      view.message = 'Checking for updates…';
      changed();
    }
    try {
      const release = await program.invoke('check_update', { automatic: !byHand });
      await loadInfo();
      if (release) {
        if (view.info.newer) view.notice = true;
        view.message = checkMessage(view.info, release);
      }
    } catch (reason) {
      if (byHand) view.message = failureText(reason);
    } finally {
      if (byHand) view.busy = false;
      changed();
    }
  }

  // Draws progress now, or once progressEveryMs has passed since the last
  // drawing.
  function drawProgress() {
    if (progressTimer !== null) return;
    const wait = lastDrawn + progressEveryMs - performance.now();
    if (wait <= 0) {
      lastDrawn = performance.now();
      changed();
      return;
    }
    progressTimer = setTimeout(() => {
      progressTimer = null;
      lastDrawn = performance.now();
      changed();
    }, wait);
  }

  function stopProgress() {
    if (progressTimer !== null) clearTimeout(progressTimer);
    progressTimer = null;
  }

  const setOpen = (open: boolean) => {
    if (view.open === open) return;
    view.open = open;
    options.setOpen?.(open);
    changed();
  };

  return {
    view,
    async start() {
      try {
        await loadInfo();
        changed();
      } catch {
        // Nothing is shown for a failure at start.
      }
      if (options.main && !disposed) await check(false);
    },
    async open() {
      setOpen(true);
      if (!view.busy && !view.installed) await check(true);
    },
    close() {
      if (!view.busy) setOpen(false);
    },
    check,
    async setAutomatic(enabled) {
      try {
        await program.invoke('update_automatic', { enabled });
        view.info.automatic = enabled;
      } catch (reason) {
        view.message = failureText(reason);
      }
      changed();
    },
    async install() {
      if (view.busy) return;
      view.busy = true;
      view.stage = 'Downloading';
      view.message = 'Downloading update…';
      view.received = 0;
      view.total = 0;
      lastDrawn = performance.now();
      changed();
      const progress = program.channel<UpdateProgress>((message) => {
        view.stage = message.stage;
        view.received = message.received;
        view.total = message.total;
        view.message = message.stage === 'Installing' ? 'Installing update…' : 'Downloading update…';
        drawProgress();
      });
      try {
        await program.invoke('install_update', { progress });
        view.installed = true;
        view.notice = false;
        view.message = 'The update is installed. Restart when you are ready.';
      } catch (reason) {
        view.message = failureText(reason);
      } finally {
        stopProgress();
        view.busy = false;
        view.stage = '';
        changed();
      }
    },
    async cancel() {
      view.message = 'Cancelling download…';
      changed();
      try {
        await program.invoke('cancel_update');
      } catch (reason) {
        view.message = failureText(reason);
        changed();
      }
    },
    async restart() {
      try {
        await program.invoke('restart_update');
      } catch (reason) {
        view.message = failureText(reason);
        changed();
      }
    },
    async downloadPage() {
      try {
        await program.invoke('update_download_page');
      } catch (reason) {
        view.message = failureText(reason);
        changed();
      }
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    dispose() {
      disposed = true;
      stopProgress();
      listeners.clear();
    },
  };
}
