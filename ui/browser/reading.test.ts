// Reading in the real interface against the program: the built-in KJV and a
// second Bible in the original numbering, the Bible pane, the Go-to input,
// the navigator, copying, the command keys, the palette and the shortcuts,
// and the stored-markup renderer's table in chromium's own page engine.
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { build } from 'vite';
import { beforeAll, describe, expect, it } from 'vitest';

import { useHost } from './fixture';

// A Bible in the original ("org") numbering: its psalm titles are verse 1.
const org = {
  metadata: {
    id: 'org-bible',
    kind: 'bible',
    title: 'Original Numbering Bible',
    short_name: 'ORG',
    language: 'en',
    versification: 'org',
  },
  books: [
    { code: 'PSA', name: 'Psalms' },
    { code: 'JHN', name: 'John' },
  ],
  verses: [
    { book: 'PSA', chapter: 3, verse: 1, markup: 'A Psalm of David.' },
    { book: 'PSA', chapter: 3, verse: 2, markup: 'LORD, how are they increased that trouble me!' },
    { book: 'JHN', chapter: 3, verse: 16, markup: 'For God so loved the world.', paragraph: true },
    { book: 'JHN', chapter: 3, verse: 17, markup: 'For God sent not his Son.' },
  ],
};

const kjvTitle = 'King James Version';

// Polls for a value, patiently: the machine running the tests may be busy.
const poll = <T>(value: () => T | Promise<T>, message?: string) =>
  expect.poll(value, { timeout: 30_000, interval: 50, message });

async function ready(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
  await chapterShown(page);
}

// Waits for the Bible pane's chapter to be drawn and not loading.
async function chapterShown(page: Page): Promise<void> {
  await page.waitForFunction(
    () => {
      const chapter = document.querySelector('[aria-label="Bible chapter"]');
      return !!chapter && chapter.getAttribute('aria-busy') === 'false' && chapter.querySelector('.verse') !== null;
    },
    null,
    { timeout: 30_000 },
  );
}

const goTo = (page: Page) => page.getByRole('textbox', { name: 'Go to passage' });
const chapter = (page: Page) => page.locator('[aria-label="Bible chapter"]');
const selectedVerse = (page: Page) => chapter(page).locator('.verse.selected').getAttribute('data-verse');

async function goToPassage(page: Page, text: string): Promise<void> {
  await goTo(page).fill(text);
  await goTo(page).press('Enter');
  await chapterShown(page);
}

describe('reading with the built-in KJV and a Bible in another numbering', () => {
  const session = useHost({ modules: [org] });

  it('shows the KJV first, goes to a typed passage and offers a search for a word', async () => {
    const main = await session.open('main');
    await ready(main);
    await poll(() => main.locator('.bible-tab.selected [role=tab]').count()).toBe(1);
    expect(await main.locator('.chapter-caption .module-title').textContent()).toBe(kjvTitle);
    expect(await main.locator('.bible-tab [role=tab]').count()).toBe(2);

    await goTo(main).fill('jn 3 16');
    await poll(() => main.getByRole('button', { name: 'Go to John 3:16' }).isVisible()).toBe(true);
    await goTo(main).press('Enter');
    await chapterShown(main);
    await poll(() => selectedVerse(main)).toBe('16');
    expect(await main.locator('.chapter-caption .chapter-name').textContent()).toBe('John 3');

    await goTo(main).fill('grace');
    await poll(() => main.getByRole('button', { name: 'Search for “grace”' }).isVisible()).toBe(true);
  });

  it('maps the place into the other Bible’s numbering, with its messages', async () => {
    const main = await session.open('main');
    await ready(main);
    await goToPassage(main, 'Psalm 3:1');
    await main.locator('.bible-tab [role=tab]', { hasText: 'ORG' }).click();
    await chapterShown(main);
    await poll(() => selectedVerse(main)).toBe('2');
    expect(await main.locator('.chapter-caption .module-title').textContent()).toBe('Original Numbering Bible');

    await main.locator('.bible-tab [role=tab]', { hasText: /KJV/ }).click();
    await chapterShown(main);
    await goToPassage(main, 'Psalm 51:1');
    await main.locator('.bible-tab [role=tab]', { hasText: 'ORG' }).click();
    await poll(() => main.locator('.reading-message').first().textContent()).toBe(
      'This passage does not exist in this Bible.',
    );

    await main.locator('.bible-tab [role=tab]', { hasText: /KJV/ }).click();
    await chapterShown(main);
    await goToPassage(main, 'Gen 1');
    await main.locator('.bible-tab [role=tab]', { hasText: 'ORG' }).click();
    await poll(() => main.locator('.reading-message').first().textContent()).toBe(
      'ORG has no Genesis, so it opens at Psalms 1.',
    );
  });

  it('draws all of Psalm 119 with a Strong’s card on hover', async () => {
    const main = await session.open('main');
    await ready(main);
    await goToPassage(main, 'Psalm 119');
    await poll(() => chapter(main).locator('.verse-number').count()).toBe(176);
    const word = chapter(main).locator('.verse[data-verse="1"] [data-strong]').first();
    const number = (await word.getAttribute('data-strong'))!.split(/\s+/)[0];
    await word.hover();
    const card = main.locator('.strong-card');
    await poll(() => card.isVisible()).toBe(true);
    await poll(() => card.locator('b').first().textContent()).toBe(number);
    await poll(() => card.textContent()).toContain('Click the word to pin it in Dictionary.');
    expect((await card.locator('.strong-entry').textContent())!.length).toBeGreaterThan(10);
    await main.mouse.move(0, 0);
    await poll(() => card.count()).toBe(0);
  });

  it('filters the navigator’s books', async () => {
    const main = await session.open('main');
    await ready(main);
    await main.getByRole('textbox', { name: 'Filter books' }).fill('sam');
    await poll(() => main.locator('.navigator .book span').allTextContents()).toEqual(['1 Samuel', '2 Samuel']);
    await main.locator('.navigator .book[data-book="2SA"]').click();
    await chapterShown(main);
    await poll(() => main.locator('.chapter-caption .chapter-name').textContent()).toMatch(/Samuel 1$/);
  });

  it('copies the selected verse with its reference and the Bible’s title', async () => {
    const main = await session.open('main');
    await session.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await ready(main);
    await goToPassage(main, 'John 3:16');
    await poll(() => selectedVerse(main)).toBe('16');
    await main.locator('.chapter-caption .chapter-name').click();
    await main.keyboard.press('Control+c');
    const text = await main.evaluate(() => navigator.clipboard.readText());
    expect(text).toMatch(
      /^16\s+¶ For God so loved the world, that he gave his only begotten Son, .*everlasting life\.\s*\nJohn 3:16 — King James Version$/s,
    );
  });
});

// For every verse of the chapter shown: whether its number sits on the
// line of the verse's first letter, and, for a verse set as lines, whether
// it starts a line of its own (the previous verse's last letter is on an
// earlier line).
async function numberLines(page: Page): Promise<Array<{ verse: string; withWord: boolean; ownLine: boolean }>> {
  return chapter(page).evaluate((chapter) => {
    const letterBox = (node: Text, at: number) => {
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      return range.getBoundingClientRect();
    };
    // The first (or last) letter of `root`'s text outside its verse number.
    const letter = (root: Element, last: boolean) => {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      const texts: Text[] = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.parentElement?.closest('.verse-number, .footnote')) texts.push(node as Text);
      }
      for (const node of last ? texts.reverse() : texts) {
        const data = node.data;
        const indexes: number[] = [];
        for (let i = 0; i < data.length; i++) if (data[i].trim() !== '') indexes.push(i);
        if (indexes.length > 0) return letterBox(node, last ? indexes.at(-1)! : indexes[0]);
      }
      return null;
    };
    const verses = [...chapter.querySelectorAll<HTMLElement>('.verse')];
    return verses
      .filter((verse) => verse.querySelector('.verse-number'))
      .map((verse) => {
        const number = verse.querySelector('.verse-number')!.getBoundingClientRect();
        const first = letter(verse, false);
        const previous = verses[verses.indexOf(verse) - 1];
        const before = previous ? letter(previous, true) : null;
        return {
          verse: verse.dataset.verse!,
          // On one line the two boxes share some height.
          withWord: !!first && first.top < number.bottom && first.bottom > number.top,
          ownLine: !before || before.bottom <= first!.top + 1,
        };
      });
  });
}

describe('the chapter as it reads, scrolls and copies', () => {
  const session = useHost();

  it('sets Psalm 119 as lines, each verse beginning its line with its number', async () => {
    const main = await session.open('main');
    await ready(main);
    await goToPassage(main, 'Psalm 119');
    await poll(() => chapter(main).locator('.verse-number').count()).toBe(176);
    const lines = await numberLines(main);
    expect(lines.filter((line) => !line.withWord).map((line) => line.verse)).toEqual([]);
    // Verse 1 follows the heading; from verse 2 on every verse is a line.
    expect(lines.filter((line) => Number(line.verse) >= 2 && !line.ownLine).map((line) => line.verse)).toEqual([]);
  });

  it('keeps every verse number with its first word, and its footnotes with its last, at any width', async () => {
    const main = await session.open('main');
    await ready(main);
    // The verses whose first footnote is not on the line of the letter
    // before it.
    const notesApart = () =>
      chapter(main).evaluate((chapter) =>
        [...chapter.querySelectorAll<HTMLElement>('.footnotes')]
          .filter((notes) => {
            const range = document.createRange();
            range.setStart(chapter, 0);
            range.setEndBefore(notes);
            const text = range.toString();
            const walker = document.createTreeWalker(chapter, NodeFilter.SHOW_TEXT);
            let lastNode: Text | null = null;
            let at = -1;
            for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
              if (!(notes.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_PRECEDING)) break;
              for (let i = 0; i < node.data.length; i++) if (node.data[i].trim() !== '') [lastNode, at] = [node, i];
            }
            if (!lastNode || text === '') return false;
            const letter = document.createRange();
            letter.setStart(lastNode, at);
            letter.setEnd(lastNode, at + 1);
            const a = letter.getBoundingClientRect();
            const b = notes.querySelector('.footnote')!.getBoundingClientRect();
            return !(b.top < a.bottom && b.bottom > a.top);
          })
          .map((notes) => notes.closest<HTMLElement>('.verse')!.dataset.verse),
      );
    for (const passage of ['Genesis 1', 'John 3']) {
      await goToPassage(main, passage);
      for (let width = 1000; width <= 1900; width += 45) {
        await main.setViewportSize({ width, height: 900 });
        const apart = (await numberLines(main)).filter((line) => !line.withWord).map((line) => line.verse);
        expect(apart, `${passage} at ${width} px`).toEqual([]);
        expect(await notesApart(), `footnotes of ${passage} at ${width} px`).toEqual([]);
      }
    }
  });

  it('shows one card for a tagged word, with its number in one form', async () => {
    const main = await session.open('main');
    await ready(main);
    await goToPassage(main, 'Mark 14:36');
    // The KJV's lemma only repeats the Strong's number: no tooltip says it
    // again over the card.
    expect(await chapter(main).locator('[data-strong][title*="strong:"]').count()).toBe(0);
    const abba = chapter(main).locator('.verse[data-verse="36"] [data-strong]', { hasText: 'Abba' });
    expect(await abba.getAttribute('data-strong')).toBe('G5');
    await abba.hover();
    await poll(() => main.locator('.strong-card b').first().textContent()).toBe('G5');
  });

  it('closes the Bible picker on Escape and on a click outside it', async () => {
    const main = await session.open('main');
    await ready(main);
    const picker = main.locator('.module-picker');
    await main.getByRole('button', { name: 'Open Bible' }).click();
    await poll(() => picker.isVisible()).toBe(true);
    await main.keyboard.press('Escape');
    await poll(() => picker.count()).toBe(0);
    await main.getByRole('button', { name: 'Open Bible' }).click();
    await poll(() => picker.isVisible()).toBe(true);
    await chapter(main).click({ position: { x: 5, y: 5 } });
    await poll(() => picker.count()).toBe(0);
  });

  it('scrolls the chapter with PageDown, Space and the arrow keys after a click in the text or on the pane', async () => {
    const main = await session.open('main');
    await ready(main);
    await goToPassage(main, 'Psalm 119');
    await poll(() => chapter(main).locator('.verse-number').count()).toBe(176);
    const top = () => chapter(main).evaluate((element) => element.scrollTop);
    const scrolls = async (key: string) => {
      const before = await top();
      await main.keyboard.press(key);
      await poll(top, `${key} scrolls`).toBeGreaterThan(before);
    };
    await chapter(main).locator('.verse[data-verse="2"] i').first().click();
    await poll(() => selectedVerse(main)).toBe('2');
    for (const key of ['PageDown', 'Space', 'ArrowDown']) await scrolls(key);
    const before = await top();
    await main.keyboard.press('PageUp');
    await poll(top).toBeLessThan(before);
    // A click on the pane outside the text and its controls (the caption's
    // chapter name, beside its Output button).
    await main.locator('.chapter-caption .chapter-name').click();
    for (const key of ['PageDown', 'ArrowDown']) await scrolls(key);
    // Another chapter opens at its top, not at the offset of the last one.
    await main.locator('.nav-chapters [aria-label="Chapters"] button', { hasText: /^118$/ }).click();
    await poll(() => main.locator('.chapter-caption .chapter-name').textContent()).toBe('Psalms 118');
    await poll(top).toBe(0);
  });

  it('copies a verse and a selection as single-spaced lines, each number with its verse', async () => {
    const main = await session.open('main');
    await session.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await ready(main);
    await goToPassage(main, 'John 3:16');
    await poll(() => selectedVerse(main)).toBe('16');
    await main.locator('.chapter-caption .chapter-name').click();
    await main.keyboard.press('Control+c');
    expect(await main.evaluate(() => navigator.clipboard.readText())).toBe(
      '16 ¶ For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life.\nJohn 3:16 — King James Version',
    );

    await goToPassage(main, 'Psalm 119');
    await poll(() => chapter(main).locator('.verse-number').count()).toBe(176);
    await chapter(main).evaluate((element) => {
      const from = element.querySelector('.verse[data-verse="3"]')!;
      const to = element.querySelector('.verse[data-verse="4"]')!;
      document.getSelection()!.setBaseAndExtent(from, 0, to, to.childNodes.length);
    });
    await main.keyboard.press('Control+c');
    const copied = await main.evaluate(() => navigator.clipboard.readText());
    expect(
      copied
        .trim()
        .split('\n')
        .map((line) => line.trim()),
    ).toEqual([
      '3 They also do no iniquity: they walk in his ways.',
      '4 Thou hast commanded us to keep thy precepts diligently.',
    ]);
  });
});

describe('commands, keys and the palette', () => {
  const session = useHost({ modules: [org] });

  const panePresent = (page: Page, id: string) =>
    page
      .locator(`.pane-tab[data-pane="${id}"]`)
      .count()
      .then((n) => n > 0);
  const dialogHead = (page: Page) => page.locator('#workspace-dialog-title');

  it('applies Classic with Alt+1 where that key gives another character', async () => {
    const main = await session.open('main');
    await ready(main);
    await main.keyboard.press('Alt+6');
    await poll(() => main.locator('header .preset-name').textContent()).toBe('Reading');
    // A layout whose Alt+1 is "¡": the physical key is still the digit 1.
    const cdp = await session.context.newCDPSession(main);
    for (const type of ['rawKeyDown', 'keyUp'] as const) {
      await cdp.send('Input.dispatchKeyEvent', {
        type,
        modifiers: 1,
        key: '¡',
        code: 'Digit1',
        windowsVirtualKeyCode: 49,
      });
    }
    await poll(() => main.locator('header .preset-name').textContent()).toBe('Classic');
    expect(await panePresent(main, 'commentary')).toBe(true);
  });

  it('lists the Bible panes for "show bib" and runs the chosen one', async () => {
    const main = await session.open('main');
    await ready(main);
    await main.keyboard.press('Control+Shift+P');
    await poll(() => dialogHead(main).textContent()).toBe('Command palette');
    await main.getByRole('textbox', { name: 'Find an action' }).fill('show bib');
    await poll(() => main.locator('[aria-label="Commands"] li span').allTextContents()).toEqual([
      'Show or hide Bible',
      'Show or hide Parallel Bibles',
      'Show or hide Comparison Bible',
    ]);
    await main.keyboard.press('ArrowDown');
    await main.keyboard.press('Enter');
    await poll(() => dialogHead(main).count()).toBe(0);
    await poll(() => panePresent(main, 'parallel')).toBe(true);
  });

  it('refuses a key already used and stores a free one', async () => {
    const main = await session.open('main');
    await ready(main);
    await main.getByRole('button', { name: 'Shortcuts' }).click();
    const row = main.locator('.shortcut-list li', { hasText: /^Next Bible/ });
    await row.getByRole('button').click();
    await poll(() => row.getByRole('button').textContent()).toBe('Press new keys…');
    await main.keyboard.press('Control+k');
    await poll(() => main.getByRole('alert').textContent()).toBe('Already used by Go to passage.');
    await main.keyboard.press('Control+=');
    await poll(() => main.getByRole('alert').textContent()).toBe('Choose a different key combination.');
    await main.keyboard.press('F4');
    await poll(() => row.getByRole('button').textContent()).toBe('F4');
    await main.keyboard.press('Escape');
    await poll(() => dialogHead(main).count()).toBe(0);
    // The new key runs the command; the old one no longer does.
    const title = () => main.locator('.chapter-caption .module-title').textContent();
    const before = await title();
    await main.locator('header .name').click();
    await main.keyboard.press('Control+ArrowRight');
    await main.waitForTimeout(200);
    expect(await title()).toBe(before);
    await main.keyboard.press('F4');
    await poll(title).not.toBe(before);
  });

  it('ignores layout and pane commands in a detached page', async () => {
    await session.open('main');
    await session.host.createWindow({ label: 'pane-bible', page: 'index.html?pane=bible' });
    const pane = await session.open('pane-bible');
    await ready(pane);
    const panes = () =>
      pane.locator('section[data-pane]').evaluateAll((all) => all.map((s) => s.getAttribute('data-pane')));
    expect(await panes()).toEqual(['bible']);
    await pane.locator('.chapter-caption').click();
    for (const key of ['Alt+1', 's', 'c', 'Control+s', 'Control+Shift+o']) await pane.keyboard.press(key);
    await pane.keyboard.press('Control+Shift+P');
    await poll(() => dialogHead(pane).textContent()).toBe('Command palette');
    await pane.getByRole('textbox', { name: 'Find an action' }).fill('layout');
    const names = await pane.locator('[aria-label="Commands"] li span').allTextContents();
    expect(names.filter((name) => /^Restore .* layout$|^Open saved layout/.test(name))).toEqual([]);
    await pane.keyboard.press('Escape');
    expect(await panes()).toEqual(['bible']);
    expect((await session.host.windows()).map((w) => w.label).sort()).toEqual(['main', 'pane-bible']);
  });
});

describe('every default key runs its command', () => {
  const session = useHost({ modules: [org] });

  it('from the page, in table order', async () => {
    const main = await session.open('main');
    await ready(main);
    // Each key is pressed with the focus on the page, outside any field.
    const press = async (key: string) => {
      await main.locator('header .name').click();
      await main.keyboard.press(key);
    };
    const header = main.locator('header .preset-name');
    // A pane is present when its tab is (a tab behind another shows no body).
    const present = (id: string) =>
      main
        .locator(`.pane-tab[data-pane="${id}"]`)
        .count()
        .then((n) => n > 0);
    const calls = async (command: string) => (await session.host.log()).calls.filter((c) => c.command === command);
    const lastSave = async () => {
      const saves = await calls('save_settings');
      return (saves.at(-1)?.args as { settings: Record<string, any> }).settings;
    };
    const tabs = () => main.locator('.bible-tab [role=tab]').allTextContents();
    const dialog = main.locator('#workspace-dialog-title');

    // restore: the current preset comes back after a pane was closed.
    await press('c');
    await poll(() => present('commentary')).toBe(false);
    await press('Control+Alt+0');
    await poll(() => present('commentary')).toBe(true);
    // modules
    await press('Control+Shift+M');
    await poll(() => main.locator('.modules-status').isVisible()).toBe(true);
    await main.keyboard.press('Escape');
    // preferences: its key opens the dialog and closes it again; then the
    // next key acts.
    const theme = () => main.evaluate(() => document.documentElement.dataset.theme);
    const before = await theme();
    await press('Control+,');
    await poll(() => main.getByRole('dialog', { name: 'Preferences' }).isVisible()).toBe(true);
    await main.keyboard.press('Control+,');
    await poll(() => main.getByRole('dialog', { name: 'Preferences' }).count()).toBe(0);
    await press('l');
    await poll(theme).not.toBe(before);
    await press('l');
    await poll(theme).toBe(before);
    // open-bible
    await press('Control+o');
    await poll(() => main.locator('.module-picker').isVisible()).toBe(true);
    await main.locator('.open-bible').click();
    // next-bible, previous-bible
    const title = () => main.locator('.chapter-caption .module-title').textContent();
    await press('Control+ArrowRight');
    await poll(title).toBe('Original Numbering Bible');
    await press('Control+ArrowLeft');
    await poll(title).toBe(kjvTitle);
    // move-bible-left, move-bible-right move the current tab (the KJV). Where
    // it starts depends on the order of the catalogue, which follows the
    // modules' paths, so the keys are pressed in the order that can move it.
    const current = () => main.locator('.bible-tab [role=tab][aria-selected=true]').textContent();
    const kjvTab = await current();
    const first = (await tabs()).indexOf(kjvTab!);
    expect(first).toBeGreaterThanOrEqual(0);
    const [there, back] = first > 0 ? ['Left', 'Right'] : ['Right', 'Left'];
    const moved = first > 0 ? first - 1 : first + 1;
    await press(`Control+Shift+Arrow${there}`);
    await poll(async () => (await tabs())[moved]).toBe(kjvTab);
    await press(`Control+Shift+Arrow${back}`);
    await poll(async () => (await tabs())[first]).toBe(kjvTab);
    // red, paleo, verse-chips
    await press('Control+Shift+D');
    await poll(() => chapter(main).getAttribute('class')).toMatch(/no-red/);
    await press('Control+Shift+D');
    await press('Control+Shift+H');
    await poll(() => chapter(main).getAttribute('class')).toMatch(/paleo/);
    await press('Control+Shift+H');
    await press('Control+Shift+V');
    await poll(() => main.locator('.nav-chapters [aria-label="Verses"]').isVisible()).toBe(true);
    await press('Control+Shift+V');
    // about
    await press('F1');
    await poll(() => main.getByRole('button', { name: 'Close About' }).isVisible()).toBe(true);
    await main.getByRole('button', { name: 'Close About' }).click();
    // panes
    await press('Control+Alt+p');
    await poll(() => main.locator('[role=menu][aria-label=Panes]').isVisible()).toBe(true);
    await press('Control+Alt+p');
    // add-comparison, remove-comparison
    await press('Control+Alt+a');
    await poll(async () => (await lastSave()).reader.comparisons.length).toBe(3);
    await press('Control+Alt+r');
    await poll(async () => (await lastSave()).reader.comparisons.length).toBe(2);
    // close-bible, and reopen from the undo list
    await press('Control+w');
    await poll(async () => (await tabs()).length).toBe(1);
    await press('Control+Shift+T');
    await poll(async () => (await tabs()).length).toBe(2);

    // pane: every pane's key shows or hides it.
    const paneKeys: Array<[string, string]> = [
      ['navigator', 's'],
      ['bible', 'b'],
      ['commentary', 'c'],
      ['dictionary', 'd'],
      ['notes', 'n'],
      ['resources', 'p'],
      ['inspector', 'i'],
      ['references', 'x'],
      ['topics', 't'],
      ['words', 'w'],
      ['search', 'f'],
      ['parallel', 'v'],
      ['comparison', 'e'],
      ['library', 'Control+Shift+L'],
      ['document', 'Control+Shift+J'],
      ['assistant', 'Control+Shift+A'],
    ];
    for (const [id, key] of paneKeys) {
      const was = await present(id);
      await press(key);
      await poll(() => present(id), `${key} toggles ${id}`).toBe(!was);
      await press(key);
      await poll(() => present(id), `${key} toggles ${id} back`).toBe(was);
    }

    // layout: Alt+1 to Alt+9 apply the presets in menu order.
    const presets = [
      'Classic',
      'Study desk',
      'Parallel',
      'Tiled',
      'Verse inspector',
      'Reading',
      'Deep study',
      'Lesson preparation',
      'Everything',
    ];
    for (const [index, name] of presets.entries()) {
      await press(`Alt+${index + 1}`);
      await poll(() => header.textContent(), `Alt+${index + 1}`).toBe(name);
    }
    await press('Alt+1');
    await poll(() => header.textContent()).toBe('Classic');

    // save: the named layouts; then named: Shift+1 to Shift+9 open them.
    await press('Control+s');
    await poll(() => dialog.textContent()).toBe('Named layouts');
    for (let i = 1; i <= 9; i++) {
      await main.getByRole('textbox', { name: 'Layout name' }).fill(`Mine ${i}`);
      await main.getByRole('button', { name: 'Save named layout' }).click();
    }
    await poll(() => main.locator('.named-list li').count()).toBe(9);
    await main.keyboard.press('Escape');
    for (let i = 1; i <= 9; i++) {
      await press(`Shift+Digit${i}`);
      await poll(() => header.textContent(), `Shift+${i}`).toBe(`Mine ${i}`);
    }

    // theme
    const shown = await theme();
    await press('l');
    await poll(theme).not.toBe(shown);
    // palette, shortcuts (written "?")
    await press('Control+Shift+P');
    await poll(() => dialog.textContent()).toBe('Command palette');
    await main.keyboard.press('Escape');
    await press('Shift+?');
    await poll(() => dialog.textContent()).toBe('Keyboard shortcuts');
    await main.keyboard.press('Escape');
    // maximize: the active tile fills the workspace, and back.
    const widest = () =>
      main.evaluate(() => {
        const host = document.querySelector('.workspace-host')!.getBoundingClientRect().width;
        const widths = Array.from(document.querySelectorAll('.dv-groupview')).map(
          (g) => g.getBoundingClientRect().width,
        );
        return Math.max(...widths) / host;
      });
    expect(await widest()).toBeLessThan(0.9);
    await press('m');
    await poll(widest).toBeGreaterThan(0.95);
    await press('m');
    await poll(widest).toBeLessThan(0.9);
    // detach, return
    await press('Control+Shift+O');
    await poll(async () => (await calls('open_pane')).length).toBe(1);
    await press('Control+Shift+R');
    await poll(async () => (await calls('return_panes')).length).toBe(1);
    // passage, passage-slash
    await press('Control+k');
    await poll(() => goTo(main).evaluate((e) => e === document.activeElement)).toBe(true);
    await press('/');
    await poll(() => goTo(main).evaluate((e) => e === document.activeElement)).toBe(true);
    await poll(() => goTo(main).inputValue()).toBe('');
    // back, forward
    await goToPassage(main, 'John 3');
    await goToPassage(main, 'John 4');
    const name = () => main.locator('.chapter-caption .chapter-name').textContent();
    await press('Alt+ArrowLeft');
    await poll(name).toBe('John 3');
    await press('Alt+ArrowRight');
    await poll(name).toBe('John 4');
  });
});

describe('the renderer in chromium', () => {
  const session = useHost();
  let bundle = '';

  beforeAll(async () => {
    const root = fileURLToPath(new URL('..', import.meta.url));
    const output = await build({
      configFile: false,
      root,
      logLevel: 'silent',
      build: {
        write: false,
        minify: false,
        lib: {
          entry: fileURLToPath(new URL('./render_cases.entry.ts', import.meta.url)),
          formats: ['iife'],
          name: 'OrvaneRenderCases',
        },
      },
    });
    const outputs = Array.isArray(output) ? output : [output];
    bundle = (outputs[0] as { output: Array<{ code?: string }> }).output[0].code!;
  });

  it('draws the table of cases as jsdom does, runs nothing and breaks no policy', async () => {
    const main = await session.open('main');
    await ready(main);
    const violations: string[] = [];
    main.on('console', (message) => {
      if (/Content Security Policy|Refused to/i.test(message.text())) violations.push(message.text());
    });
    await main.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { violations: string[] }).violations = seen;
      document.addEventListener('securitypolicyviolation', (event) =>
        seen.push(`${event.violatedDirective} ${event.blockedURI}`),
      );
    });
    const failures = await main.evaluate(`${bundle}; OrvaneRenderCases.run()`);
    expect(failures).toEqual([]);
    // Drawn into the live page, the hostile texts stay text.
    const drawn = await main.evaluate(`(() => {
      const holder = document.createElement('div');
      document.body.appendChild(holder);
      for (const text of OrvaneRenderCases.hostile) holder.appendChild(OrvaneRenderCases.render(text));
      return { elements: holder.querySelectorAll('*').length, text: holder.textContent };
    })()`);
    expect(drawn).toEqual({ elements: 0, text: 'window.hit = 1window.hit = 3ti' });
    await main.waitForTimeout(300);
    expect(await main.evaluate(() => (window as unknown as { hit?: number }).hit)).toBeUndefined();
    expect(await main.evaluate(() => (window as unknown as { violations: string[] }).violations)).toEqual([]);
    expect(violations).toEqual([]);
  });
});
