// The user's own keys and the command palette: rebinding a command to a key
// press, and finding commands by words of their names.

import { commandTable, currentKey, ignoredWhenDetached, type Command, type CommandId } from './keys';

export const differentKeyRefusal = 'Choose a different key combination.';

// Keys that move the focus or act inside lists and inputs.
const reservedKeys = new Set(['Escape', 'Enter', 'Tab', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', ' ']);
// The text-size keys take Control with "+", "=", "-" and "0" before any
// command could see them.
const textSizeKey = /^Control\+(?:Shift\+)?[+=0-]$/;

export type Shortcuts = Record<string, string>;

function ownShortcuts(value: unknown): Shortcuts {
  const out: Shortcuts = {};
  if (typeof value === 'object' && value !== null && !Array.isArray(value)) {
    for (const [id, key] of Object.entries(value)) if (typeof key === 'string') out[id] = key;
  }
  return out;
}

// The shortcuts with `id` bound to `key`, or the sentence that refuses it.
export function rebind(shortcuts: unknown, id: CommandId, key: string): Shortcuts | string {
  if (key === '' || reservedKeys.has(key) || textSizeKey.test(key)) return differentKeyRefusal;
  const taken = commandTable.find((command) => command.id !== id && currentKey(command.id, shortcuts) === key);
  if (taken) return `Already used by ${taken.name}.`;
  return { ...ownShortcuts(shortcuts), [id]: key };
}

// Commands a detached window's palette leaves out.
function paletteHides(id: CommandId): boolean {
  return ignoredWhenDetached(id) || id === 'panes';
}

// The commands whose lower-cased names hold every word of the query.
export function paletteCommands(query: string, detached: boolean): Command[] {
  const words = query
    .toLowerCase()
    .trim()
    .split(/\s+/u)
    .filter((word) => word !== '');
  return commandTable.filter((command) => {
    if (detached && paletteHides(command.id)) return false;
    const name = command.name.toLowerCase();
    return words.every((word) => name.includes(word));
  });
}
