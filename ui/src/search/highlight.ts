// Marking a drawn hit: the words of the search text become whole-word
// patterns over folded text ("*" any run, "?" one character), Strong's
// numbers mark the tagged words that carry them, and each matching word of
// the drawn text is wrapped in a highlight mark.

export interface Marks {
  patterns: RegExp[];
  numbers: Set<string>;
  exact: boolean;
}

// Lower case, canonical decomposition, final sigma as sigma, and (unless
// the accents are to match exactly) no combining marks.
export function fold(text: string, exact: boolean): string {
  let folded = text.toLowerCase().normalize('NFD').replace(/ς/gu, 'σ');
  if (!exact) folded = folded.replace(/\p{M}/gu, '');
  return folded;
}

const strongWord = /^([HG])0*(\d+)$/iu;
const patternRun = /[\p{L}\p{N}\p{M}*?]+/gu;
const hasLetterOrDigit = /[\p{L}\p{N}]/u;

// "H0430" -> "H430"; null when the text is no Strong's number.
export function strongNumber(text: string): string | null {
  const match = strongWord.exec(text);
  if (!match) return null;
  return `${match[1].toUpperCase()}${match[2] === '' ? '0' : match[2]}`;
}

function wildcard(run: string): RegExp {
  const body = [...run]
    .map((char) => (char === '*' ? '.*' : char === '?' ? '.' : char.replace(/[.*+?^${}()|[\]\\]/gu, '\\$&')))
    .join('');
  return new RegExp(`^${body}$`, 'u');
}

export function searchMarks(text: string, exact: boolean): Marks {
  const patterns: RegExp[] = [];
  const numbers = new Set<string>();
  for (const word of text.split(/\s+/u)) {
    if (word === '' || word.startsWith('-')) continue;
    const number = strongNumber(word);
    if (number !== null) {
      numbers.add(number);
      continue;
    }
    for (const run of fold(word, exact).match(patternRun) ?? []) {
      if (hasLetterOrDigit.test(run)) patterns.push(wildcard(run));
    }
  }
  return { patterns, numbers, exact };
}

const wordRun = /[\p{L}\p{N}\p{M}]+/gu;

function matches(marks: Marks, word: string): boolean {
  const folded = fold(word, marks.exact);
  return marks.patterns.some((pattern) => pattern.test(folded));
}

// Marks the drawn hit in `root`.
export function markHit(root: HTMLElement, marks: Marks): void {
  if (marks.numbers.size > 0) {
    for (const element of root.querySelectorAll<HTMLElement>('[data-strong]')) {
      const numbers = (element.dataset.strong ?? '').split(/\s+/u).map(strongNumber);
      if (numbers.some((number) => number !== null && marks.numbers.has(number))) element.classList.add('search-match');
    }
  }
  if (marks.patterns.length === 0) return;
  const page = root.ownerDocument;
  const walker = page.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) texts.push(node as Text);
  for (const node of texts) {
    const value = node.data;
    const parts: Node[] = [];
    let last = 0;
    for (const found of value.matchAll(wordRun)) {
      if (!matches(marks, found[0])) continue;
      const start = found.index;
      if (start > last) parts.push(page.createTextNode(value.slice(last, start)));
      const mark = page.createElement('mark');
      mark.className = 'search-mark';
      mark.textContent = found[0];
      parts.push(mark);
      last = start + found[0].length;
    }
    if (parts.length === 0) continue;
    if (last < value.length) parts.push(page.createTextNode(value.slice(last)));
    node.replaceWith(...parts);
  }
}
