// Keys: the text of a key press ("Control+Shift+p", "Alt+1", "?"), the
// command table's ids, names and default keys, and the routing of a key
// press to a command or to the text-size keys.

import { paneIds, paneTitles, presetNames, type PaneId, type PresetName } from './layout_rules';
import type { TextSizeStep } from './appearance';

export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat?: boolean;
  isComposing?: boolean;
  defaultPrevented?: boolean;
}

const modifierKeys = ['Control', 'Meta', 'Alt', 'Shift'];

// The text of a key press; empty for a modifier alone. With Shift or Alt a
// digit key of the main keyboard is its digit, whatever character the
// keyboard layout gives for it.
export function keyText(event: KeyPress): string {
  let key = event.key;
  const digit = /^Digit([1-9])$/.exec(event.code ?? '');
  if ((event.shiftKey || event.altKey) && digit) key = digit[1];
  else if ([...key].length === 1) key = key.toLowerCase();
  if (modifierKeys.includes(key)) return '';
  const parts: string[] = [];
  if (event.ctrlKey || event.metaKey) parts.push('Control');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey && key !== '?') parts.push('Shift');
  parts.push(key);
  return parts.join('+');
}

// The command table's rows, in table order, around the rows made for every
// pane, preset and named layout: [id, name, default key].
const leadingRows = [
  ['restore', 'Restore layout', 'Control+Alt+0'],
  ['modules', 'Installed modules', 'Control+Shift+m'],
  ['preferences', 'Preferences', 'Control+,'],
  ['open-bible', 'Open a Bible', 'Control+o'],
  ['close-bible', 'Close active Bible', 'Control+w'],
  ['next-bible', 'Next Bible', 'Control+ArrowRight'],
  ['previous-bible', 'Previous Bible', 'Control+ArrowLeft'],
  ['move-bible-left', 'Move Bible tab left', 'Control+Shift+ArrowLeft'],
  ['move-bible-right', 'Move Bible tab right', 'Control+Shift+ArrowRight'],
  ['red', 'Toggle red letters', 'Control+Shift+d'],
  ['paleo', 'Toggle Hebrew letter style', 'Control+Shift+h'],
  ['verse-chips', 'Toggle verse chips', 'Control+Shift+v'],
  ['about', 'About and licences', 'F1'],
  ['panes', 'Pane menu', 'Control+Alt+p'],
  ['add-comparison', 'Add comparison Bible', 'Control+Alt+a'],
  ['remove-comparison', 'Remove last comparison Bible', 'Control+Alt+r'],
] as const;

const trailingRows = [
  ['theme', 'Light or dark', 'l'],
  ['palette', 'Command palette', 'Control+Shift+p'],
  ['shortcuts', 'Keyboard shortcuts', '?'],
  ['save', 'Save or manage named layouts', 'Control+s'],
  ['maximize', 'Fill window or restore active tile', 'm'],
  ['detach', 'Tear off active pane', 'Control+Shift+o'],
  ['return', 'Put detached panes back', 'Control+Shift+r'],
  ['reopen', 'Reopen closed tab', 'Control+Shift+t'],
  ['passage', 'Go to passage', 'Control+k'],
  ['passage-slash', 'Go to passage (alternate)', '/'],
  ['back', 'Previous passage', 'Alt+ArrowLeft'],
  ['forward', 'Next passage', 'Alt+ArrowRight'],
] as const;

// The named layouts that have a command (and a key) of their own: the
// first nine.
export const namedSlots = [0, 1, 2, 3, 4, 5, 6, 7, 8] as const;
export type NamedSlot = (typeof namedSlots)[number];

// Every command id of the table.
export type CommandId =
  | (typeof leadingRows)[number][0]
  | `pane:${PaneId}`
  | `layout:${PresetName}`
  | `named:${NamedSlot}`
  | (typeof trailingRows)[number][0];

export interface Command {
  id: CommandId;
  name: string;
  key: string;
}

function rows(list: ReadonlyArray<readonly [CommandId, string, string]>): Command[] {
  return list.map(([id, name, key]) => ({ id, name, key }));
}

const paneKeys = [
  's',
  'b',
  'c',
  'd',
  'n',
  'p',
  'i',
  'x',
  't',
  'w',
  'f',
  'v',
  'e',
  'Control+Shift+l',
  'Control+Shift+j',
  'Control+Shift+a',
];

// The command of each named layout that has one, by its index.
export const namedCommands = namedSlots.map((i) => `named:${i}` as const);

// Every command in table order, with its default key.
export const commandTable: readonly Command[] = [
  ...rows(leadingRows),
  ...paneIds.map((id, i) => ({ id: `pane:${id}` as const, name: `Show or hide ${paneTitles[id]}`, key: paneKeys[i] })),
  ...presetNames.map((name, i) => ({
    id: `layout:${name}` as const,
    name: `Restore ${name} layout`,
    key: `Alt+${i + 1}`,
  })),
  ...namedCommands.map((id, i) => ({ id, name: `Open saved layout ${i + 1}`, key: `Shift+${i + 1}` })),
  ...rows(trailingRows),
];

// The key of a command now: the user's own, else the default, else empty.
export function currentKey(id: CommandId, shortcuts: unknown): string {
  const own =
    typeof shortcuts === 'object' && shortcuts !== null ? (shortcuts as Record<string, unknown>)[id] : undefined;
  if (typeof own === 'string') return own;
  return commandTable.find((command) => command.id === id)?.key ?? '';
}

// Whether a command does nothing in a detached pane window.
export function ignoredWhenDetached(id: CommandId): boolean {
  return /^(layout|named|pane):/.test(id) || id === 'save' || id === 'detach';
}

// Whether an element takes typed text (plain keys type there).
export function isTextField(element: Element | null): boolean {
  return !!element?.closest(
    'input, textarea, select, [contenteditable=""], [contenteditable="true"], [role="textbox"]',
  );
}

// The command a key press runs, or null.
export function resolveKey(event: KeyPress, shortcuts: unknown, inTextField: boolean): CommandId | null {
  if (event.defaultPrevented || event.repeat || event.isComposing) return null;
  if (inTextField && !event.ctrlKey && !event.metaKey && !event.altKey) return null;
  const text = keyText(event);
  if (text === '') return null;
  return commandTable.find((command) => currentKey(command.id, shortcuts) === text)?.id ?? null;
}

// The text-size key of a press: Control (not Alt or Meta) with "+" or "="
// (larger), "-" (smaller) or "0" (reset), outside text fields.
export function textSizeStep(event: KeyPress, inTextField: boolean): TextSizeStep | null {
  if (!event.ctrlKey || event.altKey || event.metaKey) return null;
  if (event.isComposing || event.defaultPrevented || inTextField) return null;
  if (event.key === '+' || event.key === '=') return 'larger';
  if (event.key === '-') return 'smaller';
  if (event.key === '0') return 'reset';
  return null;
}

// The key text as the Go-to input shows it: "Control K".
export function keyLabel(text: string): string {
  return text
    .split('+')
    .map((part) => ([...part].length === 1 ? part.toUpperCase() : part))
    .join(' ');
}
