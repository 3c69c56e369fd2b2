// One verse row of the chapter as the Bible pane draws it: the verse
// number, the stored text and a button per footnote. The number stands
// directly before the verse's first letter, with no white space between
// them, so that no line can end after the number; when the verse begins
// with a line of poetry (or another block of its text) the number goes into
// that line, and the footnotes follow the last letter, inside the last
// line. A verse that begins with a block is itself laid out as a block, so
// that it starts a line of its own; line breaks before its first block are
// dropped (the block starts a new line anyway) and shown as a small gap.

import { footnoteText, verseNumber } from './bible_pane';
import type { Verse } from './ipc';
import type { Renderer } from './markup/render';

export interface VerseRowDrawing {
  // The verse begins with a block of its text (a line of poetry).
  block: boolean;
  // Line breaks stood before that block.
  gap: boolean;
}

const blockClasses = ['markup-l', 'markup-p', 'markup-h'];
const isBlock = (node: Node): node is HTMLElement =>
  node instanceof HTMLElement && blockClasses.some((name) => node.classList.contains(name));
const isBreak = (node: Node) => node instanceof HTMLElement && node.tagName === 'BR';
const isText = (node: Node): node is Text => node.nodeType === Node.TEXT_NODE;
// White space as the page collapses it.
const blank = /^[\t\n\f\r ]*$/;
const isBlankText = (node: Node) => isText(node) && blank.test(node.data);
// Nothing to read in it: white space only (a footnote anchor, an empty
// line).
const isEmpty = (node: Node): boolean => (node.textContent ?? '').replace(/[\t\n\f\r ]/g, '') === '';

// The first (or last) node of `parent` that holds something to read.
function edgeNode(parent: Node, side: 'start' | 'end'): ChildNode | null {
  const children = [...parent.childNodes];
  if (side === 'end') children.reverse();
  return children.find((child) => !isEmpty(child) && !isBreak(child)) ?? null;
}

// Takes the white space off the start (or end) of what `node` shows, down
// its first (or last) children: it would make a place where a line could
// end.
function trimEdge(node: Node, side: 'start' | 'end', renderer: Pick<Renderer, 'trimText'>) {
  let current: Node | null = node;
  while (current) {
    if (isText(current)) {
      renderer.trimText(current, side);
      if (current.data !== '') return;
      const next: Node | null = side === 'start' ? current.nextSibling : current.previousSibling;
      current.remove();
      current = next;
      continue;
    }
    const child: ChildNode | null = side === 'start' ? current.firstChild : current.lastChild;
    if (child && isBlankText(child) && (side === 'start' ? child.nextSibling : child.previousSibling)) {
      child.remove();
      continue;
    }
    current = child;
  }
}

export interface VerseRowParts {
  row: Verse;
  // The text drawn (Hebrew points left out when asked).
  text: DocumentFragment;
  renderer: Pick<Renderer, 'trimText'>;
  // Shows a footnote's body (the click goes no further).
  showNote(markup: string, event: Event): void;
  // When the verse has a study note: opens it (the "✎" marker, before the
  // footnotes; the click goes no further).
  openStudyNote?: (event: Event) => void;
  page?: Document;
}

// A span in the role of a button: a button element would be laid out as
// one unit, which a line may end before whatever stands next to it.
function inlineButton(page: Document, className: string, text: string, label: string, press: (event: Event) => void) {
  const button = page.createElement('span');
  button.className = className;
  button.setAttribute('role', 'button');
  button.tabIndex = 0;
  button.textContent = text;
  button.setAttribute('aria-label', label);
  const show = (event: Event) => {
    event.stopPropagation();
    press(event);
  };
  button.addEventListener('click', show);
  button.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    show(event);
  });
  return button;
}

// Draws the row into `node` (its children are replaced).
export function drawVerseRow(node: HTMLElement, parts: VerseRowParts): VerseRowDrawing {
  const { row, text, renderer } = parts;
  const page = parts.page ?? document;
  const body = page.createElement('span');
  body.className = 'verse-text';
  body.append(text);

  // Where the verse begins: inside its first block, after the breaks
  // before it, or at its first inline part.
  let head: Node = body;
  let first = edgeNode(body, 'start');
  const block = first !== null && isBlock(first);
  let gap = false;
  if (first && block) {
    for (const child of [...body.childNodes]) {
      if (child === first) break;
      if (isBreak(child)) {
        child.remove();
        gap = true;
      }
    }
    head = first;
    first = edgeNode(first, 'start');
  }
  const label = verseNumber(row);
  if (label !== '') {
    // A no-break space parts the number from the word without letting a
    // line end between them; a copy of the text gets a plain space.
    const number = page.createElement('span');
    number.className = 'verse-number';
    number.textContent = `${label}\u00a0`;
    if (first) {
      trimEdge(first, 'start', renderer);
      head.insertBefore(number, first);
    } else {
      head.appendChild(number);
    }
  }

  const openStudyNote = parts.openStudyNote;
  if (row.notes.length > 0 || openStudyNote) {
    // After the last letter, inside the last block when the text ends
    // with one.
    let tail: Node = body;
    let last = edgeNode(body, 'end');
    while (last && isBlock(last)) {
      tail = last;
      last = edgeNode(last, 'end');
    }
    if (last) trimEdge(last, 'end', renderer);
    const anchor = last ? last.nextSibling : null;
    // A word joiner before each button keeps it on the line of the last
    // letter. None of it is copied with the text.
    const notes = page.createElement('span');
    notes.className = 'footnotes';
    tail.insertBefore(notes, anchor);
    if (openStudyNote) {
      notes.append(
        '\u2060',
        inlineButton(page, 'note-marker', '✎', `Study note for verse ${row.reference.verse}`, openStudyNote),
      );
    }
    row.notes.forEach((note, index) => {
      const shown = footnoteText(note.marker, index);
      notes.append(
        '\u2060',
        inlineButton(page, 'footnote', shown, `Footnote ${shown}`, (event) => parts.showNote(note.markup, event)),
      );
    });
  }

  node.replaceChildren(body);
  return { block, gap };
}
