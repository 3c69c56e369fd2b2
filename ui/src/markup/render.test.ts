import { describe, expect, it, vi } from 'vitest';

import { createRenderer, lemmaShown, plainPlace, strongNumbers, stripPoints, type RenderHooks } from './render';
import { checkCase, renderCases } from './render_cases';

function drawn(markup: string, hooks: RenderHooks = {}, strip = false): HTMLElement {
  const holder = document.createElement('div');
  holder.appendChild(createRenderer(hooks).render(markup, strip));
  return holder;
}

describe('drawing stored markup', () => {
  it.each(renderCases)('$name', (c) => expect(checkCase(c, createRenderer, document)).toBeNull());

  it('never lets an attribute outside the table reach the page', () => {
    const holder = drawn('<b onclick="x()" style="color:red">a</b><w strong="G1" onmouseover="y()">w</w>');
    for (const element of holder.querySelectorAll('*')) {
      expect(element.getAttributeNames().filter((name) => name.startsWith('on') || name === 'style')).toEqual([]);
    }
  });
});

describe('a text drawn again', () => {
  it('gets nodes and links of its own, and text that is not well-formed stays as it stands', () => {
    const goTo = vi.fn();
    const renderer = createRenderer({ goTo });
    const draw = (markup: string) => {
      const holder = document.createElement('div');
      holder.appendChild(renderer.render(markup));
      return holder;
    };
    const markup = '<ref target="JHN 3:16">John 3:16</ref> and <b>bold</b>';
    const first = draw(markup);
    const again = draw(markup);
    expect(again.innerHTML).toBe(first.innerHTML);
    expect(first.textContent).toBe('John 3:16 and bold');
    again.querySelector<HTMLElement>('.markup-ref')!.click();
    first.querySelector<HTMLElement>('.markup-ref')!.click();
    expect(goTo).toHaveBeenCalledTimes(2);
    expect([draw('<b>open').textContent, draw('<b>open').textContent]).toEqual(['<b>open', '<b>open']);
  });
});

describe('tagged words', () => {
  it('marks a word with its Strong’s numbers and shows the card for the first', () => {
    const showCard = vi.fn();
    const pin = vi.fn();
    const holder = drawn('<w strong="H7225 H0853" lemma="רֵאשִׁית" morph="HNcfsa">beginning</w>', { showCard, pin });
    document.body.appendChild(holder);
    const word = holder.querySelector<HTMLElement>('.markup-w')!;
    expect(word.dataset.strong).toBe('H7225 H0853');
    expect(word.getAttribute('aria-label')).toBe('Strong’s H7225 H0853');
    expect(word.getAttribute('role')).toBe('button');
    expect(word.tabIndex).toBe(0);
    expect(word.title).toBe('רֵאשִׁית · HNcfsa');
    word.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    expect(showCard).toHaveBeenCalledWith(word, 'H7225');
    word.click();
    word.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(pin.mock.calls).toEqual([['H7225'], ['H7225']]);
    holder.remove();
  });

  it.each([
    ['strong:G0005', undefined, null],
    ['strong:G0005 lemma.TR:αββα', 'robinson:N-PRI', 'lemma.TR:αββα · robinson:N-PRI'],
    ['strong:H0835', 'x', 'x'],
  ])('leaves the Strong’s entries of lemma %j out of the tooltip', (lemma, morph, tooltip) => {
    const attributes = `lemma="${lemma}"${morph ? ` morph="${morph}"` : ''}`;
    const word = drawn(`<w strong="G5" ${attributes}>Abba</w>`).querySelector<HTMLElement>('.markup-w')!;
    expect(word.getAttribute('title')).toBe(tooltip);
  });

  it.each([
    [undefined, undefined],
    ['strong:G0025', ''],
    ['Strong:H1 lemma.x:y', 'lemma.x:y'],
  ])('shows lemma %j as %j', (lemma, shown) => expect(lemmaShown(lemma)).toBe(shown));

  it.each([['7225'], ['g25'], ['G25a'], ['']])('draws strong="%s" without a number', (value) => {
    const word = drawn(`<w strong="${value}" morph="m">x</w>`).querySelector<HTMLElement>('.markup-w')!;
    expect(word.dataset.strong).toBeUndefined();
    expect(word.hasAttribute('role')).toBe(false);
    expect(word.title).toBe('m');
  });

  it('leaves words inside the Bible chapter to the pane', () => {
    const showCard = vi.fn();
    const pin = vi.fn();
    const chapter = document.createElement('div');
    chapter.className = 'chapter';
    chapter.appendChild(createRenderer({ showCard, pin }).render('<w strong="G25">loved</w>'));
    document.body.appendChild(chapter);
    const word = chapter.querySelector<HTMLElement>('.markup-w')!;
    word.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    word.click();
    expect(showCard).not.toHaveBeenCalled();
    expect(pin).not.toHaveBeenCalled();
    chapter.remove();
  });

  it.each([
    ['H1', ['H1']],
    ['  G3588\tG2316 ', ['G3588', 'G2316']],
    ['G', []],
    ['X12', []],
    [null, []],
  ])('strongNumbers(%j)', (value, numbers) => expect(strongNumbers(value)).toEqual(numbers));
});

describe('references', () => {
  it.each([
    ['GEN 1:1-3', { book: 'GEN', chapter: 1, verse: 1 }],
    ['1SA 2', { book: '1SA', chapter: 2, verse: null }],
    ['TOB 2:1', { book: 'TOB', chapter: 2, verse: 1 }],
    ['JHN 3:16-16', { book: 'JHN', chapter: 3, verse: 16 }],
    ['GEN 1:3-1', null],
    ['GEN 01:1', null],
    ['GEN 0', null],
    ['XYZ 1:1', null],
    ['Gen 1:1', null],
    ['GEN 1:4294967296', null],
    ['GEN 4294967295', { book: 'GEN', chapter: 4294967295, verse: null }],
  ])('plainPlace(%j)', (target, place) => expect(plainPlace(target)).toEqual(place));

  it('links a plain target at once, without asking the program', () => {
    const goTo = vi.fn();
    const resolveTarget = vi.fn();
    const link = drawn('<ref target="GEN 1:1-3">Gen 1</ref>', { goTo, resolveTarget }).firstElementChild as HTMLElement;
    expect(resolveTarget).not.toHaveBeenCalled();
    expect(link.className).toBe('markup-ref');
    expect(link.getAttribute('role')).toBe('link');
    link.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', cancelable: true }));
    expect(goTo).toHaveBeenCalledWith({ book: 'GEN', chapter: 1, verse: 1 });
  });

  it('asks the program for other targets and links when it answers', async () => {
    const goTo = vi.fn();
    const resolveTarget = vi.fn(async (target: string) =>
      target === 'GEN 1:3-1' ? null : { book: 'JHN', chapter: 3, verse: 16 },
    );
    const holder = drawn('<ref target="GEN 1:3-1">a</ref><ref target="John 3:16">b</ref>', { goTo, resolveTarget });
    expect(resolveTarget.mock.calls).toEqual([['GEN 1:3-1'], ['John 3:16']]);
    await Promise.resolve();
    await Promise.resolve();
    const [plain, link] = Array.from(holder.children) as HTMLElement[];
    expect(plain.className).toBe('markup-text');
    expect(plain.hasAttribute('role')).toBe(false);
    expect(link.className).toBe('markup-ref');
    link.click();
    expect(goTo).toHaveBeenCalledWith({ book: 'JHN', chapter: 3, verse: 16 });
  });
});

describe('Hebrew points', () => {
  const word = 'בְּרֵאשִׁ֖ית'; // letters with vowel points, dagesh and a cantillation mark
  const letters = 'בראשית';

  it('strips the points but keeps maqaf, paseq, sof pasuq and nun hafukha', () => {
    expect(stripPoints(word)).toBe(letters);
    expect(stripPoints('\u05BE\u05C0\u05C3\u05C6')).toBe('\u05BE\u05C0\u05C3\u05C6');
  });

  it('copies the middle of a stripped word with its points', () => {
    const renderer = createRenderer();
    const holder = document.createElement('div');
    holder.appendChild(renderer.render(`<w strong="H7225">${word}</w> x`, true));
    document.body.appendChild(holder);
    const node = holder.querySelector('.markup-w')!.firstChild as Text;
    expect(node.data).toBe(letters);
    expect(renderer.fullText(node)).toBe(word);
    const range = document.createRange();
    range.setStart(node, 1);
    range.setEnd(node, 3);
    // Letters 1 and 2 (resh with its tsere, alef), not the shin after them.
    expect(renderer.selectionText(range)).toBe('ר\u05B5א');
    range.setStart(node, 0);
    range.setEnd(node, 4);
    expect(renderer.selectionText(range)).toBe('בְּרֵאשִׁ֖');
    // Across nodes: the rest of the word, then an unstripped text.
    range.setStart(node, 4);
    range.setEnd(holder.lastChild!, 2);
    expect(renderer.selectionText(range)).toBe('ית x');
    holder.remove();
  });

  it('keeps plain text with its points and note bodies', () => {
    expect(createRenderer().plainText(`<p>${word}</p>a<note>n</note>b`)).toBe(`${word}anb`);
  });

  it.each([
    ['    <red>¶ <w strong="G1063">For</w> God</red> ', '¶ For God'],
    ['<l>  Blessed <i>are</i> they. </l><l>And seek him.</l>', 'Blessed are they. And seek him.'],
    [' <br/>  <l>  Thou hast</l> ', 'Thou hast'],
    ['a<br/>b<p>c</p>d', 'a b c d'],
    // A no-break space is not white space the page collapses.
    ['a\u00a0 b', 'a\u00a0 b'],
  ])('gives %j as the one line %j', (markup, line) => expect(createRenderer().lineText(markup)).toBe(line));

  it('trims a drawn text node, and the full text it was made from', () => {
    const renderer = createRenderer();
    const holder = document.createElement('div');
    holder.appendChild(renderer.render(`  ${word}  `, true));
    const node = holder.firstChild as Text;
    renderer.trimText(node, 'start');
    renderer.trimText(node, 'end');
    expect(node.data).toBe(stripPoints(word));
    expect(renderer.fullText(node)).toBe(word);
  });
});
