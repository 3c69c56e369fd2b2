import { describe, expect, it } from 'vitest';

import { bookGroups, chart } from './chart';
import { exportLine } from './export_lines';
import { optionsSummary, emptyForm, searchableModules } from './form';
import { markHit, searchMarks, strongNumber } from './highlight';
import { readHistory, withEntry, writeHistory } from './history';
import { installed } from '../study/test_harness';

function marked(html: string, query: string, exact = false): string[] {
  const root = document.createElement('div');
  root.innerHTML = html;
  markHit(root, searchMarks(query, exact));
  return [...root.querySelectorAll('mark.search-mark, .search-match')].map((node) => node.textContent ?? '');
}

describe('highlighting', () => {
  it.each([
    ['love*', 'He loved them; lovely and love, not glove', ['loved', 'lovely', 'love']],
    ['l?ve', 'love and live, not lives or lve', ['love', 'live']],
    ['grace -hate', 'grace and hate', ['grace']],
    ['Love', 'LOVE, love.', ['LOVE', 'love']],
    // Unaccented Greek marks the accented forms; final sigma folds to sigma.
    ['λογος', 'ὁ λόγος, τοῦ λόγου', ['λόγος']],
    ['αγαπη', 'ἡ ἀγάπη', ['ἀγάπη']],
  ])('%s marks what it matches', (query, text, words) => {
    expect(marked(text, query)).toEqual(words);
  });

  it('with exact accents marks only the forms written as typed', () => {
    expect(marked('λόγος λογος', 'λόγος', true)).toEqual(['λόγος']);
  });

  it('marks the tagged words of a Strong’s number, leading zeros aside', () => {
    const html = '<span data-strong="H0430 H853">God</span> <span data-strong="H1254">created</span>';
    expect(marked(html, 'h430')).toEqual(['God']);
    expect(strongNumber('G0026')).toBe('G26');
    expect(strongNumber('Gog')).toBeNull();
  });

  it('leaves markup and a text without letters alone', () => {
    expect(marked('<b>in the beginning</b> God', '* ??')).toEqual([]);
    expect(marked('<b>in the beginning</b> God', 'beginning')).toEqual(['beginning']);
  });
});

describe('the chart and the book groups', () => {
  it('draws the bars in the order of the books, not of the codes', () => {
    const drawn = chart({ '1CO': 2, GEN: 8, REV: 1, TOB: 1, '': 3 });
    expect(drawn.bars.map((bar) => bar.code)).toEqual(['GEN', '1CO', 'REV', 'TOB', '']);
    expect(drawn.bars.map((bar) => bar.x)).toEqual([0, 12, 24, 36, 48]);
    expect(drawn.bars[0].height).toBe(66);
    expect(drawn.bars[1].height).toBeCloseTo(16.5);
    expect(drawn.bars[0].tooltip).toBe('Genesis: 8 hits');
    expect(drawn.tooltip).toBe('Genesis: 8; 1 Corinthians: 2; Revelation: 1; Tobit: 1; Entries: 3');
  });

  it('groups the page’s hits by book in order of first occurrence with the module’s counts', () => {
    const at = (book: string) => ({ reference: { book, chapter: 1, verse: 1, part: '' } });
    const groups = bookGroups([at('JHN'), at('GEN'), at('JHN')], { GEN: 40, JHN: 12 });
    expect(groups.map((g) => [g.title, g.hits.length])).toEqual([
      ['John · 12 results', 2],
      ['Genesis · 40 results', 1],
    ]);
  });
});

describe('export lines', () => {
  it.each([
    [true, ['KJV', 'John 3:16', 'For God\r\n\tso'], 'KJV\tJohn 3:16\tFor God so'],
    [true, ['KJV', 'x', '=1+1'], "KJV\tx\t'=1+1"],
    [true, ['+T', '@x', '-y'], "'+T\t'@x\t'-y"],
    [false, ['KJV', 'John 3:16', '=1\n2'], 'KJV — John 3:16 — =1 2'],
  ])('tab separated %s: %j', (tabs, [title, label, text], line) => {
    expect(exportLine(title, label, text, tabs)).toBe(line);
  });
});

describe('the form', () => {
  it('sums up its options and lists the searchable modules', () => {
    const form = emptyForm();
    expect(optionsSummary(form)).toBe('Options · Whole Bible · Current Bible');
    form.modules = ['a', 'b'];
    form.range = 'Torah';
    expect(optionsSummary(form)).toBe('Options · Torah · 2 modules');
    const modules = [
      installed('/a.bible', 'bible', 'A'),
      installed('/b.book', 'book', 'Empty book'),
      installed('/c.book', 'book', 'Book', { books: ['GEN'] }),
      installed('/d.maps', 'maps', 'Maps'),
      installed('/e.lexicon', 'lexicon', 'Lexicon'),
    ];
    expect(searchableModules(modules).map((m) => m.metadata.title)).toEqual(['A', 'Book', 'Lexicon']);
  });
});

describe('the history', () => {
  const stored = (value: string | null) => ({ getItem: () => value });
  it.each([
    [null, []],
    ['not json', []],
    ['{"a":1}', []],
    ['["love", 3, null, "grace"]', ['love', 'grace']],
    [JSON.stringify(Array.from({ length: 30 }, (_, i) => `w${i}`)), Array.from({ length: 20 }, (_, i) => `w${i}`)],
  ])('reads %s defensively', (value, history) => {
    expect(readHistory(stored(value))).toEqual(history);
  });

  it('puts a text first once and keeps 20; a refused write is ignored', () => {
    const full = Array.from({ length: 20 }, (_, i) => `w${i}`);
    expect(withEntry(full, 'w5').slice(0, 2)).toEqual(['w5', 'w0']);
    expect(withEntry(full, 'new')).toHaveLength(20);
    const refusing = {
      setItem() {
        throw new Error('QuotaExceededError');
      },
    };
    expect(() => writeHistory(refusing, ['a'])).not.toThrow();
  });
});
