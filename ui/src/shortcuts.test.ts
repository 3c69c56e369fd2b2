import { describe, expect, it, vi } from 'vitest';

import { commandTable, currentKey, type CommandId } from './keys';
import type { NamedLayout } from './layout_rules';
import { deletedNamed, movedUp } from './named_layouts';
import { differentKeyRefusal, paletteCommands, rebind } from './shortcuts';
import { createWorkspaceDialog, type DialogHooks } from './workspace_dialog';

describe('rebinding', () => {
  it.each<[CommandId, string, Record<string, string>, unknown]>([
    ['next-bible', 'Control+k', {}, 'Already used by Go to passage.'],
    ['next-bible', 'Escape', {}, differentKeyRefusal],
    ['next-bible', '', {}, differentKeyRefusal],
    ['next-bible', ' ', {}, differentKeyRefusal],
    ['next-bible', 'Tab', {}, differentKeyRefusal],
    ['next-bible', 'Control++', {}, differentKeyRefusal],
    ['next-bible', 'Control+Shift++', {}, differentKeyRefusal],
    ['next-bible', 'Control+=', {}, differentKeyRefusal],
    ['next-bible', 'Control+-', {}, differentKeyRefusal],
    ['next-bible', 'Control+0', {}, differentKeyRefusal],
    ['theme', 'Control+Alt+0', {}, 'Already used by Restore layout.'],
    ['next-bible', 'Alt+0', {}, { 'next-bible': 'Alt+0' }],
    ['next-bible', 'Control+ArrowRight', {}, { 'next-bible': 'Control+ArrowRight' }],
    ['theme', 'k', { passage: 'F2' }, { passage: 'F2', theme: 'k' }],
    ['theme', 'F2', { passage: 'F2' }, 'Already used by Go to passage.'],
    ['theme', 'Control+k', { passage: 'F2' }, { passage: 'F2', theme: 'Control+k' }],
  ])('%s to %j with %j', (id, key, shortcuts, result) => expect(rebind(shortcuts, id, key)).toEqual(result));
});

describe('the palette', () => {
  const names = (query: string, detached = false) => paletteCommands(query, detached).map((c) => c.name);

  it.each([
    ['show bib', ['Show or hide Bible', 'Show or hide Parallel Bibles', 'Show or hide Comparison Bible']],
    ['  LAYOUT   restore  classic', ['Restore Classic layout']],
    ['zzz', []],
  ])('%j finds %j', (query, found) => expect(names(query)).toEqual(found));

  it('lists every command for an empty query, fewer in a detached window', () => {
    expect(names('')).toHaveLength(commandTable.length);
    const detached = paletteCommands('', true).map((c) => c.id);
    expect(detached.some((id) => /^(pane|layout|named):/.test(id))).toBe(false);
    expect(detached).not.toContain('save');
    expect(detached).not.toContain('detach');
    expect(detached).not.toContain('panes');
    expect(detached).toContain('palette');
  });
});

describe('named layouts', () => {
  const list: NamedLayout[] = [
    { name: 'A', layout: { a: 1 } },
    { name: 'B', layout: { b: 1 } },
    { name: 'C', layout: { c: 1 } },
  ];

  it('moves an entry up, never the first', () => {
    expect(movedUp(list, 2).map((e) => e.name)).toEqual(['A', 'C', 'B']);
    expect(movedUp(list, 0).map((e) => e.name)).toEqual(['A', 'B', 'C']);
  });

  it.each([
    [1, 'B', 'Classic'],
    [1, 'A', 'A'],
    [0, 'Tiled', 'Tiled'],
  ])('deleting entry %i while the preset is %s leaves the preset %s', (index, preset, after) => {
    const result = deletedNamed(list, index, preset);
    expect(result.named).toHaveLength(2);
    expect(result.preset).toBe(after);
  });
});

describe('the workspace dialog', () => {
  function setup(detached = false) {
    let shortcuts: unknown = {};
    let named: NamedLayout[] = [{ name: 'Mine', layout: { grid: 1 } }];
    let preset = 'Mine';
    const hooks: DialogHooks = {
      detached,
      shortcuts: () => shortcuts,
      setShortcuts: (next) => void (shortcuts = next),
      named: () => named,
      preset: () => preset,
      setNamed: (next, p) => {
        named = next;
        if (p !== undefined) preset = p;
      },
      currentLayout: () => ({ grid: 'now' }),
      run: vi.fn(),
      useNamed: vi.fn(),
      changed: () => {},
    };
    const dialog = createWorkspaceDialog(hooks);
    return { dialog, hooks, get: () => ({ shortcuts, named, preset }) };
  }

  it('runs the selected palette command after closing', () => {
    const { dialog, hooks } = setup();
    dialog.open('palette');
    dialog.setQuery('show bib');
    dialog.moveSelection(1);
    dialog.moveSelection(1);
    dialog.moveSelection(1);
    expect(dialog.state.selected).toBe(2);
    dialog.setQuery('show bib');
    expect(dialog.state.selected).toBe(0);
    dialog.runSelected();
    expect(dialog.state.panel).toBeNull();
    expect(hooks.run).toHaveBeenCalledWith('pane:bible');
  });

  it('waits for new keys, keeps waiting after a refusal and stores the key', () => {
    const { dialog, get } = setup();
    dialog.open('shortcuts');
    dialog.wait('next-bible');
    const press = (key: string, extra: Partial<KeyboardEvent> = {}) =>
      dialog.offerKey({ key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...extra });
    expect(press('Control', { ctrlKey: true })).toBe(true);
    expect(dialog.state.waiting).toBe('next-bible');
    press('k', { ctrlKey: true });
    expect(dialog.state.error).toBe('Already used by Go to passage.');
    expect(dialog.state.waiting).toBe('next-bible');
    press('?', { shiftKey: true });
    expect(dialog.state.error).toBe('Already used by Keyboard shortcuts.');
    press('F2', { shiftKey: true });
    expect(dialog.state).toMatchObject({ waiting: null, error: '' });
    expect(get().shortcuts).toEqual({ 'next-bible': 'Shift+F2' });
    expect(currentKey('next-bible', get().shortcuts)).toBe('Shift+F2');
    expect(press('x')).toBe(false);
    dialog.resetShortcuts();
    expect(get().shortcuts).toEqual({});
  });

  it('saves, renames and deletes named layouts, keeping the preset meaningful', () => {
    const { dialog, get } = setup();
    dialog.open('save');
    dialog.setName('Reading');
    dialog.saveNamed();
    expect(dialog.state.error).toBe('That name belongs to a built-in layout.');
    dialog.setName('  Second ');
    dialog.saveNamed();
    expect(get().named).toEqual([
      { name: 'Mine', layout: { grid: 1 } },
      { name: 'Second', layout: { grid: 'now' } },
    ]);
    expect([dialog.state.name, dialog.state.error]).toEqual(['', '']);
    dialog.renameNamed(0);
    expect(dialog.state.name).toBe('Mine');
    dialog.setName('Renamed');
    dialog.saveNamed();
    expect(get().named[0]).toEqual({ name: 'Renamed', layout: { grid: 1 } });
    expect(get().preset).toBe('Renamed');
    dialog.deleteNamed(0);
    expect(get().named.map((e) => e.name)).toEqual(['Second']);
    expect(get().preset).toBe('Classic');
  });
});
