// A strict reader of XML 1.0 element content with namespaces, for stored
// markup. It builds a small tree of its own instead of page nodes: the
// browser's own XML parser makes SVG and XHTML elements, whose event
// attributes the page's security policy then has to refuse (and report),
// even though nothing of such a tree is ever shown. Malformed input is
// reported, never repaired.
//
// Only the five predefined entities and character references are known (a
// stored text has no document type). Comments and processing instructions
// are checked and left out of the tree.

export interface XmlText {
  kind: 'text';
  value: string;
}

export interface XmlElement {
  kind: 'element';
  // The local name and the namespace (null for none).
  local: string;
  namespace: string | null;
  // Attributes in no namespace, by local name.
  attributes: Map<string, string>;
  children: XmlNode[];
}

export type XmlNode = XmlText | XmlElement;

export class XmlError extends Error {}

const xmlNamespace = 'http://www.w3.org/XML/1998/namespace';
const xmlnsNamespace = 'http://www.w3.org/2000/xmlns/';
const predefined: Record<string, string> = { lt: '<', gt: '>', amp: '&', apos: "'", quot: '"' };

const nameStart =
  'A-Z_a-z\\u00C0-\\u00D6\\u00D8-\\u00F6\\u00F8-\\u02FF\\u0370-\\u037D\\u037F-\\u1FFF\\u200C-\\u200D\\u2070-\\u218F' +
  '\\u2C00-\\u2FEF\\u3001-\\uD7FF\\uF900-\\uFDCF\\uFDF0-\\uFFFD\\u{10000}-\\u{EFFFF}';
const nameRest = `${nameStart}\\-.0-9\\u00B7\\u0300-\\u036F\\u203F-\\u2040`;
// A name without colons; a qualified name is one or two of them.
const ncName = `[${nameStart}][${nameRest}]*`;
const qualifiedName = new RegExp(`^(?:(${ncName}):)?(${ncName})$`, 'u');
// Any XML name (colons allowed), as the tag reader takes it.
const nameAt = new RegExp(`[:${nameStart}][:${nameRest}]*`, 'uy');
// Characters XML allows: tab, line feed, carriage return and the rest of
// the planes but surrogates, U+FFFE and U+FFFF.
const badCharacter = /[^\t\n\r\u0020-\uD7FF\uE000-\uFFFD\u{10000}-\u{10FFFF}]/u;
const whiteSpace = /[ \t\r\n]/;
// The bindings of an element that declares none (never changed).
const noBindings: ReadonlyMap<string, string> = new Map();
// A run of text without markup characters.
const plainRun = /[^<&\]]+/y;

function isCharacter(code: number): boolean {
  return (
    code === 0x9 ||
    code === 0xa ||
    code === 0xd ||
    (code >= 0x20 && code <= 0xd7ff) ||
    (code >= 0xe000 && code <= 0xfffd) ||
    (code >= 0x10000 && code <= 0x10ffff)
  );
}

interface OpenTag {
  name: string;
  element: XmlElement;
  // The namespace bindings this element declared.
  scope: ReadonlyMap<string, string>;
}

// Reads a whole document that is one element; throws XmlError on the first
// thing that is not well-formed.
export function readXml(source: string): XmlElement {
  if (badCharacter.test(source)) throw new XmlError('Character not allowed in XML');
  // End-of-line handling: every CR LF pair and every lone CR is a line feed.
  const text = source.replace(/\r\n?/g, '\n');
  let at = 0;
  const stack: OpenTag[] = [];
  const bindings: Array<ReadonlyMap<string, string>> = [new Map([['xml', xmlNamespace]])];
  let root: XmlElement | null = null;
  let done = false;

  const fail = (what: string): never => {
    throw new XmlError(`${what} at offset ${at}`);
  };
  const lookup = (prefix: string): string | undefined => {
    for (let i = bindings.length - 1; i >= 0; i--) {
      const uri = bindings[i].get(prefix);
      if (uri !== undefined) return uri;
    }
    return undefined;
  };
  const current = () => stack[stack.length - 1]?.element ?? null;

  function readName(): string {
    nameAt.lastIndex = at;
    const match = nameAt.exec(text);
    if (!match) return fail('Name expected');
    at += match[0].length;
    return match[0];
  }

  function skipSpace(): boolean {
    const start = at;
    while (at < text.length) {
      const code = text.charCodeAt(at);
      if (code !== 0x20 && code !== 0x9 && code !== 0xa && code !== 0xd) break;
      at++;
    }
    return at > start;
  }

  // A reference after "&": the character or predefined entity it stands for.
  function readReference(): string {
    const end = text.indexOf(';', at);
    if (end < 0) return fail('Unterminated reference');
    const body = text.slice(at + 1, end);
    let value: string;
    if (body.startsWith('#x')) {
      if (!/^#x[0-9a-fA-F]+$/.test(body)) return fail('Bad character reference');
      value = fromCode(parseInt(body.slice(2), 16));
    } else if (body.startsWith('#')) {
      if (!/^#[0-9]+$/.test(body)) return fail('Bad character reference');
      value = fromCode(parseInt(body.slice(1), 10));
    } else {
      if (!Object.hasOwn(predefined, body)) return fail('Undefined entity');
      value = predefined[body];
    }
    at = end + 1;
    return value;
  }

  function fromCode(code: number): string {
    if (!Number.isSafeInteger(code) || !isCharacter(code)) return fail('Reference to a character not allowed in XML');
    return String.fromCodePoint(code);
  }

  function addText(value: string) {
    const parent = current();
    if (!parent) {
      if (/[^ \t\n]/.test(value)) fail('Text outside the root element');
      return;
    }
    const last = parent.children[parent.children.length - 1];
    if (last?.kind === 'text') last.value += value;
    else parent.children.push({ kind: 'text', value });
  }

  function readCharacterData() {
    let out = '';
    while (at < text.length && text[at] !== '<') {
      plainRun.lastIndex = at;
      const run = plainRun.exec(text);
      if (run) {
        out += run[0];
        at += run[0].length;
      } else if (text[at] === '&') {
        out += readReference();
      } else if (text.startsWith(']]>', at)) {
        fail('"]]>" in text');
      } else {
        out += text[at];
        at++;
      }
    }
    if (out !== '') addText(out);
  }

  function readAttributeValue(): string {
    const quote = text[at];
    if (quote !== '"' && quote !== "'") return fail('Quoted attribute value expected');
    at++;
    let out = '';
    while (true) {
      if (at >= text.length) return fail('Unterminated attribute value');
      const c = text[at];
      if (c === quote) break;
      if (c === '<') return fail('"<" in an attribute value');
      if (c === '&') out += readReference();
      else {
        // Attribute-value normalisation of literal white space.
        out += c === '\t' || c === '\n' ? ' ' : c;
        at++;
      }
    }
    at++;
    return out;
  }

  function split(name: string): { prefix: string | null; local: string } {
    // A name without a colon is already a whole local name.
    if (!name.includes(':')) return { prefix: null, local: name };
    const match = qualifiedName.exec(name);
    if (!match) return fail(`Name "${name}" is not a qualified name`);
    return { prefix: match[1] ?? null, local: match[2] };
  }

  function readStartTag() {
    if (done) fail('Content after the root element');
    at++;
    const name = readName();
    const raw: Array<[string, string]> = [];
    while (true) {
      const spaced = skipSpace();
      const c = text[at];
      if (c === '>' || c === '/') break;
      if (at >= text.length) fail('Unterminated start tag');
      if (!spaced) fail('White space expected between attributes');
      const attribute = readName();
      skipSpace();
      if (text[at] !== '=') fail('"=" expected');
      at++;
      skipSpace();
      const value = readAttributeValue();
      if (raw.some(([seen]) => seen === attribute)) fail(`Attribute "${attribute}" given twice`);
      raw.push([attribute, value]);
    }
    const empty = text[at] === '/';
    if (empty) {
      at++;
      if (text[at] !== '>') fail('">" expected');
    }
    at++;

    // Namespace declarations first, then the names that use them.
    const declares = raw.some(([attribute]) => attribute === 'xmlns' || attribute.startsWith('xmlns:'));
    const scope = declares ? new Map<string, string>() : noBindings;
    const plain: Array<[string, string]> = declares ? [] : raw;
    for (const [attribute, value] of declares ? raw : []) {
      if (attribute === 'xmlns') {
        if (value === xmlNamespace || value === xmlnsNamespace) fail('Reserved namespace bound');
        (scope as Map<string, string>).set('', value);
      } else if (attribute.startsWith('xmlns:')) {
        const prefix = split(attribute).local;
        if (prefix === 'xmlns') fail('The prefix xmlns cannot be declared');
        if (value === '') fail(`Empty namespace for prefix "${prefix}"`);
        if ((prefix === 'xml') !== (value === xmlNamespace)) fail('The prefix xml is bound to its own namespace only');
        if (value === xmlnsNamespace) fail('Reserved namespace bound');
        (scope as Map<string, string>).set(prefix, value);
      } else {
        plain.push([attribute, value]);
      }
    }
    bindings.push(scope);
    const { prefix, local } = split(name);
    let namespace: string | null;
    if (prefix !== null) {
      const uri = lookup(prefix);
      if (uri === undefined || uri === '') fail(`Namespace prefix "${prefix}" is not declared`);
      namespace = uri!;
    } else {
      const uri = lookup('');
      namespace = uri === undefined || uri === '' ? null : uri;
    }
    const attributes = new Map<string, string>();
    const expanded = new Set<string>();
    for (const [attribute, value] of plain) {
      const parts = split(attribute);
      let key = `\u0000${parts.local}`;
      if (parts.prefix !== null) {
        const uri = lookup(parts.prefix);
        if (uri === undefined || uri === '') fail(`Namespace prefix "${parts.prefix}" is not declared`);
        key = `${uri}\u0000${parts.local}`;
      } else {
        attributes.set(parts.local, value);
      }
      if (expanded.has(key)) fail(`Attribute "${attribute}" given twice`);
      expanded.add(key);
    }
    const element: XmlElement = { kind: 'element', local, namespace, attributes, children: [] };
    const parent = current();
    if (parent) parent.children.push(element);
    else if (root) fail('A second root element');
    else root = element;
    if (empty) {
      bindings.pop();
      if (!parent) done = true;
    } else {
      stack.push({ name, element, scope });
    }
  }

  function readEndTag() {
    at += 2;
    const name = readName();
    skipSpace();
    if (text[at] !== '>') fail('">" expected');
    at++;
    const open = stack.pop();
    if (!open || open.name !== name) fail(`End tag "${name}" does not match`);
    bindings.pop();
    if (stack.length === 0) done = true;
  }

  function readComment() {
    const end = text.indexOf('--', at + 4);
    if (end < 0 || text[end + 2] !== '>') fail('"--" inside a comment, or an unterminated comment');
    at = end + 3;
  }

  function readInstruction() {
    at += 2;
    const target = readName();
    if (/^xml$/i.test(target)) fail('Reserved processing instruction target');
    if (target.includes(':')) fail('Colon in a processing instruction target');
    const end = text.indexOf('?>', at);
    if (end < 0) fail('Unterminated processing instruction');
    if (end > at && !whiteSpace.test(text[at])) fail('White space expected after the target');
    at = end + 2;
  }

  function readCdata() {
    const end = text.indexOf(']]>', at + 9);
    if (end < 0) fail('Unterminated CDATA section');
    if (!current()) fail('CDATA outside the root element');
    addText(text.slice(at + 9, end));
    at = end + 3;
  }

  while (at < text.length) {
    if (text[at] !== '<') {
      readCharacterData();
    } else if (text.startsWith('</', at)) {
      readEndTag();
    } else if (text.startsWith('<!--', at)) {
      readComment();
    } else if (text.startsWith('<![CDATA[', at)) {
      readCdata();
    } else if (text.startsWith('<?', at)) {
      readInstruction();
    } else if (text.startsWith('<!', at)) {
      fail('Declaration not allowed here');
    } else {
      readStartTag();
    }
  }
  if (stack.length > 0) fail('Unclosed element');
  if (!root) fail('No root element');
  return root!;
}

// The text content of a node, as the page's textContent gives it.
export function textContent(node: XmlNode): string {
  if (node.kind === 'text') return node.value;
  let out = '';
  for (const child of node.children) out += textContent(child);
  return out;
}
