// Drawing stored markup on the page. A stored text is parsed as XML and its
// elements are rebuilt from one fixed table, so nothing outside the table
// ever reaches the page: an unknown or namespaced element shows only its
// text, and a text that does not parse (or that declares a document type or
// an entity) is shown as it stands. Stored text is never inserted as HTML.
//
// Drawn text nodes remember the text they were made from, so that copying
// can give back the Hebrew points that the Paleo-Hebrew style hides.

import { isCanonical, otherBookNames } from '../books';
import { readXml, textContent, XmlError, type XmlElement, type XmlNode } from './xml';

// The Hebrew points the Paleo-Hebrew letter style removes: cantillation
// marks and vowel points. Maqaf, paseq, sof pasuq and nun hafukha stay.
const removedPoints = /[\u0591-\u05BD\u05BF\u05C1\u05C2\u05C4\u05C5\u05C7]/g;
const removedPoint = /^[\u0591-\u05BD\u05BF\u05C1\u05C2\u05C4\u05C5\u05C7]$/;

function isRemovedPoint(character: string): boolean {
  return removedPoint.test(character);
}

export function stripPoints(text: string): string {
  return text.replace(removedPoints, '');
}

// Where a `ref` leads.
export interface Place {
  book: string;
  chapter: number;
  verse: number | null;
}

// What drawn elements do when the user acts on them. Each is optional: a
// renderer without them draws the same elements, inert.
export interface RenderHooks {
  // Shows the Strong's card for a tagged word (outside the Bible chapter).
  showCard?(element: HTMLElement, number: string): void;
  hideCard?(): void;
  // Pins a Strong's number in the Dictionary pane.
  pin?(number: string): void;
  // Moves the location to a passage.
  goTo?(place: Place): void;
  // Resolves a `ref` target that is not a plain book code; null when it
  // is not a reference.
  resolveTarget?(target: string): Promise<Place | null>;
}

export interface Renderer {
  // The page elements of a stored text; with `strip` on, Hebrew points are
  // left out of the shown text.
  render(markup: string, strip?: boolean): DocumentFragment;
  // The text of a stored text with its points, note bodies in place.
  plainText(markup: string): string;
  // The same text as one line of single-spaced words: its lines, line
  // breaks and blocks parted by a blank, runs of white space made one,
  // nothing before or after (what a copy of a verse holds).
  lineText(markup: string): string;
  // Removes the white space at the start or the end of a drawn text node,
  // from the text it was made from as well.
  trimText(node: Text, side: 'start' | 'end'): void;
  // The full text a drawn text node was made from (its shown text when
  // nothing was removed).
  fullText(node: Text): string;
  // The text of a selection, with removed points given back.
  selectionText(range: Range): string;
  // Removes the page listeners of tagged words.
  dispose(): void;
}

// Stored element -> the page element that draws it.
const drawnAs: Record<string, string> = {
  p: 'span',
  br: 'br',
  i: 'i',
  b: 'b',
  sc: 'span',
  red: 'span',
  h: 'span',
  l: 'span',
  w: 'span',
  note: 'span',
  ref: 'span',
  foreign: 'span',
};

const strongList = /^\s*[HG]\d+(?:\s+[HG]\d+)*\s*$/u;
const languageTag = /^[A-Za-z-]+$/;
// A target written as a book code and numbers: "GEN 1:1-3", "1SA 2".
const plainTarget = /^([1-6]?[A-Z][A-Z0-9]{1,2}) ([1-9][0-9]*)(?::([0-9]+)(?:-([0-9]+))?)?$/;
const maxNumber = 4294967295;

// The Strong's numbers of a `strong` attribute, or none when it is not a
// list of H or G numbers.
export function strongNumbers(value: string | null): string[] {
  if (value === null || !strongList.test(value)) return [];
  return value.trim().split(/\s+/u);
}

// The place of a target written as a known book code with chapter and
// optional verse range; null when the program has to parse it.
export function plainPlace(target: string): Place | null {
  const match = plainTarget.exec(target);
  if (!match) return null;
  const [, code, chapterText, verseText, endText] = match;
  if (!isCanonical(code) && !(code in otherBookNames)) return null;
  const numbers = [chapterText, verseText, endText].filter((n): n is string => n !== undefined).map(Number);
  if (numbers.some((n) => n > maxNumber)) return null;
  const verse = verseText === undefined ? null : Number(verseText);
  if (verse !== null && endText !== undefined && Number(endText) < verse) return null;
  return { book: code, chapter: Number(chapterText), verse };
}

// A `lemma` as its tooltip shows it: without the "strong:" entries, which
// only repeat the word's Strong's numbers (in another form, "G0005" for
// G5) that its card and `strong` already give.
export function lemmaShown(lemma: string | undefined): string | undefined {
  if (lemma === undefined) return undefined;
  return lemma
    .split(/\s+/u)
    .filter((entry) => entry !== '' && !/^strong:/iu.test(entry))
    .join(' ');
}

// White space as the page collapses it between words.
const blankRun = /[\t\n\f\r ]+/g;
const edgeBlank = { start: /^[\t\n\f\r ]+/, end: /[\t\n\f\r ]+$/ };

// The tree of a stored text, or null when it is to be shown as it stands:
// a document type or an entity declaration, or text that is not
// well-formed.
function parse(markup: string): XmlElement | null {
  if (/<!DOCTYPE|<!ENTITY/i.test(markup)) return null;
  try {
    return readXml(`<root>${markup}</root>`);
  } catch (error) {
    if (error instanceof XmlError) return null;
    throw error;
  }
}

// The trees of the texts drawn last, most recent last, up to a total
// length: a page drawn again (a search run again, a chapter gone back to)
// is not parsed again. Drawing only reads a tree, so one tree serves every
// drawing of its text.
const parsedTexts = new Map<string, XmlElement | null>();
const parsedKept = 2_000_000;
let parsedLength = 0;

function parsed(markup: string): XmlElement | null {
  let tree = parsedTexts.get(markup);
  if (tree !== undefined) parsedTexts.delete(markup);
  else {
    tree = parse(markup);
    if (markup.length > parsedKept) return tree;
    parsedLength += markup.length;
    for (const old of parsedTexts.keys()) {
      if (parsedLength <= parsedKept) break;
      parsedTexts.delete(old);
      parsedLength -= old.length;
    }
  }
  parsedTexts.set(markup, tree);
  return tree;
}

function activate(element: HTMLElement, run: () => void) {
  element.addEventListener('click', (event) => {
    event.stopPropagation();
    run();
  });
  element.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    event.stopPropagation();
    run();
  });
}

const insideChapter = (element: Element) => element.closest('.chapter') !== null;

export function createRenderer(hooks: RenderHooks = {}, page: Document = document): Renderer {
  // Drawn text node -> the text it was made from, when points were removed.
  const full = new WeakMap<Text, string>();

  function text(value: string, strip: boolean): Text {
    const shown = strip ? stripPoints(value) : value;
    const node = page.createTextNode(shown);
    if (shown !== value) full.set(node, value);
    return node;
  }

  // Tagged words act through one set of page listeners, installed with the
  // first word drawn: a chapter holds thousands of words. Inside the Bible
  // chapter the pane handles words itself.
  let listening = false;
  let hovered: HTMLElement | null = null;
  const wordAt = (target: EventTarget | null) => {
    const element = target instanceof Element ? target.closest<HTMLElement>('.markup-w[data-strong]') : null;
    return element && !insideChapter(element) ? element : null;
  };
  const firstNumber = (element: HTMLElement) => strongNumbers(element.dataset.strong ?? null)[0];
  const enter = (event: Event) => {
    const word = wordAt(event.target);
    if (!word || word === hovered) return;
    hovered = word;
    hooks.showCard?.(word, firstNumber(word));
  };
  const leave = (event: Event) => {
    const word = wordAt(event.target);
    const next = (event as FocusEvent | PointerEvent).relatedTarget;
    if (!word || (next instanceof Node && word.contains(next))) return;
    hovered = null;
    hooks.hideCard?.();
  };
  // In the capture phase, so that a pinning click goes no further.
  const click = (event: Event) => {
    const word = wordAt(event.target);
    if (!word) return;
    event.stopPropagation();
    hooks.pin?.(firstNumber(word));
  };
  const key = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    const word = wordAt(event.target);
    if (!word || word !== event.target) return;
    event.preventDefault();
    event.stopPropagation();
    hooks.pin?.(firstNumber(word));
  };
  const listeners: Array<[string, (event: never) => void, boolean]> = [
    ['pointerover', enter, false],
    ['focusin', enter, false],
    ['pointerout', leave, false],
    ['focusout', leave, false],
    ['click', click, true],
    ['keydown', key, true],
  ];
  function listen() {
    if (listening || (!hooks.showCard && !hooks.pin)) return;
    listening = true;
    for (const [name, handler, capture] of listeners) page.addEventListener(name, handler as EventListener, capture);
  }

  function tagged(element: HTMLElement, source: XmlElement) {
    const strong = source.attributes.get('strong') ?? null;
    const numbers = strongNumbers(strong);
    const tooltip = [lemmaShown(source.attributes.get('lemma')), source.attributes.get('morph')]
      .filter((value): value is string => value !== undefined && value !== '')
      .join(' · ');
    if (tooltip !== '') element.title = tooltip;
    if (numbers.length === 0) return;
    element.dataset.strong = strong!;
    element.tabIndex = 0;
    element.setAttribute('role', 'button');
    element.setAttribute('aria-label', `Strong’s ${numbers.join(' ')}`);
    listen();
  }

  function link(element: HTMLElement, place: Place) {
    element.className = 'markup-ref';
    element.tabIndex = 0;
    element.setAttribute('role', 'link');
    activate(element, () => hooks.goTo?.({ ...place }));
  }

  function reference(element: HTMLElement, source: XmlElement) {
    element.className = 'markup-text';
    const target = source.attributes.get('target');
    if (target === undefined) return;
    const place = plainPlace(target);
    if (place) {
      link(element, place);
      return;
    }
    hooks.resolveTarget?.(target)?.then(
      (resolved) => resolved && link(element, resolved),
      () => {},
    );
  }

  function foreign(element: HTMLElement, source: XmlElement) {
    const lang = source.attributes.get('lang');
    const dir = source.attributes.get('dir');
    if (lang !== undefined && languageTag.test(lang)) element.lang = lang;
    if (dir === 'ltr' || dir === 'rtl') element.dir = dir;
  }

  function drawChildren(source: XmlElement, into: Node, strip: boolean) {
    for (const child of source.children) into.appendChild(drawNode(child, strip));
  }

  function drawNode(source: XmlNode, strip: boolean): Node {
    if (source.kind === 'text') return text(source.value, strip);
    const name = source.local;
    if (source.namespace !== null || !Object.hasOwn(drawnAs, name)) return text(textContent(source), strip);
    const element = page.createElement(drawnAs[name]);
    element.className = `markup-${name}`;
    if (name === 'w') tagged(element, source);
    else if (name === 'ref') reference(element, source);
    else if (name === 'foreign') foreign(element, source);
    if (name !== 'br') drawChildren(source, element, strip);
    return element;
  }

  function render(markup: string, strip = false): DocumentFragment {
    const fragment = page.createDocumentFragment();
    const root = parsed(markup);
    if (!root) fragment.appendChild(text(markup, strip));
    else drawChildren(root, fragment, strip);
    return fragment;
  }

  function fullText(node: Text): string {
    return full.get(node) ?? node.data;
  }

  // The part [start, end) of a node's shown text, taken from its full text:
  // a letter is taken with the points that follow it.
  function slice(node: Text, start: number, end: number): string {
    const whole = full.get(node);
    if (whole === undefined) return node.data.slice(start, end);
    let count = 0;
    let out = '';
    for (const unit of whole) {
      if (!isRemovedPoint(unit)) count += unit.length;
      if (count > start && count <= end) out += unit;
    }
    return out;
  }

  function selectionText(range: Range): string {
    const common = range.commonAncestorContainer;
    const nodes: Text[] = [];
    if (common.nodeType === Node.TEXT_NODE) nodes.push(common as Text);
    else {
      const walker = page.createTreeWalker(common, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (range.intersectsNode(node)) nodes.push(node as Text);
      }
    }
    return nodes
      .map((node) => {
        const start = node === range.startContainer ? range.startOffset : 0;
        const end = node === range.endContainer ? range.endOffset : node.data.length;
        return slice(node, start, end);
      })
      .join('');
  }

  return {
    render,
    dispose() {
      if (!listening) return;
      listening = false;
      for (const [name, handler, capture] of listeners)
        page.removeEventListener(name, handler as EventListener, capture);
    },
    plainText: (markup) => {
      const holder = page.createElement('div');
      holder.appendChild(render(markup, false));
      return holder.textContent ?? '';
    },
    lineText: (markup) => {
      const holder = page.createElement('div');
      holder.appendChild(render(markup, false));
      for (const part of holder.querySelectorAll('br, .markup-l, .markup-p, .markup-h')) {
        part.before(' ');
        part.after(' ');
      }
      return (holder.textContent ?? '').replace(blankRun, ' ').replace(/^ | $/g, '');
    },
    trimText(node, side) {
      const shown = node.data.replace(edgeBlank[side], '');
      const whole = full.get(node);
      // White space is never a removed point: the same run leaves both.
      if (whole !== undefined) full.set(node, whole.replace(edgeBlank[side], ''));
      node.data = shown;
    },
    fullText,
    selectionText,
  };
}
