// The renderer's table of cases, run by the unit tests (jsdom) and again in
// chromium, so that both page engines draw stored markup alike: each case
// is a stored text and what must be on the page for it.

import type { Renderer, RenderHooks } from './render';

export interface RenderCase {
  name: string;
  markup: string;
  strip?: boolean;
  // The drawn elements as the page serialises them.
  html?: string;
  // The text content, when no element may be drawn at all.
  textOnly?: string;
  // The markup must be shown as one unparsed text node.
  raw?: boolean;
  // Copying the shown text from `from` to `to` (offsets into the first text
  // node of the first element) gives this text.
  copy?: { from: number; to: number; text: string };
}

const word = 'בְּרֵאשִׁ֖ית';

export const renderCases: RenderCase[] = [
  { name: 'a paragraph', markup: '<p>a</p>', html: '<span class="markup-p">a</span>' },
  { name: 'a line break', markup: 'a<br/>b', html: 'a<br class="markup-br">b' },
  { name: 'italic and bold', markup: '<i>a</i><b>b</b>', html: '<i class="markup-i">a</i><b class="markup-b">b</b>' },
  {
    name: 'small capitals and red letters',
    markup: '<sc>Lord</sc><red>words</red>',
    html: '<span class="markup-sc">Lord</span><span class="markup-red">words</span>',
  },
  {
    name: 'a heading and a line',
    markup: '<h>Title</h><l>line</l>',
    html: '<span class="markup-h">Title</span><span class="markup-l">line</span>',
  },
  {
    name: 'a note shown in place',
    markup: 'a<note marker="1" kind="footnote">n</note>',
    html: 'a<span class="markup-note">n</span>',
  },
  { name: 'a word without numbers', markup: '<w>plain</w>', html: '<span class="markup-w">plain</span>' },
  {
    name: 'a word with two Strong’s numbers',
    markup: '<w strong="H7225 H0853" lemma="l" morph="m">first</w>',
    html: '<span class="markup-w" title="l · m" data-strong="H7225 H0853" tabindex="0" role="button" aria-label="Strong’s H7225 H0853">first</span>',
  },
  { name: 'a word with bare digits', markup: '<w strong="7225">x</w>', html: '<span class="markup-w">x</span>' },
  {
    name: 'a plain reference target',
    markup: '<ref target="GEN 1:1-3">Gen 1</ref>',
    html: '<span class="markup-ref" tabindex="0" role="link">Gen 1</span>',
  },
  {
    name: 'a foreign passage with language and direction',
    markup: '<foreign lang="he-IL" dir="rtl">x</foreign>',
    html: '<span class="markup-foreign" lang="he-IL" dir="rtl">x</span>',
  },
  {
    name: 'a foreign passage with a bad language',
    markup: '<foreign lang="he_IL" dir="rtl">x</foreign>',
    html: '<span class="markup-foreign" dir="rtl">x</span>',
  },
  {
    name: 'entities, references and CDATA',
    markup: '&amp; &lt; &#233; <![CDATA[<b>]]>',
    html: '&amp; &lt; é &lt;b&gt;',
  },
  { name: 'a comment and a processing instruction', markup: 'a<!-- c -->b<?pi x?>', html: 'ab' },
  { name: 'an unclosed element', markup: 'a<b>b', raw: true },
  { name: 'an unknown entity', markup: 'a&nbsp;b', raw: true },
  { name: 'a document type', markup: '<!DOCTYPE x>a', raw: true },
  { name: 'an entity declaration', markup: '<!ENTITY x "y">a', raw: true },
  { name: 'a script element', markup: '<script>window.hit = 1</script>', textOnly: 'window.hit = 1' },
  {
    name: 'an svg with a namespace',
    markup:
      '<svg xmlns="http://www.w3.org/2000/svg" onload="window.hit = 2"><script>window.hit = 3</script><b>t</b></svg>',
    textOnly: 'window.hit = 3t',
  },
  {
    name: 'a namespaced img with an event attribute',
    markup: '<h:img xmlns:h="http://www.w3.org/1999/xhtml" src="x:" onerror="window.hit = 4">i</h:img>',
    textOnly: 'i',
  },
  { name: 'a known name in a namespace', markup: '<b xmlns="urn:a">bold<i>it</i></b>', textOnly: 'boldit' },
  { name: 'an unknown element', markup: 'a<div class="x">b<i>c</i></div>', textOnly: 'abc' },
  {
    name: 'copying the middle of a stripped Hebrew word',
    markup: `<w>${word}</w>`,
    strip: true,
    html: '<span class="markup-w">בראשית</span>',
    copy: { from: 1, to: 3, text: 'ר\u05B5א' },
  },
];

// What is wrong with the drawing of a case, or null when nothing is.
export function checkCase(
  c: RenderCase,
  createRenderer: (hooks?: RenderHooks, page?: Document) => Renderer,
  page: Document,
): string | null {
  const renderer = createRenderer({}, page);
  const holder = page.createElement('div');
  page.body.appendChild(holder);
  try {
    holder.appendChild(renderer.render(c.markup, c.strip === true));
    if (c.html !== undefined && holder.innerHTML !== c.html) return `drew ${holder.innerHTML}`;
    if (c.raw) {
      const only = holder.childNodes.length === 1 && holder.firstChild?.nodeType === Node.TEXT_NODE;
      if (!only || holder.textContent !== c.markup) return `drew ${holder.innerHTML} instead of the raw text`;
    }
    if (c.textOnly !== undefined) {
      if (holder.querySelector('*')) return `drew elements: ${holder.innerHTML}`;
      if (holder.textContent !== c.textOnly) return `shows ${holder.textContent}`;
    }
    if (c.copy) {
      const node = holder.firstElementChild?.firstChild;
      if (!node || node.nodeType !== Node.TEXT_NODE) return 'has no text to copy';
      const range = page.createRange();
      range.setStart(node, c.copy.from);
      range.setEnd(node, c.copy.to);
      const copied = renderer.selectionText(range);
      if (copied !== c.copy.text) return `copies ${copied}`;
    }
    return null;
  } finally {
    holder.remove();
  }
}
