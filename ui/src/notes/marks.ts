// Highlights and study-note marks of the verses a chapter shows, from the
// notes mapped into the shown Bible's numbering: a highlight takes the
// colour of its label when that label exists and is not deleted, else its
// own; the text over a colour written "#rrggbb" is dark or white, whichever
// reads better.

import type { MappedNote, NoteItem } from '../ipc';

export function highlightColour(note: { label: string; color: string }, items: readonly NoteItem[]): string {
  if (note.label) {
    const label = items.find((item) => item.id === note.label && item.kind === 'label' && !item.deleted);
    if (label) return label.color;
  }
  return note.color;
}

// The text colour over a highlight, or null to leave it alone.
export function contrastText(colour: string): string | null {
  const found = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour);
  if (!found) return null;
  const [r, g, b] = found.slice(1).map((hex) => parseInt(hex, 16));
  return 0.299 * r + 0.587 * g + 0.114 * b > 140 ? '#14202c' : '#ffffff';
}

export interface VerseMark {
  background: string | null;
  text: string | null;
  study: boolean;
}

export function verseMarks(
  mapped: readonly MappedNote[],
  items: readonly NoteItem[],
  book: string,
  chapter: number,
): Map<number, VerseMark> {
  const marks = new Map<number, VerseMark>();
  for (const note of mapped) {
    if (note.passage.book !== book || note.passage.chapter !== chapter) continue;
    const verse = note.passage.verse;
    const mark = marks.get(verse) ?? { background: null, text: null, study: false };
    if (note.kind === 'study') mark.study = true;
    if (note.kind === 'highlight' && mark.background === null) {
      mark.background = highlightColour(note, items);
      mark.text = contrastText(mark.background);
    }
    marks.set(verse, mark);
  }
  return marks;
}
