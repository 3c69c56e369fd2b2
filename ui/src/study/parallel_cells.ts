// The cells of one Parallel Bibles row drawn into its element: a chapter in
// six columns is a thousand cells, drawn at once without a reactive block
// for each of their parts.

import { verseNumber } from '../bible_pane';
import type { Renderer } from '../markup/render';
import type { ParallelRow } from './parallel';

export interface CellsArgs {
  row: ParallelRow;
  paleo: boolean;
}

function element<K extends keyof HTMLElementTagNameMap>(
  page: Document,
  name: K,
  className: string,
  ...children: Array<Node | string>
): HTMLElementTagNameMap[K] {
  const made = page.createElement(name);
  made.className = className;
  made.append(...children);
  return made;
}

// Each cell: its label, its verses (headings, the raised verse number, the
// markup) and its message.
export function drawCells(node: HTMLElement, { row, paleo }: CellsArgs, render: Renderer['render']): void {
  const page = node.ownerDocument;
  const cells = row.cells.map((cell) => {
    const out = element(page, 'div', 'parallel-cell', element(page, 'small', 'parallel-label', row.label));
    out.setAttribute('role', 'cell');
    out.dir = cell.direction;
    for (const verse of cell.verses) {
      for (const heading of verse.headings) out.append(element(page, 'h4', 'verse-heading', render(heading, paleo)));
      const line = element(page, 'p', 'parallel-verse');
      if (verse.reference.verse > 0) line.append(element(page, 'sup', 'verse-number', verseNumber(verse)), ' ');
      line.append(element(page, 'span', 'parallel-text', render(verse.markup, paleo)));
      out.append(line);
    }
    if (cell.message !== '') out.append(element(page, 'p', 'study-message', cell.message));
    return out;
  });
  node.replaceChildren(...cells);
}
