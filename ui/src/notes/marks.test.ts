import { describe, expect, it } from 'vitest';

import type { MappedNote, NoteItem } from '../ipc';
import { contrastText, verseMarks } from './marks';
import { newItem } from './store';

const at = (verse: number, book = 'JHN', chapter = 3) => ({ book, chapter, verse, part: '' });
const mapped = (kind: string, verse: number, color = '#ffe08a', label = '', book = 'JHN'): MappedNote => ({
  id: `${kind}-${verse}-${color}`,
  kind,
  label,
  color,
  passage: at(verse, book),
});

describe('verse marks', () => {
  it.each([
    ['#ffe08a', '#14202c'],
    ['#000000', '#ffffff'],
    ['#8d8d8d', '#14202c'],
    ['#8c8c8c', '#ffffff'],
    ['#fff', null],
    ['yellow', null],
  ])('text over %s', (colour, text) => {
    expect(contrastText(colour)).toBe(text);
  });

  it('colours a verse by its first highlight, its label first, and marks study notes', () => {
    const label: NoteItem = { ...newItem('label', { scheme: 'eng', passage: at(1) }), id: 'red', color: '#aa0000' };
    const gone: NoteItem = { ...label, id: 'gone', color: '#00aa00', deleted: true };
    const marks = verseMarks(
      [
        mapped('highlight', 16, '#ffe08a', 'red'),
        mapped('highlight', 16, '#000000'),
        mapped('highlight', 17, '#123456', 'gone'),
        mapped('study', 17),
        mapped('bookmark', 18),
        mapped('highlight', 19, '#000000', '', 'MAT'),
      ],
      [label, gone],
      'JHN',
      3,
    );
    expect(Object.fromEntries(marks)).toEqual({
      16: { background: '#aa0000', text: '#ffffff', study: false },
      17: { background: '#123456', text: '#ffffff', study: true },
      18: { background: null, text: null, study: false },
    });
  });
});
