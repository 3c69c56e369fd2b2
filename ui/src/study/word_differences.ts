// Word differences between two texts, as the Comparison part marks them:
// the words of a text that are not in a longest common subsequence of its
// words and another text's words (compared exactly, punctuation and case
// included). White space is kept as it stands.

export interface Segment {
  text: string;
  // A word of the text outside the common subsequence.
  marked: boolean;
}

// The characters with the Unicode White_Space property.
const whiteSpaceRun = /[\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+/u;
const pieces = /([\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+)/u;

// Above this many cells the subsequence table would take too much memory
// (verse texts are a few hundred words at most); words are then marked by
// whether the other text has them at all.
const tableLimit = 4_000_000;

export function words(text: string): string[] {
  return text.split(whiteSpaceRun).filter((word) => word !== '');
}

// The text cut into words and the white space between them, marked against
// `other`. The common subsequence is walked from the start: equal words
// match and both sides advance; otherwise the side whose advance keeps the
// longer remaining subsequence advances, the text's side on a tie.
export function wordDifferences(text: string, other: string): Segment[] {
  const parts = text.split(pieces).filter((part) => part !== '');
  const mine = parts.filter((part) => !whiteSpaceRun.test(part));
  const theirs = words(other);
  const n = mine.length;
  const m = theirs.length;
  // rest[i * (m + 1) + j]: the longest common subsequence of mine[i..] and
  // theirs[j..].
  const width = m + 1;
  if ((n + 1) * width > tableLimit) {
    const known = new Set(theirs);
    return parts.map((part) => ({ text: part, marked: !whiteSpaceRun.test(part) && !known.has(part) }));
  }
  const rest = new Uint32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      rest[i * width + j] =
        mine[i] === theirs[j]
          ? rest[(i + 1) * width + j + 1] + 1
          : Math.max(rest[(i + 1) * width + j], rest[i * width + j + 1]);
    }
  }
  const matched = new Set<number>();
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (mine[i] === theirs[j]) {
      matched.add(i);
      i += 1;
      j += 1;
    } else if (rest[(i + 1) * width + j] >= rest[i * width + j + 1]) {
      i += 1;
    } else {
      j += 1;
    }
  }
  let word = 0;
  return parts.map((part) => {
    if (whiteSpaceRun.test(part)) return { text: part, marked: false };
    return { text: part, marked: !matched.has(word++) };
  });
}
