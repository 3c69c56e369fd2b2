import { describe, expect, it, vi } from 'vitest';

import { fakeProgram, type Installed } from './ipc';
import { commandTable } from './keys';
import { createReader } from './reader';
import { readingCommands } from './reading_commands';
import { createReading } from './reading_state';
import { createUndoList } from './undo_list';

// Commands the frame runs itself.
const frameCommands =
  /^(restore|about|panes|reopen|theme|maximize|detach|return|preferences|red|paleo|verse-chips|add-comparison|remove-comparison|pane:.*|layout:.*|named:.*)$/;

function bible(key: string): Installed {
  return {
    key,
    metadata: {
      id: key,
      kind: 'bible',
      title: key,
      short_name: key,
      language: 'en',
      direction: 'ltr',
      versification: '',
    },
    books: [
      { code: 'GEN', name: 'Genesis', chapters: 50 },
      { code: 'TOB', name: 'Tobit', chapters: 14 },
    ],
  };
}

async function setup() {
  const modules = [bible('a'), bible('b'), bible('c')];
  const program = fakeProgram({
    module_catalog: () => ({ built_in: [], modules, refused: [] }),
    read_chapter: () => [],
    map_reference: ({ reference }) => ({ references: [reference], message: null }),
  });
  const reading = createReading({ program });
  const reader = createReader({ reading, program, undo: createUndoList() });
  await reading.restore(null, () => {});
  const hooks = { openDialog: vi.fn(), focusGoTo: vi.fn(), openBible: vi.fn(), modules: vi.fn() };
  const commands = readingCommands({ reading, reader, ...hooks });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { reading, reader, commands, hooks, settle };
}

describe('the reading commands', () => {
  it('together with the frame run every command of the table', async () => {
    const { commands } = await setup();
    const unrun = commandTable.map((c) => c.id).filter((id) => !frameCommands.test(id) && !(id in commands));
    expect(unrun).toEqual([]);
  });

  it('close, move and cycle the Bible tabs', async () => {
    const { reading, commands, settle } = await setup();
    expect(reading.state.tabs).toEqual(['a', 'b', 'c']);
    commands['move-bible-right']();
    expect(reading.state.tabs).toEqual(['b', 'a', 'c']);
    commands['previous-bible']();
    await settle();
    expect(reading.state.key).toBe('b');
    commands['close-bible']();
    await settle();
    expect(reading.state.tabs).toEqual(['a', 'c']);
    expect(reading.state.key).toBe('a');
  });

  it('leave the list of an other book alone', async () => {
    const { reading, commands, settle } = await setup();
    reading.goTo({ book: 'TOB', chapter: 1 });
    await settle();
    commands['close-bible']();
    commands['move-bible-right']();
    expect(reading.state.tabs).toEqual(['a', 'b', 'c']);
  });

  it('open the dialog panels and the Go-to input', async () => {
    const { commands, hooks } = await setup();
    for (const id of ['palette', 'shortcuts', 'save', 'passage', 'passage-slash', 'open-bible', 'modules'] as const)
      commands[id]();
    expect(hooks.openDialog.mock.calls).toEqual([['palette'], ['shortcuts'], ['save']]);
    expect(hooks.focusGoTo).toHaveBeenCalledTimes(2);
    expect(hooks.openBible).toHaveBeenCalledTimes(1);
    expect(hooks.modules).toHaveBeenCalledTimes(1);
  });
});
