// A note body or a commentary entry written out as plain text for a study
// document: the HTML is cleaned down to a few text elements without any
// attribute (the rest unwrapped, their text kept; scripts and style sheets
// dropped with their content), each line break becomes a line feed, each
// block ends with one, and the text is trimmed at both ends.

import DOMPurify from 'dompurify';

const kept = ['p', 'div', 'br', 'h1', 'h2', 'h3', 'h4', 'li', 'tr', 'td', 'span', 'b', 'i', 'strong', 'em'];
const blocks = new Set(['P', 'DIV', 'H1', 'H2', 'H3', 'H4', 'LI', 'TR']);

export function htmlToText(html: string): string {
  const body = DOMPurify.sanitize(html, {
    ALLOWED_TAGS: kept,
    ALLOWED_ATTR: [],
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    KEEP_CONTENT: true,
    FORBID_CONTENTS: ['script', 'style'],
    RETURN_DOM: true,
  }) as HTMLElement;
  for (const br of [...body.querySelectorAll('br')]) br.replaceWith('\n');
  for (const element of [...body.querySelectorAll('*')]) {
    if (blocks.has(element.tagName)) element.append('\n');
  }
  return (body.textContent ?? '').trim();
}
