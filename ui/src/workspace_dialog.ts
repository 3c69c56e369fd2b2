// The workspace dialog: the command palette, the named layouts and the
// keyboard shortcuts, one panel at a time. The view shows this state and
// forwards what the user does; every change of settings goes through the
// hooks, which save.

import { keyText, type Command, type CommandId, type KeyPress } from './keys';
import { saveNamedLayout, type NamedLayout } from './layout_rules';
import { deletedNamed, movedUp } from './named_layouts';
import { paletteCommands, rebind, type Shortcuts } from './shortcuts';

export type Panel = 'palette' | 'save' | 'shortcuts';

export const panelHeads: Record<Panel, string> = {
  palette: 'Command palette',
  save: 'Named layouts',
  shortcuts: 'Keyboard shortcuts',
};

export interface DialogHooks {
  detached: boolean;
  shortcuts(): unknown;
  setShortcuts(shortcuts: Shortcuts): void;
  named(): NamedLayout[];
  preset(): string;
  // Stores the named layouts (and the preset when given) and saves.
  setNamed(named: NamedLayout[], preset?: string): void;
  currentLayout(): unknown;
  run(command: CommandId): void;
  // Opens a named layout by its index (any, not only the nine with keys).
  useNamed(index: number): void;
  changed(): void;
}

export interface DialogState {
  panel: Panel | null;
  query: string;
  selected: number;
  // The command waiting for its new keys.
  waiting: CommandId | null;
  error: string;
  name: string;
  // The named layout whose name the next save changes.
  renaming: number | null;
}

export interface WorkspaceDialog {
  readonly state: DialogState;
  open(panel: Panel): void;
  close(): void;
  matches(): Command[];
  setQuery(query: string): void;
  moveSelection(step: -1 | 1): void;
  // Closes the dialog and runs a command of the palette.
  runCommand(id: CommandId): void;
  runSelected(): void;
  wait(id: CommandId): void;
  // A key press while a command waits; answers whether it was taken.
  offerKey(event: KeyPress): boolean;
  resetShortcuts(): void;
  setName(name: string): void;
  saveNamed(): void;
  useNamed(index: number): void;
  moveNamedUp(index: number): void;
  renameNamed(index: number): void;
  deleteNamed(index: number): void;
}

export function createWorkspaceDialog(hooks: DialogHooks): WorkspaceDialog {
  const state: DialogState = {
    panel: null,
    query: '',
    selected: 0,
    waiting: null,
    error: '',
    name: '',
    renaming: null,
  };
  const changed = () => hooks.changed();
  const matches = () => paletteCommands(state.query, hooks.detached);

  function close() {
    state.panel = null;
    state.waiting = null;
    state.error = '';
    state.renaming = null;
    changed();
  }

  function runCommand(id: CommandId) {
    close();
    hooks.run(id);
  }

  return {
    state,
    open(panel) {
      state.panel = panel;
      state.query = '';
      state.selected = 0;
      state.waiting = null;
      state.error = '';
      changed();
    },
    close,
    matches,
    setQuery(query) {
      state.query = query;
      state.selected = 0;
      changed();
    },
    moveSelection(step) {
      const count = matches().length;
      if (count === 0) return;
      state.selected = Math.min(count - 1, Math.max(0, state.selected + step));
      changed();
    },
    runCommand,
    runSelected() {
      const command = matches()[state.selected];
      if (command) runCommand(command.id);
    },
    wait(id) {
      state.waiting = id;
      state.error = '';
      changed();
    },
    offerKey(event) {
      if (state.waiting === null) return false;
      const text = keyText(event);
      if (text === '') return true;
      const result = rebind(hooks.shortcuts(), state.waiting, text);
      if (typeof result === 'string') {
        state.error = result;
      } else {
        state.error = '';
        state.waiting = null;
        hooks.setShortcuts(result);
      }
      changed();
      return true;
    },
    resetShortcuts() {
      state.waiting = null;
      state.error = '';
      hooks.setShortcuts({});
      changed();
    },
    setName(name) {
      state.name = name;
      changed();
    },
    saveNamed() {
      const named = hooks.named();
      const renaming = state.renaming;
      const current = renaming !== null && named[renaming] ? named[renaming].layout : hooks.currentLayout();
      const result = saveNamedLayout(named, state.name, current, renaming);
      if (typeof result === 'string') {
        state.error = result;
        changed();
        return;
      }
      // A renamed layout that was current stays current under its new name.
      const before = renaming !== null ? named[renaming]?.name : undefined;
      const preset = before !== undefined && before === hooks.preset() ? result[renaming!].name : undefined;
      state.name = '';
      state.error = '';
      state.renaming = null;
      hooks.setNamed(result, preset);
      changed();
    },
    useNamed(index) {
      hooks.useNamed(index);
    },
    moveNamedUp(index) {
      hooks.setNamed(movedUp(hooks.named(), index));
      changed();
    },
    renameNamed(index) {
      const entry = hooks.named()[index];
      if (!entry) return;
      state.name = entry.name;
      state.renaming = index;
      changed();
    },
    deleteNamed(index) {
      const result = deletedNamed(hooks.named(), index, hooks.preset());
      if (state.renaming === index) state.renaming = null;
      else if (state.renaming !== null && state.renaming > index) state.renaming -= 1;
      hooks.setNamed(result.named, result.preset === hooks.preset() ? undefined : result.preset);
      changed();
    },
  };
}
