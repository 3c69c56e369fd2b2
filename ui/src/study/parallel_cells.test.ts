import { describe, expect, it } from 'vitest';

import { createRenderer } from '../markup/render';
import type { ParallelRow } from './parallel';
import { drawCells } from './parallel_cells';
import { verse } from './test_harness';

describe('the cells of a Parallel Bibles row', () => {
  it('hold the label, each verse with its headings and number, and the message', () => {
    const row: ParallelRow = {
      reference: { book: 'PSA', chapter: 3, verse: 1, part: '' },
      label: 'Psalms 3:1',
      cells: [
        {
          direction: 'ltr',
          verses: [
            { ...verse('PSA', 3, 0, 'A Psalm of David.'), headings: ['<h>Title</h>'] },
            { ...verse('PSA', 3, 1, 'LORD, how are they <i>increased</i>'), end_verse: 2 },
          ],
          message: '',
        },
        { direction: 'rtl', verses: [], message: 'This passage does not exist in this Bible.' },
      ],
    };
    const node = document.createElement('div');
    node.append('stale');
    drawCells(node, { row, paleo: false }, createRenderer().render);
    const [first, second] = [...node.children] as HTMLElement[];
    expect(node.children).toHaveLength(2);
    expect(first.dir).toBe('ltr');
    expect(second.dir).toBe('rtl');
    expect(first.querySelector('.parallel-label')?.textContent).toBe('Psalms 3:1');
    expect(first.querySelector('h4.verse-heading')?.textContent).toBe('Title');
    expect([...first.querySelectorAll('.parallel-verse')].map((line) => line.textContent)).toEqual([
      'A Psalm of David.',
      '1–2 LORD, how are they increased',
    ]);
    expect(first.querySelector('.parallel-text i')?.textContent).toBe('increased');
    expect(second.querySelector('.study-message')?.textContent).toBe('This passage does not exist in this Bible.');
    expect(second.querySelectorAll('.parallel-verse')).toHaveLength(0);
  });
});
