// The hit rows of one module's results drawn into their element by hand:
// a page holds up to 1000 hits, and a reactive block or component for each
// of their parts costs more than the drawing itself. Rows are grouped by
// book in order of first occurrence; the buttons act through one listener
// on the element.

import type { Markup } from '../markup/markup';
import { groupTitle } from './chart';
import { markHit, type Marks } from './highlight';
import type { Hit, ModuleResult } from './search';

export interface RowsArgs {
  result: ModuleResult;
  hits: readonly Hit[];
  paleo: boolean;
  marks: Marks;
  // Whether each row offers "Open in current Bible".
  currentBible: boolean;
}

export interface RowsHooks {
  markup: Pick<Markup, 'render' | 'card'>;
  label(hit: Hit): string;
  open(result: ModuleResult, hit: Hit, currentBible: boolean): void;
}

// A marked text as drawn, kept to be cloned when the same text is drawn
// again under the same marks (a search run again, a page gone back to):
// cloning a tree costs a fraction of building it word by word. Only texts
// whose nodes carry nothing beyond their attributes are kept: links hold
// listeners of their own and texts shown without points remember their
// full text beside each node. Each drawer keeps its own: its words act
// through its own listeners.
const kept = new WeakMap<Markup['render'], Map<string, DocumentFragment>>();
const drawnKept = 3000;
const marksKeys = new WeakMap<Marks, string>();

function marksKey(marks: Marks): string {
  let key = marksKeys.get(marks);
  if (key === undefined) {
    key = JSON.stringify([marks.exact, marks.patterns.map((pattern) => pattern.source), [...marks.numbers].sort()]);
    marksKeys.set(marks, key);
  }
  return key;
}

function drawText(node: HTMLElement, source: string, args: RowsArgs, render: Markup['render']) {
  let drawnTexts = kept.get(render);
  if (drawnTexts === undefined) {
    drawnTexts = new Map();
    kept.set(render, drawnTexts);
  }
  const key = args.paleo ? null : `${marksKey(args.marks)}\u0000${source}`;
  const earlier = key === null ? undefined : drawnTexts.get(key);
  if (earlier !== undefined) {
    drawnTexts.delete(key!);
    drawnTexts.set(key!, earlier);
    node.replaceChildren(earlier.cloneNode(true));
    return;
  }
  node.replaceChildren(render(source, args.paleo));
  markHit(node, args.marks);
  if (key === null || node.querySelector('.markup-ref') !== null) return;
  const copy = node.ownerDocument.createDocumentFragment();
  for (const child of node.childNodes) copy.appendChild(child.cloneNode(true));
  drawnTexts.set(key, copy);
  for (const old of drawnTexts.keys()) {
    if (drawnTexts.size <= drawnKept) break;
    drawnTexts.delete(old);
  }
}

interface Group {
  heading: HTMLElement;
  last: HTMLElement;
  count: number;
}

export function hitRows(node: HTMLElement, first: RowsArgs, hooks: RowsHooks) {
  const page = node.ownerDocument;
  const opens = new WeakMap<Element, { hit: Hit; currentBible: boolean }>();
  let current = first;
  let groups = new Map<string, Group>();
  let drawn = 0;

  const hideInside = () => {
    const shown = hooks.markup.card.element;
    if (shown && node.contains(shown)) hooks.markup.card.hide();
  };

  function button(text: string, hit: Hit, currentBible: boolean, className = '') {
    const made = page.createElement('button');
    made.type = 'button';
    if (className !== '') made.className = className;
    made.textContent = text;
    opens.set(made, { hit, currentBible });
    return made;
  }

  function row(hit: Hit): HTMLElement {
    const out = page.createElement('div');
    out.className = 'search-hit';
    const actions = page.createElement('div');
    actions.className = 'search-hit-actions';
    actions.append(button(hooks.label(hit), hit, false, 'search-hit-open'));
    if (current.currentBible) actions.append(button('Open in current Bible', hit, true));
    const text = page.createElement('div');
    text.className = 'search-hit-text';
    text.dir = 'auto';
    drawText(text, hit.markup, current, hooks.markup.render);
    out.append(actions, text);
    return out;
  }

  const title = (code: string, count: number) => groupTitle(code, current.result.books, count);

  // Draws the hits from `drawn` on.
  function append() {
    const { hits } = current;
    for (; drawn < hits.length; drawn++) {
      const hit = hits[drawn];
      const code = hit.reference.book;
      const made = row(hit);
      const group = groups.get(code);
      if (group) {
        group.last.after(made);
        group.last = made;
        group.count += 1;
        if (current.result.books[code] === undefined) group.heading.textContent = title(code, group.count);
        continue;
      }
      const heading = page.createElement('h4');
      heading.className = 'search-book';
      heading.textContent = title(code, 1);
      node.append(heading, made);
      groups.set(code, { heading, last: made, count: 1 });
    }
  }

  function redraw() {
    hideInside();
    node.replaceChildren();
    groups = new Map();
    drawn = 0;
    append();
  }

  // Only the hits added since: each drawing step of a page adds to the hits
  // before it.
  function extends_(next: RowsArgs) {
    if (
      next.result !== current.result ||
      next.paleo !== current.paleo ||
      next.marks !== current.marks ||
      next.currentBible !== current.currentBible ||
      next.hits.length < drawn
    )
      return false;
    for (let index = 0; index < drawn; index++) if (next.hits[index] !== current.hits[index]) return false;
    return true;
  }

  const click = (event: MouseEvent) => {
    const target = event.target instanceof Element ? event.target.closest('button') : null;
    const open = target && node.contains(target) ? opens.get(target) : undefined;
    if (open) hooks.open(current.result, open.hit, open.currentBible);
  };
  node.addEventListener('click', click);
  redraw();

  return {
    update(next: RowsArgs) {
      const more = extends_(next);
      current = next;
      if (more) append();
      else redraw();
    },
    destroy() {
      node.removeEventListener('click', click);
      hideInside();
    },
  };
}
