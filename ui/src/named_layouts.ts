// Changes of the named layouts list made in the workspace dialog, apart
// from saving (which checks the name).

import type { NamedLayout } from './layout_rules';

// Swaps an entry with the one before it; the first stays.
export function movedUp(named: readonly NamedLayout[], index: number): NamedLayout[] {
  const list = [...named];
  if (index <= 0 || index >= list.length) return list;
  [list[index - 1], list[index]] = [list[index], list[index - 1]];
  return list;
}

// The list without an entry, and the preset after it: deleting the named
// layout that is the current preset makes "Classic" current, since nothing
// of that name is left to restore.
export function deletedNamed(
  named: readonly NamedLayout[],
  index: number,
  preset: string,
): { named: NamedLayout[]; preset: string } {
  const gone = named[index];
  const list = named.filter((_, i) => i !== index);
  const stillNamed = gone !== undefined && list.some((entry) => entry.name === gone.name);
  return { named: list, preset: gone && gone.name === preset && !stillNamed ? 'Classic' : preset };
}
