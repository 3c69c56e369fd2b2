import { getSchema } from '@tiptap/core';
import { describe, expect, it } from 'vitest';

import { noteExtensions } from './extensions';
import { batches, beingTyped, blockWords, checkOrder, findWords, SpellingAnswers } from './spelling';

describe('the words whose spelling is checked', () => {
  it.each([
    ['plain words', 'God so loved', ['God', 'so', 'loved']],
    ['apostrophes inside a word', "don't the Lord’s", ["don't", 'the', 'Lord’s']],
    ['apostrophes around a word', "'quoted' ’tis’ Jesus’", ['quoted', 'tis', 'Jesus']],
    ['two apostrophes end the word', "rock''n", ['rock', 'n']],
    ['digits leave the run out', "H430 G2316 3rd 1John 90's word", ['word']],
    ['other digits too', 'x٣ ok', ['ok']],
    ['hyphens and punctuation separate', 'well-known, (test).', ['well', 'known', 'test']],
    ['combining marks stay in the word', 'cafe\u0301 na\u0308ive', ['cafe\u0301', 'na\u0308ive']],
    ['Hebrew with points', 'בְּרֵאשִׁית בָּרָא', ['בְּרֵאשִׁית', 'בָּרָא']],
    ['Greek and Cyrillic', 'Ἐν ἀρχῇ ἦν, слово', ['Ἐν', 'ἀρχῇ', 'ἦν', 'слово']],
    ['a mark with no letter before it is left out', '\ufffc\u0301abc', ['abc']],
    [
      'web and e-mail addresses are left out',
      'see https://exampel.org/pathh, www.exampel.org or mee@exampel.org now',
      ['see', 'or', 'now'],
    ],
    ['an @ alone is no address', 'a @ b', ['a', 'b']],
    ['no words', ' 12 — ! ', []],
  ])('%s', (_name, text, words) => {
    expect(findWords(text).map((word) => word.text)).toEqual(words);
  });

  it('gives each word its offsets, moved by the offset asked', () => {
    const text = 'see Lord’s H430 word';
    for (const word of findWords(text)) expect(text.slice(word.from, word.to)).toBe(word.text);
    expect(findWords('ab cd', 10)).toEqual([
      { from: 10, to: 12, text: 'ab' },
      { from: 13, to: 15, text: 'cd' },
    ]);
  });
});

describe('the words of a top-level block', () => {
  const schema = getSchema(noteExtensions());
  const text = (value: string, marks: object[] = []) => ({ type: 'text', text: value, marks });
  const paragraph = (...content: object[]) => ({ type: 'paragraph', content });

  // Each word's text must be what the document holds at its positions.
  it.each([
    ['a paragraph', paragraph(text('God so lovved'))],
    ['marks split a word', paragraph(text('wu'), text('rld', [{ type: 'bold' }]), text(' x'))],
    ['a hard break counts one position', paragraph(text('one'), { type: 'hardBreak' }, text('two three'))],
    [
      'lists hold paragraphs',
      {
        type: 'bulletList',
        content: [
          { type: 'listItem', content: [paragraph(text('first item'))] },
          { type: 'listItem', content: [paragraph(text('second'), { type: 'hardBreak' }, text('wurld'))] },
        ],
      },
    ],
    [
      'tables hold cells',
      {
        type: 'table',
        content: [
          {
            type: 'tableRow',
            content: [
              { type: 'tableCell', content: [paragraph(text('cell one'))] },
              { type: 'tableCell', content: [paragraph(text('cell two'))] },
            ],
          },
        ],
      },
    ],
  ])('%s', (_name, block) => {
    const doc = schema.nodeFromJSON({ type: 'doc', content: [paragraph(text('before')), block] });
    const start = doc.child(0).nodeSize;
    const words = blockWords(doc.child(1));
    expect(words.length).toBeGreaterThan(0);
    for (const word of words) expect(doc.textBetween(start + word.from, start + word.to)).toBe(word.text);
  });

  it('ends a word at a leaf', () => {
    const doc = schema.nodeFromJSON({
      type: 'doc',
      content: [paragraph(text('one'), { type: 'hardBreak' }, text('two'))],
    });
    expect(blockWords(doc.child(0)).map((word) => word.text)).toEqual(['one', 'two']);
  });
});

describe('the answers kept for the editor', () => {
  it('asks each unknown word once, keeps the answers and accepts a learnt word', () => {
    const answers = new SpellingAnswers();
    expect(answers.unknown(['a', 'b', 'a', 'c'])).toEqual(['a', 'b', 'c']);
    answers.record(['a', 'b'], [true, false]);
    expect(answers.unknown(['a', 'b', 'c'])).toEqual(['c']);
    expect([answers.correct('a'), answers.correct('b'), answers.correct('c')]).toEqual([true, false, undefined]);
    answers.accept('b');
    expect(answers.correct('b')).toBe(true);
  });

  it('keeps nothing from an answer of the wrong length', () => {
    const answers = new SpellingAnswers();
    answers.record(['a', 'b'], [false]);
    expect(answers.unknown(['a', 'b'])).toEqual(['a', 'b']);
  });

  it('asks at most 5,000 words a call', () => {
    const words = Array.from({ length: 10_001 }, (_, i) => `w${i}`);
    expect(batches(words).map((batch) => batch.length)).toEqual([5000, 5000, 1]);
    expect(batches([])).toEqual([]);
  });
});

describe('what is checked when', () => {
  it.each([
    ['caret at the end', 5, true],
    ['caret inside', 3, true],
    ['caret at the start', 1, false],
    ['caret after the space', 6, false],
    ['no caret (a selection)', null, false],
  ])('a word from 1 to 5, %s: being typed %s', (_name, caret, typed) => {
    expect(beingTyped({ from: 1, to: 5 }, caret)).toBe(typed);
  });

  it.each([
    [5, 2, [2, 3, 4, 1, 0]],
    [3, 0, [0, 1, 2]],
    [3, 9, [2, 1, 0]],
    [0, 0, []],
  ])('blocks of %i from the caret in block %i', (count, caret, order) => {
    expect(checkOrder(count, caret)).toEqual(order);
  });
});
