// The text a passage is copied as: one line per verse row, with or without
// verse numbers, and a heading of the passage label and the Bible's title
// before the verses, after them or not at all. `text` gives a row's stored
// text as one line of single-spaced words (the renderer's lineText).

import type { Verse } from './ipc';
import type { CopyFormat } from './reading_state';

// "John 3:16–18", "Psalms 119" (when the first row is a heading, verse 0).
function passageLabel(verses: readonly Verse[], bookName: string): string {
  const first = verses[0].reference;
  if (first.verse === 0) return `${bookName} ${first.chapter}`;
  const last = verses[verses.length - 1].end_verse;
  const end = last > first.verse ? `–${last}` : '';
  return `${bookName} ${first.chapter}:${first.verse}${first.part}${end}`;
}

export function copyText(
  verses: readonly Verse[],
  bookName: string,
  title: string,
  format: CopyFormat,
  text: (markup: string) => string,
): string {
  if (verses.length === 0) return '';
  const body = verses
    .map((row) => {
      const { verse, part } = row.reference;
      let number = '';
      if (format.numbers && verse > 0) number = `${verse}${part}${row.end_verse > verse ? `–${row.end_verse}` : ''} `;
      return number + text(row.markup);
    })
    .join('\n');
  const heading = [format.reference === 'none' ? '' : passageLabel(verses, bookName), format.bible ? title : '']
    .filter((part) => part !== '')
    .join(' — ');
  if (heading === '') return body;
  return format.reference === 'before' ? `${heading}\n${body}` : `${body}\n${heading}`;
}
