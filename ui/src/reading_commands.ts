// The commands of the command table that act on the reading side and on the
// workspace dialog; the frame runs every other command itself.

import { isCanonical } from './books';
import type { FrameCommandId } from './frame_commands';
import type { CommandId } from './keys';
import type { Reader } from './reader';
import type { Reading } from './reading_state';
import type { Panel } from './workspace_dialog';

export interface ReadingCommandHooks {
  reading: Reading;
  reader: Reader;
  openDialog(panel: Panel): void;
  // Focuses the Go-to input and selects its text.
  focusGoTo(): void;
  // Clicks the reading pane's "Open Bible" control.
  openBible(): void;
  // Clicks the header's "Installed modules" button.
  modules(): void;
}

// Every command the frame does not run itself: one missing here does not
// compile.
export type ReadingCommandId = Exclude<CommandId, FrameCommandId>;

export function readingCommands(hooks: ReadingCommandHooks): Record<ReadingCommandId, () => void> {
  const { reading, reader } = hooks;
  const active = () => reading.state.key;
  // Closing and moving act on the tabs of canonical books only: the list
  // shown for other books is not the user's to arrange.
  const arranged = () => isCanonical(reading.location.book) && reading.state.tabs.includes(active());
  return {
    'close-bible': () => arranged() && reader.closeTab(active()),
    'next-bible': () => reader.cycleBible(1),
    'previous-bible': () => reader.cycleBible(-1),
    'move-bible-left': () => arranged() && reader.moveTab(active(), -1),
    'move-bible-right': () => arranged() && reader.moveTab(active(), 1),
    modules: hooks.modules,
    'open-bible': hooks.openBible,
    palette: () => hooks.openDialog('palette'),
    shortcuts: () => hooks.openDialog('shortcuts'),
    save: () => hooks.openDialog('save'),
    passage: hooks.focusGoTo,
    'passage-slash': hooks.focusGoTo,
    back: () => reader.stepHistory(-1),
    forward: () => reader.stepHistory(1),
  };
}
