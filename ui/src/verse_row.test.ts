import { describe, expect, it, vi } from 'vitest';

import type { Verse } from './ipc';
import { createRenderer } from './markup/render';
import { drawVerseRow } from './verse_row';

function row(verse: number, markup: string, notes: string[] = []): Verse {
  return {
    reference: { book: 'PSA', chapter: 119, verse, part: '' },
    end_verse: verse,
    markup,
    paragraph: false,
    notes: notes.map((marker) => ({ marker, kind: 'footnote', markup: `note ${marker}` })),
    headings: [],
  };
}

// The drawn row in a short form: the number as [n], a footnote as {m},
// a line as |…|, a break as /; element names and classes left out.
function drawn(verse: Verse, strip = false) {
  const renderer = createRenderer();
  const node = document.createElement('span');
  const showNote = vi.fn();
  const result = drawVerseRow(node, { row: verse, text: renderer.render(verse.markup, strip), renderer, showNote });
  const walk = (parent: Node): string =>
    [...parent.childNodes]
      .map((child) => {
        if (child.nodeType === Node.TEXT_NODE) return (child as Text).data;
        const element = child as HTMLElement;
        if (element.classList.contains('verse-number')) return `[${element.textContent!.replace('\u00a0', '')}]`;
        if (element.classList.contains('footnote')) return `{${element.textContent}}`;
        if (element.classList.contains('footnotes')) return walk(element).replaceAll('\u2060', '');
        if (element.tagName === 'BR') return '/';
        if (element.classList.contains('markup-l')) return `|${walk(element)}|`;
        return walk(element);
      })
      .join('');
  return { shape: walk(node.firstChild!), ...result, node, showNote };
}

describe('drawing a verse row', () => {
  it.each([
    // prose: the number directly before the first letter, white space
    // and all
    ['    <red>¶ <w strong="G1063">For</w> God</red> ', [], '    [16]¶ For God ', false, false],
    ['<red>  <w strong="G1">Then</w></red>', [], '[16]Then', false, false],
    ['text', [], '[16]text', false, false],
    // a verse that begins with a line: the number in it, the footnote in
    // the last line after the last letter
    ['  <l>  Blessed <i>are</i> they. </l> ', [], '  |[16]Blessed are they. | ', true, false],
    ['<l>First</l><l>second.<note marker="1" kind="footnote"/> </l>', ['1'], '|[16]First||second.{1} |', true, false],
    // breaks before the first line are dropped, and remembered as a gap
    [' <br/>  <l>  Thou hast.</l> ', [], '   |[16]Thou hast.| ', true, true],
    // a break before prose stays before the number
    ['<br/>And', [], '/[16]And', false, false],
    // an empty line and a footnote anchor before the text
    ['<note marker="a" kind="footnote"/> Word <l> </l>', ['a', 'b'], '[16]Word{a}{b}| |', false, false],
    // footnotes after the last letter of prose, before trailing white
    // space
    ['<red>have life.</red>   ', ['1'], '[16]have life.{1}   ', false, false],
  ])('%j with notes %j draws %j', (markup, notes, shape, block, gap) => {
    const result = drawn(row(16, markup, notes));
    expect(result.shape).toBe(shape);
    expect([result.block, result.gap]).toEqual([block, gap]);
  });

  it('draws a heading row (verse 0) without a number', () => {
    expect(drawn(row(0, '     <l> </l>')).shape).toBe('     | |');
  });

  it('shows a footnote when its button is clicked or pressed, and the event goes no further', () => {
    const { node, showNote } = drawn(row(3, 'a<l>b</l>', ['1']));
    const outer = vi.fn();
    node.addEventListener('click', outer);
    const footnote = node.querySelector<HTMLElement>('.footnote')!;
    footnote.click();
    expect(showNote).toHaveBeenCalledWith('note 1', expect.any(MouseEvent));
    footnote.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    expect(showNote).toHaveBeenCalledTimes(2);
    expect(outer).not.toHaveBeenCalled();
    expect([footnote.getAttribute('role'), footnote.getAttribute('aria-label'), footnote.tabIndex]).toEqual([
      'button',
      'Footnote 1',
      0,
    ]);
  });

  it('keeps the points of a stripped first word for copying', () => {
    const word = 'בְּרֵאשִׁ֖ית';
    const renderer = createRenderer();
    const node = document.createElement('span');
    drawVerseRow(node, {
      row: row(1, `  ${word}`),
      text: renderer.render(`  ${word}`, true),
      renderer,
      showNote: () => {},
    });
    const text = node.querySelector('.verse-number')!.nextSibling as Text;
    expect(renderer.fullText(text)).toBe(word);
  });
});
