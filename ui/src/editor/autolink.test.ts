import { describe, expect, it } from 'vitest';

import { candidates, passageHref } from './autolink';

describe('candidates', () => {
  it.each([
    ['see John 3:16 today', ['John 3:16']],
    ['xy 1:1 and Gen 1:1-3', ['xy 1:1', 'Gen 1:1-3']],
    ['1 Samuel 3:4, 2Kings 2:11 and 3 jn 1:2', ['1 Samuel 3:4', '2Kings 2:11', '3 jn 1:2']],
    ['Song of Solomon 2:1', ['Song of Solomon 2:1']],
    ['Esther (Greek) 1:1', ['Esther (Greek) 1:1']],
    ['at 10:30 we met', ['at 10:30']],
    ['a 1:1, John3:16, John 3 and John 3:16a', []],
    ['JOHN 3:16', ['JOHN 3:16']],
  ])('%s', (text, found) => {
    expect(candidates(text).map((candidate) => candidate.text)).toEqual(found);
  });

  it('gives the offsets of each', () => {
    expect(candidates('see John 3:16')).toEqual([{ start: 4, end: 13, text: 'John 3:16' }]);
  });

  it('links to the encoded text', () => {
    expect(passageHref('John 3:16')).toBe('orvane:John%203%3A16');
  });
});
