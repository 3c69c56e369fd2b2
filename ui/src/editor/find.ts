// Find and replace in the note editor's document: occurrences within single
// text runs, case-sensitive, not overlapping, in document order.

import type { Node as PmNode } from '@tiptap/pm/model';

export interface Occurrence {
  from: number;
  to: number;
}

export function occurrences(doc: PmNode, text: string): Occurrence[] {
  const found: Occurrence[] = [];
  if (text === '') return found;
  doc.descendants((node, pos) => {
    if (!node.isText || !node.text) return true;
    for (let at = node.text.indexOf(text); at >= 0; at = node.text.indexOf(text, at + text.length)) {
      found.push({ from: pos + at, to: pos + at + text.length });
    }
    return false;
  });
  return found;
}

// The first occurrence that starts at or after `after`, else the first.
export function nextOccurrence(found: Occurrence[], after: number): Occurrence | null {
  return found.find((occurrence) => occurrence.from >= after) ?? found[0] ?? null;
}
