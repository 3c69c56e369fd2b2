import { describe, expect, it } from 'vitest';

import { readXml, textContent, XmlError, type XmlElement } from './xml';

const wrap = (content: string) => `<root>${content}</root>`;

// Whether the page's own XML parser (jsdom's here) takes the document.
function domAccepts(document: string): boolean {
  const parsed = new DOMParser().parseFromString(document, 'application/xml');
  return (
    parsed.getElementsByTagNameNS('http://www.mozilla.org/newlayout/xml/parsererror.xml', 'parsererror').length === 0
  );
}

function accepts(document: string): boolean {
  try {
    readXml(document);
    return true;
  } catch (error) {
    if (error instanceof XmlError) return false;
    throw error;
  }
}

const wellFormed = [
  '',
  'plain text',
  '<b>a</b><i>b</i>',
  '<br/><br />',
  '<w strong="G1 G2" lemma=\'x\'>w</w>',
  '&amp;&lt;&gt;&quot;&apos;&#233;&#xE9;&#x1F600;',
  '<![CDATA[<b>&amp;]]>',
  'a<!-- c -->b<!---->',
  '<?pi?><?pi data ?>',
  '<x:b xmlns:x="urn:a">q</x:b>',
  '<b xmlns="urn:a"><i xmlns="">x</i></b>',
  '<foreign xml:lang="el">x</foreign>',
  '<e a="1" x:a="2" xmlns:x="urn:x"/>',
  '<e xmlns:xml="http://www.w3.org/XML/1998/namespace"/>',
  'a ] b ]] c',
  '<é>x</é><_a-b.c·>y</_a-b.c·>',
  'line\r\nbreak\rhere',
  '<svg xmlns="http://www.w3.org/2000/svg" onload="x()"><script>y()</script></svg>',
  '<root>nested</root>',
];

const malformed = [
  'a<b>b',
  '<b>a</i>',
  'a&nbsp;b',
  'a & b',
  '&#0;',
  '&#xD800;',
  '&#xFFFE;',
  '&#;',
  '&#x;',
  '&#12a;',
  'a]]>b',
  'a\u0001b',
  'a\uFFFEb',
  '<b a="1" a="2"/>',
  '<e x:a="1" y:a="2" xmlns:x="urn:s" xmlns:y="urn:s"/>',
  '<b a=1/>',
  '<b a="<"/>',
  '<b a="1"c="2"/>',
  '<x:b>q</x:b>',
  '<b x:a="1"/>',
  '<e xmlns:x=""/>',
  '<e xmlns:xmlns="urn:a"/>',
  '<e xmlns:xml="urn:a"/>',
  '<e xmlns:p="http://www.w3.org/XML/1998/namespace"/>',
  '<a:b:c xmlns:a="urn:a"/>',
  '<:b/>',
  '<1b/>',
  'a<!-- x -- y -->b',
  'a<!-- x --->b',
  '<!-->',
  '<?xml version="1.0"?>',
  '<?XmL x?>',
  '<?pi',
  '<![CDATA[x',
  '<!ELEMENT x ANY>',
  '</root><root>',
  '</root>tail<root>',
  '<b',
  '<b>',
  '</b>',
  '< b/>',
];

describe('reading XML', () => {
  it.each(wellFormed)('accepts %j as the page parser does', (content) => {
    expect(domAccepts(wrap(content))).toBe(true);
    expect(accepts(wrap(content))).toBe(true);
  });

  it.each(malformed)('refuses %j as the page parser does', (content) => {
    expect(domAccepts(wrap(content))).toBe(false);
    expect(accepts(wrap(content))).toBe(false);
  });

  it('builds the tree with namespaces, plain attributes and merged text', () => {
    const root = readXml(
      wrap(
        'a&amp;<![CDATA[b]]>c<w strong=" G1\tG2\n" x:n="1" xmlns:x="urn:x">w</w><b xmlns="urn:b"><i>i</i></b><!-- c -->d',
      ),
    );
    expect(root.children[0]).toEqual({ kind: 'text', value: 'a&bc' });
    const w = root.children[1] as XmlElement;
    expect([w.local, w.namespace, [...w.attributes]]).toEqual(['w', null, [['strong', ' G1 G2 ']]]);
    const b = root.children[2] as XmlElement;
    expect([b.local, b.namespace, (b.children[0] as XmlElement).namespace]).toEqual(['b', 'urn:b', 'urn:b']);
    expect(root.children[3]).toEqual({ kind: 'text', value: 'd' });
    expect(textContent(root)).toBe('a&bcwid');
  });

  it('refuses a lone surrogate, which no UTF-8 text holds', () => {
    expect(accepts(wrap('a\uD800b'))).toBe(false);
  });

  it('turns every line end into a line feed', () => {
    expect(textContent(readXml(wrap('a\r\nb\rc\nd')))).toBe('a\nb\nc\nd');
  });
});

describe('reading XML against the page parser', () => {
  // Texts stuck together from pieces of markup, good and bad: both parsers
  // must take or refuse each alike.
  const pieces = [
    '<b>',
    '</b>',
    '<i>',
    '</i>',
    '<br/>',
    'a',
    ' ',
    '&amp;',
    '&',
    ';',
    '&#',
    'x',
    '1',
    '<!--',
    '-->',
    '-',
    '<![CDATA[',
    ']]>',
    ']',
    '<?p',
    '?>',
    '<x:y',
    'xmlns:x="u"',
    '>',
    '/>',
    '"',
    "'",
    '=',
    'a="1"',
    " b='2'",
    '<w strong="G1"',
    '\r',
    '\n',
    '\t',
    'é',
    '<',
    'xmlns=""',
    ':',
    '<e',
    '</e>',
    '</x:y>',
  ];

  it('agrees on 5000 texts', () => {
    let seed = 42;
    const next = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff);
    const disagreements: string[] = [];
    for (let n = 0; n < 5000; n++) {
      let content = '';
      for (let i = 1 + (next() % 8); i > 0; i--) content += pieces[next() % pieces.length];
      if (domAccepts(wrap(content)) !== accepts(wrap(content))) disagreements.push(content);
    }
    expect(disagreements).toEqual([]);
  });
});
