import { afterEach, describe, expect, it, vi } from 'vitest';

import { fakeProgram, type Catalog } from '../ipc';
import { createReading } from '../reading_state';
import { createEntryCache } from './entry_cache';
import { createMarkup as makeMarkup, type Markup } from './markup';
import { cardPlace } from './strong_card';
import { createTargetCache } from './target_cache';

// Every markup made by a test listens on the page until it is disposed.
const made: Markup[] = [];
const createMarkup = (...args: Parameters<typeof makeMarkup>) => {
  const markup = makeMarkup(...args);
  made.push(markup);
  return markup;
};
afterEach(() => {
  for (const markup of made.splice(0)) markup.dispose();
});

const emptyCatalogue: Catalog = { built_in: [], modules: [], refused: [] };
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the lexicon entry cache', () => {
  it('asks once per number, shares a pending answer and forgets a failure', async () => {
    let fail = true;
    const program = fakeProgram({
      strong_entry: async ({ number }) => {
        if (number === 'G2' && fail) throw 'No lexicon';
        return `<b>${number}</b>`;
      },
    });
    const cache = createEntryCache(program);
    const [a, b] = await Promise.all([cache.entry('G1'), cache.entry('G1')]);
    expect([a, b]).toEqual(['<b>G1</b>', '<b>G1</b>']);
    await cache.entry('G1');
    await expect(cache.entry('G2')).rejects.toBe('No lexicon');
    fail = false;
    expect(await cache.entry('G2')).toBe('<b>G2</b>');
    cache.clear();
    await cache.entry('G1');
    expect(program.argsOf('strong_entry').map((args) => args.number)).toEqual(['G1', 'G2', 'G2', 'G1']);
  });
});

describe('the target cache', () => {
  it('parses each target text once, also when it names no passage', async () => {
    const program = fakeProgram({
      parse_reference: ({ text }) => {
        if (text === 'nowhere') throw 'Use a book and chapter, for example John 3:16.';
        return { book: 'JHN', chapter: 3, verse: 16, end_verse: null };
      },
    });
    const cache = createTargetCache(program);
    for (let i = 0; i < 3; i++) {
      expect(await cache.resolve('John 3:16')).toEqual({ book: 'JHN', chapter: 3, verse: 16 });
      expect(await cache.resolve('nowhere')).toBeNull();
    }
    expect(program.argsOf('parse_reference')).toHaveLength(2);
  });

  it('draws a chapter again without asking the program again', async () => {
    const program = fakeProgram({
      module_catalog: () => emptyCatalogue,
      parse_reference: () => ({ book: 'ROM', chapter: 8, verse: 28, end_verse: null }),
    });
    const markup = createMarkup({ program, reading: createReading({ program }) });
    const node = document.createElement('div');
    const drawing = markup.draw(node, { source: '<ref target="Rom 8:28">a</ref>' });
    drawing.update({ source: '<ref target="Rom 8:28">a</ref> ' });
    markup.render('<ref target="Rom 8:28">b</ref>');
    await tick();
    expect(node.querySelector('.markup-ref')).not.toBeNull();
    expect(program.argsOf('parse_reference')).toHaveLength(1);
  });
});

describe('pinning a Strong’s number', () => {
  it('sets number and entry together and shows the Dictionary pane', async () => {
    const program = fakeProgram({
      module_catalog: () => emptyCatalogue,
      strong_entry: ({ number }) => {
        if (number === 'G0') throw 'Invalid Strong’s number';
        return `entry ${number}`;
      },
    });
    const reading = createReading({ program });
    const markup = createMarkup({ program, reading });
    const opened = vi.fn();
    document.addEventListener('study-open', opened);
    expect(await markup.pin('G25')).toBe(true);
    expect([reading.state.strong, reading.state.dictionary]).toEqual(['G25', 'entry G25']);
    expect((opened.mock.calls[0][0] as CustomEvent).detail).toBe('dictionary');
    expect(await markup.pin('G0')).toBe(false);
    expect([reading.state.strong, reading.state.dictionary]).toEqual(['G25', 'entry G25']);
    expect(opened).toHaveBeenCalledTimes(1);
    document.removeEventListener('study-open', opened);
  });

  it('empties the entry cache when a new catalogue arrives', async () => {
    const program = fakeProgram({ module_catalog: () => emptyCatalogue, strong_entry: () => 'e' });
    const reading = createReading({ program });
    const markup = createMarkup({ program, reading });
    await markup.entry('H1');
    await markup.entry('H1');
    await reading.refreshCatalogue(true);
    await markup.entry('H1');
    expect(program.argsOf('strong_entry')).toHaveLength(2);
  });
});

describe('the Strong’s card outside the Bible chapter', () => {
  function setup(entry: (number: string) => Promise<string>) {
    const program = fakeProgram({ module_catalog: () => emptyCatalogue, strong_entry: ({ number }) => entry(number) });
    const markup = createMarkup({ program, reading: createReading({ program }) });
    const node = document.createElement('div');
    document.body.appendChild(node);
    const drawing = markup.draw(node, { source: '<w strong="H7225 H0853">first</w> <w strong="G25">second</w>' });
    const words = Array.from(node.querySelectorAll<HTMLElement>('.markup-w'));
    return { markup, node, drawing, words };
  }

  it('shows the number and the drawn entry for the first number', async () => {
    const { node, words } = setup(async (number) => `<b>${number}</b> word`);
    words[0].dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    await tick();
    const card = document.querySelector('.strong-card')!;
    expect(card.getAttribute('role')).toBe('tooltip');
    expect(card.querySelector(':scope > b')!.textContent).toBe('H7225');
    expect(card.querySelector('.strong-entry')!.innerHTML).toBe('<b class="markup-b">H7225</b> word');
    words[0].dispatchEvent(new PointerEvent('pointerout', { bubbles: true }));
    expect(document.querySelector('.strong-card')).toBeNull();
    node.remove();
  });

  it('drops an answer that comes after the pointer left, and a failed one', async () => {
    let answer!: (text: string) => void;
    const { node, words } = setup((number) =>
      number === 'G25' ? Promise.reject('No entry') : new Promise((resolve) => (answer = resolve)),
    );
    words[0].dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    await tick();
    words[0].dispatchEvent(new PointerEvent('pointerout', { bubbles: true }));
    answer('late');
    await tick();
    expect(document.querySelector('.strong-card')).toBeNull();
    words[1].dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    await tick();
    expect(document.querySelector('.strong-card')).toBeNull();
    node.remove();
  });

  it('hides the card when the drawn text goes away', async () => {
    const { node, drawing, words } = setup(async () => 'entry');
    words[1].dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    await tick();
    expect(document.querySelector('.strong-card')).not.toBeNull();
    drawing.destroy();
    node.remove();
    expect(document.querySelector('.strong-card')).toBeNull();
  });

  it.each([
    [
      { left: 10, top: 20, width: 50, height: 16 },
      { left: 10, top: 44 },
    ],
    [
      { left: 900, top: 20, width: 50, height: 16 },
      { left: 680, top: 44 },
    ],
    [
      { left: 10, top: 590, width: 50, height: 16 },
      { left: 10, top: 430 },
    ],
  ])('places a 320 × 170 card for %j inside a 1000 × 600 window', (word, place) =>
    expect(cardPlace(word, 320, 170, 1000, 600)).toEqual(place),
  );
});
