import { expect, it } from 'vitest';

import { canonicalText } from './canonical';

it('sorts keys at every depth and writes compact JSON', () => {
  const a = { reader: { tabs: ['x'], key: 'x', history: { places: [{ verse: null, book: 'JHN' }], index: 0 } }, book: 'JHN' };
  const b = { book: 'JHN', reader: { key: 'x', history: { index: 0, places: [{ book: 'JHN', verse: null }] }, tabs: ['x'] } };
  expect(canonicalText(a)).toBe(canonicalText(b));
  expect(canonicalText(a)).toBe('{"book":"JHN","reader":{"history":{"index":0,"places":[{"book":"JHN","verse":null}]},"key":"x","tabs":["x"]}}');
  expect(canonicalText({ tabs: ['b', 'a'] })).not.toBe(canonicalText({ tabs: ['a', 'b'] }));
  expect(canonicalText(null)).toBe('null');
});
