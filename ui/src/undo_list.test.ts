import { describe, expect, it, vi } from 'vitest';

import { createUndoList, undoBarMs, type UndoEntry } from './undo_list';

function entry(key: string, log: string[]): UndoEntry {
  return {
    key,
    label: `${key} closed`,
    restore: () => void log.push(`restore ${key}`),
    drop: () => void log.push(`drop ${key}`),
  };
}

describe('undo list', () => {
  it('keeps ten, dropping the oldest, and replaces an entry of the same key', () => {
    const log: string[] = [];
    const list = createUndoList();
    for (let i = 1; i <= 10; i++) list.push(entry(`pane:${i}`, log));
    list.push(entry('pane:3', log));
    expect(log).toEqual([]);
    expect(list.entries.map((e) => e.key)).toEqual([1, 2, 4, 5, 6, 7, 8, 9, 10, 3].map((i) => `pane:${i}`));
    list.push(entry('bible:k', log));
    expect(log).toEqual(['drop pane:1']);
    expect(list.entries).toHaveLength(10);
    expect(list.shown?.key).toBe('bible:k');
    expect(list.serial).toBe(12);
    list.dispose();
  });

  it('restores the newest or the given entry once, hiding the bar when it showed it', async () => {
    const log: string[] = [];
    const list = createUndoList();
    const a = entry('a', log);
    list.push(a);
    list.push(entry('b', log));
    expect(await list.undo(a)).toBe(true);
    expect(list.shown?.key).toBe('b');
    expect(await list.undo()).toBe(true);
    expect(list.shown).toBeNull();
    expect(await list.undo()).toBe(false);
    expect(await list.undo(a)).toBe(false);
    expect(log).toEqual(['restore a', 'restore b']);
  });

  it('hides the bar eight seconds after the last push; the entry can still be restored', async () => {
    vi.useFakeTimers();
    try {
      const log: string[] = [];
      const list = createUndoList();
      list.push(entry('a', log));
      vi.advanceTimersByTime(undoBarMs - 1000);
      list.push(entry('b', log));
      vi.advanceTimersByTime(1000);
      expect(list.shown?.key).toBe('b');
      vi.advanceTimersByTime(undoBarMs - 1000);
      expect(list.shown).toBeNull();
      expect(await list.undo()).toBe(true);
      expect(log).toEqual(['restore b']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('clear drops every entry', () => {
    const log: string[] = [];
    const list = createUndoList();
    list.push(entry('a', log));
    list.push(entry('b', log));
    list.clear();
    expect(log).toEqual(['drop a', 'drop b']);
    expect(list.entries).toEqual([]);
    expect(list.shown).toBeNull();
  });
});
