// Passage references written in a note's text, found for automatic links:
// a book name (the English names of the book table, longest first) or a
// word of two or more letters, optionally after a digit 1 to 3, then a
// chapter, ":" and a verse, optionally "-" and a last verse, between word
// boundaries, letters in any case. The reference parser decides which of
// them are passages.

import { canonicalBooks, otherBookNames } from '../books';

export interface Candidate {
  // Offsets in the text searched.
  start: number;
  end: number;
  text: string;
}

let pattern: RegExp | null = null;

function candidatePattern(): RegExp {
  if (pattern) return pattern;
  const names = [...canonicalBooks.map((book) => book.name), ...Object.values(otherBookNames)]
    .sort((a, b) => b.length - a.length)
    .map((name) => name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/ /g, '\\s+'));
  pattern = new RegExp(`\\b(?:${names.join('|')}|(?:[1-3] *)?[A-Za-z]{2,})\\s+[0-9]+:[0-9]+(?:-[0-9]+)?\\b`, 'gi');
  return pattern;
}

export function candidates(text: string): Candidate[] {
  const found: Candidate[] = [];
  const search = candidatePattern();
  search.lastIndex = 0;
  for (let match = search.exec(text); match; match = search.exec(text)) {
    found.push({ start: match.index, end: match.index + match[0].length, text: match[0] });
  }
  return found;
}

// The address of a confirmed passage link.
export function passageHref(text: string): string {
  return `orvane:${encodeURIComponent(text)}`;
}
