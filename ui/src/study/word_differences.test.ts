import { describe, expect, it } from 'vitest';

import { wordDifferences } from './word_differences';

// The marked words of a text, and the text given back whole.
function marked(text: string, other: string): string[] {
  const segments = wordDifferences(text, other);
  expect(segments.map((s) => s.text).join('')).toBe(text);
  return segments.filter((s) => s.marked).map((s) => s.text);
}

describe('word differences', () => {
  const cases: Array<[string, string, string, string[]]> = [
    ['the example', 'In the beginning God created', 'In the beginning was the Word', ['God', 'created']],
    ['the other way round', 'In the beginning was the Word', 'In the beginning God created', ['was', 'the', 'Word']],
    ['the same text', 'For God so loved', 'For God so loved', []],
    ['an empty other text', 'For God', '', ['For', 'God']],
    ['an empty text', '', 'For God', []],
    ['case and punctuation count', 'For God, so Loved', 'For God so loved', ['God,', 'Loved']],
    // a b against b a: one word in common; on the tie the text's side
    // advances, so its second word is matched.
    ['a tie advances the text', 'a b', 'b a', ['a']],
    ['repeated words match in order', 'the the the', 'the', ['the', 'the']],
  ];
  for (const [name, text, other, expected] of cases) {
    it(name, () => expect(marked(text, other)).toEqual(expected));
  }

  it('keeps the white space between words as it stands', () => {
    const segments = wordDifferences('  In\u00a0the\n beginning ', 'In beginning');
    expect(segments).toEqual([
      { text: '  ', marked: false },
      { text: 'In', marked: false },
      { text: '\u00a0', marked: false },
      { text: 'the', marked: true },
      { text: '\n ', marked: false },
      { text: 'beginning', marked: false },
      { text: ' ', marked: false },
    ]);
  });

  it('marks words the other lacks when the texts are too long for the table', () => {
    const text = Array.from({ length: 2500 }, (_, i) => `w${i % 50}`).join(' ');
    const other = Array.from({ length: 2500 }, (_, i) => `w${i % 40}`).join(' ');
    const marks = new Set(marked(text, other));
    expect([...marks].sort()).toEqual(Array.from({ length: 10 }, (_, i) => `w${40 + i}`).sort());
  });
});
