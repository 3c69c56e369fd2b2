// The cleaning of note HTML before it enters or leaves the note editor: the
// first content, the text of a newly shown note, pasted HTML, the HTML
// handed on after changes, and source text applied. Web videos become
// links, inline bold, italic and the like become elements, the sanitiser
// keeps the editor's elements and attributes only, and a second pass keeps
// embedded pictures, the program's link schemes and the editor's own style
// values. Schemes and picture prefixes come out in small letters: the
// program compares them exactly.

import DOMPurify, { type Config } from 'dompurify';

const allowedTags = [
  'p', 'br', 'strong', 'b', 'em', 'i', 'u', 's', 'sub', 'sup', 'span', 'mark', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
  'blockquote', 'pre', 'code', 'ul', 'ol', 'li', 'label', 'input', 'div', 'table', 'thead', 'tbody', 'tr', 'th', 'td',
  'colgroup', 'col', 'img', 'a', 'hr',
]; // prettier-ignore

const allowedAttributes = [
  'href', 'src', 'alt', 'title', 'style', 'dir', 'colspan', 'rowspan', 'colwidth', 'width', 'height', 'data-type',
  'data-checked', 'type', 'checked',
]; // prettier-ignore

// Elements that leave with everything inside them.
const droppedWithContent = [
  'annotation-xml', 'audio', 'desc', 'foreignobject', 'head', 'iframe', 'math', 'mi', 'mn', 'mo', 'ms', 'mtext',
  'noembed', 'noframes', 'noscript', 'plaintext', 'script', 'selectedcontent', 'style', 'svg', 'template', 'title',
  'video', 'xmp',
]; // prettier-ignore

const config: Config = {
  ALLOWED_TAGS: allowedTags,
  ALLOWED_ATTR: allowedAttributes,
  ALLOW_DATA_ATTR: true,
  ALLOW_ARIA_ATTR: true,
  KEEP_CONTENT: true,
  FORBID_CONTENTS: droppedWithContent,
  // Addresses are judged by the hook below; this only lets the program's
  // own schemes through the sanitiser's general check of attribute values.
  ALLOWED_URI_REGEXP: /^(?:(?:https?|mailto|orvane|strong):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
};

const addressPrefix = /^(?:https?:|mailto:|orvane:|strong:|data:image\/(?:png|jpeg|webp);base64,)/i;
const linkPrefix = /^(?:https?:\/\/|mailto:|orvane:|strong:)/i;
const picturePrefix = /^data:image\/(?:png|jpeg|webp);base64,/i;
const picture = /^data:image\/(?:png|jpeg|webp);base64,[A-Za-z0-9+/=\s]*$/i;
const videoAddress = /^https?:\/\//i;

let purifier: ReturnType<typeof DOMPurify> | null = null;

function sanitiser(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier;
  purifier = DOMPurify(window);
  purifier.addHook('uponSanitizeAttribute', (_node, data) => {
    if ((data.attrName === 'href' || data.attrName === 'src') && !addressPrefix.test(data.attrValue)) {
      data.keepAttr = false;
    }
  });
  return purifier;
}

// A scheme or picture prefix in small letters, the rest as it was.
export function lowerPrefix(address: string, prefix: RegExp): string {
  const found = prefix.exec(address);
  return found ? found[0].toLowerCase() + address.slice(found[0].length) : address;
}

export const fonts = ['Noto Sans', 'Noto Sans Hebrew', 'Noto Sans Samaritan', 'Noto Sans Phoenician', 'BaR Paleo 2.0'];

const colour = (value: string) =>
  /^#[0-9a-f]{3,8}$/i.test(value) || /^rgba?\([0-9 .,%]*\)$/i.test(value) || /^[a-z]+$/i.test(value);

const styleRules: Record<string, (value: string) => boolean> = {
  color: colour,
  'background-color': colour,
  'font-size': (value) => /^[0-9]{1,2}(?:px|pt)$/.test(value),
  'text-align': (value) => ['left', 'right', 'center', 'justify'].includes(value),
  'line-height': (value) => ['1', '1.5', '2', '2.5', '3'].includes(value),
  'margin-left': (value) => /^(?:0|(?:0|24|48|72|96|120)px)$/.test(value),
  'font-family': (value) => fonts.includes(value.replace(/["']/g, '')),
};

// The declarations of a style attribute, split at semicolons outside
// brackets and quotes.
export function declarations(style: string): Array<[string, string]> {
  const found: Array<[string, string]> = [];
  let depth = 0;
  let quote = '';
  let start = 0;
  const take = (end: number) => {
    const text = style.slice(start, end);
    const colon = text.indexOf(':');
    if (colon > 0) found.push([text.slice(0, colon).trim().toLowerCase(), text.slice(colon + 1).trim()]);
    start = end + 1;
  };
  for (let i = 0; i < style.length; i++) {
    const c = style[i];
    if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '(') depth++;
    else if (c === ')') depth = Math.max(0, depth - 1);
    else if (c === ';' && depth === 0) take(i);
  }
  take(style.length);
  return found;
}

export function cleanStyle(style: string): string {
  return declarations(style)
    .filter(([property, value]) => styleRules[property]?.(value) === true)
    .map(([property, value]) => `${property}: ${value}`)
    .join('; ');
}

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

// Web videos become links to them; other embedded frames go.
function videosToLinks(root: HTMLElement) {
  const doc = root.ownerDocument;
  for (const element of [...root.querySelectorAll('iframe, video, embed')]) {
    const src = element.getAttribute('src') ?? element.querySelector('source')?.getAttribute('src') ?? '';
    if (videoAddress.test(src)) {
      const link = doc.createElement('a');
      link.setAttribute('href', src);
      link.textContent = `Video: ${src}`;
      element.replaceWith(link);
    } else {
      element.remove();
    }
  }
}

const styleElements: Array<[string, (style: CSSStyleDeclaration, raw: Map<string, string>) => boolean]> = [
  [
    'strong',
    (_style, raw) => {
      const weight = (raw.get('font-weight') ?? '').toLowerCase();
      return weight === 'bold' || weight === 'bolder' || (/^[0-9]+$/.test(weight) && Number(weight) >= 600);
    },
  ],
  ['em', (_style, raw) => (raw.get('font-style') ?? '').toLowerCase() === 'italic'],
  ['u', (_style, raw) => /underline/i.test(raw.get('text-decoration') ?? raw.get('text-decoration-line') ?? '')],
  ['s', (_style, raw) => /line-through/i.test(raw.get('text-decoration') ?? raw.get('text-decoration-line') ?? '')],
  ['sup', (_style, raw) => (raw.get('vertical-align') ?? '').toLowerCase() === 'super'],
  ['sub', (_style, raw) => (raw.get('vertical-align') ?? '').toLowerCase() === 'sub'],
];

// Inline bold, italic, underline, strike-through, superscript and
// subscript become elements inside the styled element, the last outermost.
function stylesToElements(root: HTMLElement) {
  const doc = root.ownerDocument;
  for (const element of [...root.querySelectorAll<HTMLElement>('[style]')]) {
    const raw = new Map(declarations(element.getAttribute('style') ?? ''));
    for (const [name, applies] of styleElements) {
      if (!applies(element.style, raw)) continue;
      const wrapper = doc.createElement(name);
      wrapper.append(...element.childNodes);
      element.append(wrapper);
    }
  }
}

// Addresses whose scheme or picture prefix is written in capitals are
// written in small letters first, so that no check refuses them for that.
function lowerAddresses(root: HTMLElement) {
  for (const element of [...root.querySelectorAll('[href], [src]')]) {
    for (const name of ['href', 'src']) {
      const value = element.getAttribute(name);
      if (value === null) continue;
      const lowered = lowerPrefix(lowerPrefix(value, linkPrefix), picturePrefix);
      if (lowered !== value) element.setAttribute(name, lowered);
    }
  }
}

function secondPass(root: HTMLElement) {
  for (const element of [...root.querySelectorAll('*')]) {
    const tag = element.tagName;
    if (tag === 'IMG') {
      const src = element.getAttribute('src') ?? '';
      if (!picture.test(src)) {
        element.remove();
        continue;
      }
      element.setAttribute('src', lowerPrefix(src, picturePrefix));
    }
    if (tag === 'A' && element.hasAttribute('href')) {
      const href = element.getAttribute('href') ?? '';
      if (linkPrefix.test(href)) element.setAttribute('href', lowerPrefix(href, linkPrefix));
      else element.removeAttribute('href');
    }
    if (tag === 'INPUT' && (element.getAttribute('type') ?? '').toLowerCase() !== 'checkbox') {
      element.remove();
      continue;
    }
    const style = element.getAttribute('style');
    if (style !== null) {
      const kept = cleanStyle(style);
      if (kept === '') element.removeAttribute('style');
      else element.setAttribute('style', kept);
    }
    const dir = element.getAttribute('dir');
    if (dir !== null && !['ltr', 'rtl', 'auto'].includes(dir)) element.removeAttribute('dir');
  }
}

export function clean(html: string): string {
  if (html === '') return '';
  return cleanBody(parse(html).body);
}

// The cleaning of HTML already in a page tree (the editor's own output, so
// that it is not written out and read again first). Changes `root`.
export function cleanBody(root: HTMLElement): string {
  videosToLinks(root);
  stylesToElements(root);
  lowerAddresses(root);
  const holder = root.ownerDocument.createElement('div');
  holder.append(...root.childNodes);
  const body = sanitiser().sanitize(holder, { ...config, RETURN_DOM: true }) as HTMLElement;
  const sanitised = body.firstElementChild?.innerHTML ?? '';
  const second = parse(sanitised);
  secondPass(second.body);
  return second.body.innerHTML;
}
