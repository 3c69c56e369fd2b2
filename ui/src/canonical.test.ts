import { expect, it } from 'vitest';

import { canonicalText, sameJson } from './canonical';

it('sorts keys at every depth and writes compact JSON', () => {
  const a = {
    reader: { tabs: ['x'], key: 'x', history: { places: [{ verse: null, book: 'JHN' }], index: 0 } },
    book: 'JHN',
  };
  const b = {
    book: 'JHN',
    reader: { key: 'x', history: { index: 0, places: [{ book: 'JHN', verse: null }] }, tabs: ['x'] },
  };
  expect(canonicalText(a)).toBe(canonicalText(b));
  expect(canonicalText(a)).toBe(
    '{"book":"JHN","reader":{"history":{"index":0,"places":[{"book":"JHN","verse":null}]},"key":"x","tabs":["x"]}}',
  );
  expect(canonicalText({ tabs: ['b', 'a'] })).not.toBe(canonicalText({ tabs: ['a', 'b'] }));
  expect(canonicalText(null)).toBe('null');
});

it('compares JSON values as their texts would compare', () => {
  expect(sameJson({ a: [1, { b: null }], c: 'x' }, { a: [1, { b: null }], c: 'x' })).toBe(true);
  expect(sameJson({ a: 1, b: 2 }, { b: 2, a: 1 })).toBe(false);
  expect(sameJson([1, 2], [1, 2, 3])).toBe(false);
  expect(sameJson({ a: [] }, { a: {} })).toBe(false);
  expect(sameJson({ a: undefined }, { b: undefined })).toBe(false);
  expect(sameJson(null, {})).toBe(false);
});
