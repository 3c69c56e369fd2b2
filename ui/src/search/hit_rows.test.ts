import { describe, expect, it, vi } from 'vitest';

import { createRenderer } from '../markup/render';
import { searchMarks } from './highlight';
import { hitRows, type RowsArgs, type RowsHooks } from './hit_rows';
import type { Hit, ModuleResult } from './search';

const at = (book: string, verse: number, markup: string): Hit => ({
  reference: { book, chapter: 1, verse, part: '' },
  label: `${book} 1:${verse}`,
  markup,
  text: '',
});

function result(hits: Hit[], books: Record<string, number>): ModuleResult {
  return { key: 'kjv', title: 'KJV', kind: 'bible', total: hits.length, books, hits };
}

function setup() {
  const goTo = vi.fn();
  const pin = vi.fn();
  const renderer = createRenderer({ goTo, pin, showCard: () => {} });
  const open = vi.fn();
  const hooks: RowsHooks = {
    markup: { render: renderer.render, card: { element: null, hide: () => {} } as never },
    label: (hit) => hit.label,
    open,
  };
  const draw = (args: RowsArgs) => {
    const node = document.createElement('div');
    document.body.append(node);
    return { node, rows: hitRows(node, args, hooks) };
  };
  return { draw, open, goTo, pin, dispose: renderer.dispose };
}

// The rows as [heading or label, marked words].
const shape = (node: HTMLElement) =>
  [...node.children].map((child) =>
    child.matches('h4.search-book')
      ? child.textContent
      : [
          child.querySelector('.search-hit-open')?.textContent,
          [...child.querySelectorAll('mark.search-mark, .search-match')].map((mark) => mark.textContent),
        ],
  );

describe('hit rows', () => {
  const hits = [
    at('JHN', 1, 'love one another'),
    at('GEN', 2, '<w strong="H157" lemma="אָהַב">loved</w> him'),
    at('JHN', 3, 'God so loved'),
    at('TOB', 4, 'love thy neighbour'),
  ];
  const found = result(hits, { GEN: 40, JHN: 12 });

  it('drawn in steps, shows what drawn at once shows, grouped by book in order of first occurrence', () => {
    const { draw, dispose } = setup();
    const marks = searchMarks('love*', false);
    const args = (count: number): RowsArgs => ({
      result: found,
      hits: hits.slice(0, count),
      paleo: false,
      marks,
      currentBible: false,
    });
    const whole = draw(args(4)).node;
    const stepped = draw(args(1));
    stepped.rows.update(args(2));
    stepped.rows.update(args(4));
    const expected = [
      'John · 12 results',
      ['JHN 1:1', ['love']],
      ['JHN 1:3', ['loved']],
      'Genesis · 40 results',
      ['GEN 1:2', ['loved']],
      // A book the counts leave out counts the hits shown.
      'Tobit · 1 results',
      ['TOB 1:4', ['love']],
    ];
    expect(shape(whole)).toEqual(expected);
    expect(shape(stepped.node)).toEqual(expected);
    dispose();
  });

  it('draws a text again under the same search as nodes of its own, words and links still acting', () => {
    const { draw, goTo, pin, dispose } = setup();
    const linked = at('ROM', 5, 'love <ref target="JHN 3:16">John 3:16</ref>');
    const args = (): RowsArgs => ({
      result: result([...hits, linked], {}),
      hits: [...hits, linked],
      paleo: false,
      // The same search run again makes marks of its own.
      marks: searchMarks('love* H157', false),
      currentBible: false,
    });
    const first = draw(args()).node;
    const again = draw(args()).node;
    expect(shape(again)).toEqual(shape(first));
    const word = (node: HTMLElement) => node.querySelector<HTMLElement>('.markup-w[data-strong]')!;
    expect(word(again)).not.toBe(word(first));
    for (const node of [first, again]) {
      expect(word(node).title).toBe('אָהַב');
      expect(word(node).tabIndex).toBe(0);
      expect(word(node).getAttribute('aria-label')).toBe('Strong’s H157');
      expect(word(node).classList.contains('search-match')).toBe(true);
    }
    word(again).click();
    expect(pin).toHaveBeenCalledWith('H157');
    for (const node of [first, again]) node.querySelector<HTMLElement>('.markup-ref')!.click();
    expect(goTo).toHaveBeenCalledTimes(2);
    // Changing one drawing leaves the other whole.
    word(again).remove();
    expect(word(first)).not.toBeNull();
    dispose();
  });

  it('opens the hit of the button clicked, in the current Bible when asked', () => {
    const { draw, open, dispose } = setup();
    const { node } = draw({ result: found, hits, paleo: false, marks: searchMarks('love', false), currentBible: true });
    const buttons = [...node.querySelectorAll<HTMLButtonElement>('.search-hit:nth-of-type(2) button')];
    expect(buttons.map((button) => button.textContent)).toEqual(['JHN 1:3', 'Open in current Bible']);
    buttons[0].click();
    buttons[1].click();
    node.querySelector<HTMLElement>('.search-hit-text')!.click();
    expect(open.mock.calls).toEqual([
      [found, hits[2], false],
      [found, hits[2], true],
    ]);
    dispose();
  });
});
