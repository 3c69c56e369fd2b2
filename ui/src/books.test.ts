import { expect, it } from 'vitest';

import { bookName, canonicalBooks, hebrewTanakhSections, isCanonical, referenceLabel, tanakhSections } from './books';

it('holds the 66 books, the Hebrew order over the same 39 and the reference label', () => {
  expect(canonicalBooks).toHaveLength(66);
  expect(canonicalBooks.reduce((sum, book) => sum + book.chapters, 0)).toBe(1189);
  const english = tanakhSections.flatMap((s) => s.books.map((b) => b.code)).sort();
  const hebrew = hebrewTanakhSections.flatMap((s) => s.books.map((b) => b.code)).sort();
  expect(hebrew).toEqual(english);
  expect(isCanonical('JHN')).toBe(true);
  expect(isCanonical('TOB')).toBe(false);
  expect(bookName('SNG')).toBe('Song of Solomon');
  expect(bookName('ESG')).toBe('Esther (Greek)');
  expect(bookName('XYZ')).toBe('XYZ');
  expect(referenceLabel({ book: 'JHN', chapter: 3, verse: 16, part: '' })).toBe('John 3:16');
  expect(referenceLabel({ book: 'TOB', chapter: 2, verse: 1, part: 'a' })).toBe('Tobit 2:1a');
});
