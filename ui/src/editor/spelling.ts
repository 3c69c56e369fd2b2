// The words of a note whose spelling the editor checks, and what the program
// answered for each. A word is a run of letters and combining marks, with
// an apostrophe (' or ’) allowed between two of them; a run that holds a
// digit, such as the Strong's number "H430" or "3rd", is not checked, nor
// are the pieces of a web address or an e-mail address written out.

import type { Node as PmNode } from '@tiptap/pm/model';

export interface Word {
  // Offsets from the start of the text searched (or of a block's content).
  from: number;
  to: number;
  text: string;
}

// At most this many words go in one check_spelling call.
export const spellingBatch = 5000;

// Letters, marks and digits, joined by single apostrophes. Digits are
// taken into the run so that a run holding one can be left out whole.
const wordPattern = /[\p{L}\p{M}\p{N}]+(?:['’][\p{L}\p{M}\p{N}]+)*/gu;
const digit = /\p{N}/u;
const address = /(?:\b[a-z][a-z0-9+.-]*:\/\/|\bwww\.)[^\s<>"]*|[^\s<>"@]+@[^\s<>"@]+\.[^\s<>"@]+/giu;

// The stretches of a text that are web or e-mail addresses.
function addresses(text: string): Array<[number, number]> {
  if (!text.includes('://') && !text.includes('www.') && !text.includes('@')) return [];
  const found: Array<[number, number]> = [];
  address.lastIndex = 0;
  for (let match = address.exec(text); match; match = address.exec(text)) {
    found.push([match.index, match.index + match[0].length]);
  }
  return found;
}

export function findWords(text: string, offset = 0): Word[] {
  const found: Word[] = [];
  const skipped = addresses(text);
  let next = 0;
  wordPattern.lastIndex = 0;
  for (let match = wordPattern.exec(text); match; match = wordPattern.exec(text)) {
    const word = match[0];
    if (digit.test(word)) continue;
    while (next < skipped.length && skipped[next][1] <= match.index) next++;
    if (next < skipped.length && skipped[next][0] < match.index + word.length) continue;
    // A run that begins with a combining mark (after a picture, say) has no
    // letter to carry it; the mark is not part of the word.
    let start = 0;
    while (start < word.length && /\p{M}/u.test(word[start])) start++;
    if (start === word.length) continue;
    const from = match.index + start;
    found.push({ from: offset + from, to: offset + match.index + word.length, text: word.slice(start) });
  }
  return found;
}

// The text of a textblock with one position for each leaf that is not
// text (a picture, a hard break), so that an offset in it is an offset in
// the block's content. The stand-in is no letter: it ends a word.
export function textblockText(block: PmNode): string {
  let text = '';
  block.forEach((child) => {
    text += child.isText ? child.text! : '\ufffc'.repeat(child.nodeSize);
  });
  return text;
}

// The words of a top-level block, every textblock in it, at offsets from
// the block's own position (a word's document position is the block's
// position plus its offset).
export function blockWords(block: PmNode): Word[] {
  if (block.isTextblock) return findWords(textblockText(block), 1);
  const words: Word[] = [];
  block.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    for (const word of findWords(textblockText(node), pos + 2)) words.push(word);
    return false;
  });
  return words;
}

// What the program answered for each word, kept for the editor's life. A
// word learnt or ignored is correct from then on.
export class SpellingAnswers {
  private readonly known = new Map<string, boolean>();

  correct(word: string): boolean | undefined {
    return this.known.get(word);
  }

  // The words not answered yet, each once, in their order.
  unknown(words: Iterable<string>): string[] {
    const wanted = new Set<string>();
    for (const word of words) if (!this.known.has(word)) wanted.add(word);
    return [...wanted];
  }

  record(words: readonly string[], answers: readonly boolean[]): void {
    if (answers.length !== words.length) return;
    words.forEach((word, i) => this.known.set(word, answers[i] === true));
  }

  accept(word: string): void {
    this.known.set(word, true);
  }
}

export function batches<T>(items: readonly T[], size = spellingBatch): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

// Whether a word is the one being typed: an empty selection touching it at
// its end or inside it. Such a word is not newly marked until the caret
// leaves it, as a word is checked once it is finished.
export function beingTyped(word: { from: number; to: number }, caret: number | null): boolean {
  return caret !== null && word.from < caret && caret <= word.to;
}

// The order in which to check a note's top-level blocks: from the one
// holding the caret to the end, then back towards the start.
export function checkOrder(count: number, caretBlock: number): number[] {
  const start = Math.min(Math.max(caretBlock, 0), Math.max(count - 1, 0));
  const order: number[] = [];
  for (let i = start; i < count; i++) order.push(i);
  for (let i = start - 1; i >= 0; i--) order.push(i);
  return order;
}
