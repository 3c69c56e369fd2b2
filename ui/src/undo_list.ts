// The undo list: the last closed things (a Bible tab, a comparison column,
// a pane tab) that the user can bring back, newest last. At most ten are
// kept; one falling off the list is dropped for good (its drop runs). The
// newest push is shown in the undo bar for eight seconds.

export interface UndoEntry {
  key: string;
  label: string;
  restore: () => void | Promise<void>;
  drop?: () => void;
}

const undoLimit = 10;
export const undoBarMs = 8000;

export interface UndoList {
  readonly entries: readonly UndoEntry[];
  // The entry the bar shows, or null when the bar is hidden.
  readonly shown: UndoEntry | null;
  // Counted up on every push.
  readonly serial: number;
  push(entry: UndoEntry): void;
  // Restores the given entry, or the newest; answers whether there was one.
  undo(entry?: UndoEntry): Promise<boolean>;
  clear(): void;
  // Stops the bar's timer (the page goes away).
  dispose(): void;
}

export interface UndoOptions {
  // Called whenever entries, shown or serial change.
  changed?: () => void;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
}

export function createUndoList(options: UndoOptions = {}): UndoList {
  const setTimer = options.setTimer ?? ((run, ms) => setTimeout(run, ms));
  const clearTimer = options.clearTimer ?? ((timer) => clearTimeout(timer as ReturnType<typeof setTimeout>));
  const changed = options.changed ?? (() => {});
  let entries: UndoEntry[] = [];
  let shown: UndoEntry | null = null;
  let serial = 0;
  let timer: unknown = null;

  function stopTimer() {
    if (timer !== null) clearTimer(timer);
    timer = null;
  }

  return {
    get entries() {
      return entries;
    },
    get shown() {
      return shown;
    },
    get serial() {
      return serial;
    },
    push(entry) {
      entries = entries.filter((old) => old.key !== entry.key);
      entries.push(entry);
      while (entries.length > undoLimit) entries.shift()!.drop?.();
      shown = entry;
      serial += 1;
      const pushed = serial;
      stopTimer();
      timer = setTimer(() => {
        timer = null;
        if (serial === pushed) {
          shown = null;
          changed();
        }
      }, undoBarMs);
      changed();
    },
    async undo(entry) {
      const target = entry ?? entries[entries.length - 1];
      if (!target || !entries.includes(target)) return false;
      entries = entries.filter((old) => old !== target);
      if (shown === target) {
        shown = null;
        stopTimer();
      }
      changed();
      await target.restore();
      return true;
    },
    clear() {
      const dropped = entries;
      entries = [];
      shown = null;
      stopTimer();
      for (const entry of dropped) entry.drop?.();
      changed();
    },
    dispose() {
      stopTimer();
    },
  };
}
