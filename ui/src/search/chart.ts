// The results' book groups and the chart of hits per book. The program
// gives a module's counts per book in byte order of the codes ("1CO" before
// "GEN"); the chart draws them in the order of the books.

import { bookName, canonicalBooks, otherBookNames } from '../books';
import type { VerseRef } from '../ipc';

const order = new Map<string, number>([
  ...canonicalBooks.map((book, index) => [book.code, index] as const),
  ...Object.keys(otherBookNames).map((code, index) => [code, canonicalBooks.length + index] as const),
]);

function place(code: string): number {
  if (code === '') return Number.MAX_SAFE_INTEGER;
  return order.get(code) ?? Number.MAX_SAFE_INTEGER - 1;
}

// The name a group and a bar show: the book's name, else the code, and
// "Entries" for records without a book.
export function groupName(code: string): string {
  return code === '' ? 'Entries' : bookName(code);
}

export interface Bar {
  code: string;
  count: number;
  x: number;
  height: number;
  tooltip: string;
}

export interface Chart {
  bars: Bar[];
  width: number;
  tooltip: string;
}

export const chartHeight = 70;
const tallest = 66;
const step = 12;

export function chart(books: Readonly<Record<string, number>>): Chart {
  const entries = Object.entries(books).sort(([a], [b]) => place(a) - place(b) || (a < b ? -1 : a > b ? 1 : 0));
  const largest = Math.max(1, ...entries.map(([, count]) => count));
  const bars = entries.map(([code, count], index) => ({
    code,
    count,
    x: index * step,
    height: (count / largest) * tallest,
    tooltip: `${groupName(code)}: ${count} hits`,
  }));
  return {
    bars,
    width: Math.max(step, entries.length * step),
    tooltip: entries.map(([code, count]) => `${groupName(code)}: ${count}`).join('; '),
  };
}

export interface BookGroup<H> {
  code: string;
  title: string;
  hits: H[];
}

// A book group's heading: the module's count for the book, else the hits
// of the page in it.
export const groupTitle = (code: string, books: Readonly<Record<string, number>>, shown: number) =>
  `${groupName(code)} · ${books[code] ?? shown} results`;

// The page's hits grouped by book in order of first occurrence, each
// group's count from the module's counts.
export function bookGroups<H extends { reference: VerseRef }>(
  hits: readonly H[],
  books: Readonly<Record<string, number>>,
): BookGroup<H>[] {
  const groups = new Map<string, H[]>();
  for (const hit of hits) {
    const code = hit.reference.book;
    const list = groups.get(code);
    if (list) list.push(hit);
    else groups.set(code, [hit]);
  }
  return [...groups].map(([code, list]) => ({
    code,
    title: groupTitle(code, books, list.length),
    hits: list,
  }));
}
