// The study panes in the real interface against the program: the built-in
// books with a Bible of plain verses, a Bible in the original numbering, a
// commentary and a cross-reference source.
import { rmSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { useHost } from './fixture';
import { invoke, type CallEntry } from './host';

const plain = {
  metadata: { id: 'plain-bible', kind: 'bible', title: 'Plain Bible', short_name: 'PLN', versification: 'eng' },
  books: [
    { code: 'GEN', name: 'Genesis' },
    { code: 'JHN', name: 'John' },
  ],
  verses: [
    { book: 'GEN', chapter: 1, verse: 1, markup: 'In the beginning God created' },
    { book: 'GEN', chapter: 1, verse: 2, markup: 'And the earth was without form' },
    { book: 'GEN', chapter: 1, verse: 3, markup: 'And God said, Let there be light' },
    { book: 'JHN', chapter: 3, verse: 16, markup: 'For God so loved the world' },
  ],
};

// A Bible in the original ("org") numbering.
const org = {
  metadata: {
    id: 'org-bible',
    kind: 'bible',
    title: 'Original Numbering Bible',
    short_name: 'ORG',
    versification: 'org',
  },
  books: [
    { code: 'GEN', name: 'Genesis' },
    { code: 'PSA', name: 'Psalms' },
  ],
  verses: [
    { book: 'GEN', chapter: 1, verse: 1, markup: 'In the beginning was the Word' },
    { book: 'GEN', chapter: 1, verse: 3, markup: 'Light was made' },
    { book: 'PSA', chapter: 3, verse: 1, markup: 'A Psalm of David.' },
  ],
};

const gen = (verse: number) => ({ book: 'GEN', chapter: 1, verse });
const commentary = {
  metadata: { id: 'test-commentary', kind: 'commentary', title: 'Test Commentary', short_name: 'TC' },
  commentary: [
    { start: gen(1), end: gen(2), markup: 'The <b>beginning</b> of all things.' },
    { start: gen(3), end: gen(5), markup: 'Of the first day.' },
  ],
};

const refs = (targets: string[]) => targets.map((target) => `<ref target="${target}">${target}</ref>`).join('; ');
const creation = [
  'JHN 1:1',
  'JHN 1:2',
  'JHN 1:3',
  'PSA 33:6',
  'PSA 33:9',
  'PSA 102:25',
  'PSA 136:5',
  'PRO 8:22',
  'ISA 40:26',
  'ISA 42:5',
  'ISA 44:24',
  'HEB 1:10',
  'HEB 11:3',
  'REV 4:11',
];
// The cross-reference source, as the Treasury of Scripture Knowledge is.
const tsk = {
  metadata: { id: 'test-tsk', kind: 'commentary', title: 'Treasury of Scripture Knowledge', short_name: 'TSK' },
  commentary: [
    { start: gen(1), end: gen(1), markup: refs(creation) },
    { start: gen(2), end: gen(2), markup: refs(['JER 4:23', 'NAM 2:10']) },
    { start: gen(3), end: gen(3), markup: refs(['PSA 33:9', '2CO 4:6']) },
  ],
};

// Polls for a value, patiently: the machine running the tests may be busy.
const poll = <T>(value: () => T | Promise<T>, message?: string) =>
  expect.poll(value, { timeout: 30_000, interval: 50, message });

const chapter = (page: Page) => page.locator('[aria-label="Bible chapter"]');
const pane = (page: Page, id: string) => page.locator(`section[data-pane="${id}"]`);

async function ready(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
  await chapterShown(page);
}

async function chapterShown(page: Page): Promise<void> {
  await page.waitForFunction(
    () => {
      const shown = document.querySelector('[aria-label="Bible chapter"]');
      return !!shown && shown.getAttribute('aria-busy') === 'false' && shown.querySelector('.verse') !== null;
    },
    null,
    { timeout: 30_000 },
  );
}

async function goToPassage(page: Page, text: string): Promise<void> {
  const input = page.getByRole('textbox', { name: 'Go to passage' });
  await input.fill(text);
  await input.press('Enter');
  await chapterShown(page);
}

// Presses a command key with the focus on the page, outside any field.
async function press(page: Page, key: string): Promise<void> {
  await page.locator('header .name').click();
  await page.keyboard.press(key);
}

const batchesAfter = (calls: CallEntry[], first: number) =>
  calls.slice(first).filter((call) => call.kind === 'invoke' && call.command === 'study_batch');
const actionsOf = (call: CallEntry) =>
  (call.args as { requests: Array<{ action: string }> }).requests.map((request) => request.action).sort();

describe('the study panes following the location', () => {
  const session = useHost({ modules: [plain, org, commentary, tsk] });

  it('send one study_batch for every open pane when the verse moves, the inspector’s parts included', async () => {
    const main = await session.open('main');
    await ready(main);
    await goToPassage(main, 'Gen 1:1');
    await press(main, 'x');
    await press(main, 'e');
    const commentaryLabel = () => pane(main, 'commentary').locator('.study-reference').textContent();
    const referencesHeading = () => pane(main, 'references').locator('.study-heading').textContent();
    const comparisonHeading = () => pane(main, 'comparison').locator('.study-heading').first().textContent();
    // Drawn: the panes' answers for the verse are on the page.
    const drawn = async (page: Page, verse: number) => {
      await poll(commentaryLabel).toBe(`Genesis 1:${verse}`);
      await poll(() => pane(page, 'commentary').locator('.study-article').count()).toBe(1);
      await poll(referencesHeading).toBe(`Cross references · Genesis 1:${verse}`);
      await poll(() => pane(page, 'references').locator('.study-article').count()).toBeGreaterThan(0);
      await poll(comparisonHeading).toBe(`Compare this verse · Genesis 1:${verse}`);
      await poll(() => pane(page, 'comparison').locator('.study-article').count()).toBe(3);
    };
    await drawn(main, 1);
    expect(await pane(main, 'references').locator('.study-pager span').textContent()).toBe(
      '14 references · Page 1 of 2',
    );

    let first = (await session.host.log()).calls.length;
    await goToPassage(main, 'Gen 1:2');
    await drawn(main, 2);
    let batches = batchesAfter((await session.host.log()).calls, first);
    expect(batches).toHaveLength(1);
    expect(actionsOf(batches[0])).toEqual(['commentary', 'compare', 'references']);

    // With the Verse inspector open too, still one call.
    await press(main, 'i');
    const inspector = pane(main, 'inspector');
    await poll(() => inspector.locator('.comparison-part .study-article').count()).toBe(3);
    expect(await inspector.locator('.study-section > summary').allTextContents()).toEqual([
      'Across your Bibles',
      'Commentary',
      'Words and meanings',
      'Cross references',
      'Topics',
      'Your notes',
      'Mentioned in your library',
    ]);
    expect(await inspector.locator('[data-part="notes"] .study-message').textContent()).toBe(
      'Your notes on this verse are in the Notes pane.',
    );
    first = (await session.host.log()).calls.length;
    await goToPassage(main, 'Gen 1:3');
    await drawn(main, 3);
    await poll(() => inspector.locator('.study-stack-heading').textContent()).toBe('Genesis 1:3');
    await poll(() => inspector.locator('.comparison-part .study-article').count()).toBe(3);
    await poll(() => inspector.locator('.commentary-part .study-article').count()).toBe(1);
    await poll(() => inspector.locator('.references-part .study-article').count()).toBe(2);
    await poll(() => inspector.locator('.related-topics h4').textContent()).toBe('Topics mentioning Genesis 1:3');
    batches = batchesAfter((await session.host.log()).calls, first);
    expect(batches).toHaveLength(1);
    expect(actionsOf(batches[0])).toEqual([
      'commentary',
      'commentary',
      'compare',
      'compare',
      'references',
      'references',
      'related-topics',
    ]);
  });

  it('pages the cross references and opens one', async () => {
    const main = await session.open('main');
    await ready(main);
    await goToPassage(main, 'Gen 1:1');
    await press(main, 'x');
    const references = pane(main, 'references');
    await poll(() => references.locator('.study-pager span').textContent()).toBe('14 references · Page 1 of 2');
    await references.getByRole('button', { name: 'Next references' }).click();
    await poll(() => references.locator('.reference-button').allTextContents()).toEqual([
      'Hebrews 11:3',
      'Revelation 4:11',
    ]);
    await references.getByRole('button', { name: 'Hebrews 11:3' }).click();
    await chapterShown(main);
    await poll(() => main.locator('.chapter-caption .chapter-name').textContent()).toBe('Hebrews 11');
    await poll(() => chapter(main).locator('.verse.selected').getAttribute('data-verse')).toBe('3');
  });

  it('marks the word differences between two chosen Bibles', async () => {
    const main = await session.open('main');
    await ready(main);
    await goToPassage(main, 'Gen 1:1');
    await press(main, 'e');
    const comparison = pane(main, 'comparison');
    await poll(() => comparison.locator('.study-article').count()).toBe(3);
    await comparison.getByRole('checkbox', { name: 'Mark word differences' }).check();
    await comparison
      .getByRole('combobox', { name: 'First translation for differences' })
      .selectOption({ label: 'Plain Bible' });
    await comparison
      .getByRole('combobox', { name: 'Second translation for differences' })
      .selectOption({ label: 'Original Numbering Bible' });
    const marks = (title: string) => comparison.locator('.study-article', { hasText: title }).locator('mark');
    await poll(() => marks('Plain Bible').allTextContents()).toEqual(['God', 'created']);
    await poll(() => marks('Original Numbering Bible').allTextContents()).toEqual(['was', 'the', 'Word']);
    expect(await marks('King James Version').count()).toBe(0);
  });

  it('pins a word’s Strong’s number in Dictionary and studies it across the Bibles', async () => {
    const main = await session.open('main');
    await ready(main);
    await goToPassage(main, 'Gen 1:1');
    const word = chapter(main).locator('.verse[data-verse="1"] [data-strong]', { hasText: /^God$/ });
    const number = (await word.getAttribute('data-strong'))!.split(/\s+/)[0];
    await word.hover();
    await poll(() => main.locator('.strong-card b').first().textContent()).toBe(number);
    await word.click();
    const dictionary = pane(main, 'dictionary');
    await poll(() => dictionary.isVisible()).toBe(true);
    await poll(() => dictionary.locator('.pinned-strong .study-heading').first().textContent()).toBe(
      `${number} · Hebrew`,
    );
    await poll(
      async () => ((await dictionary.locator('.pinned-strong .study-markup').textContent()) ?? '').length,
    ).toBeGreaterThan(20);

    // The loading line is on the page from the click until the answer.
    await main.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seenTexts: string[] }).seenTexts = seen;
      new MutationObserver(() => {
        const line = document.querySelector('section[data-pane="dictionary"] .study-loading');
        if (line?.textContent) seen.push(line.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await dictionary.getByRole('button', { name: 'Word study', exact: true }).click();
    await poll(
      () => dictionary.locator('.pinned-strong > h3.study-heading').nth(1).textContent(),
      'the word study',
    ).toBe('Word study');
    expect(await main.evaluate(() => (window as unknown as { seenTexts: string[] }).seenTexts)).toContain(
      'Reading word index…',
    );
    const kjv = dictionary.locator('.studied-bible', { hasText: 'King James Version' });
    expect(await kjv.locator('h5').textContent()).toBe('Forms and translation counts');
    const forms = await kjv.locator('.word-forms li').allTextContents();
    expect(forms.length).toBeGreaterThan(1);
    for (const form of forms) expect(form).toMatch(/^.+: \d+$/);
    const count = Number((await kjv.locator('p', { hasText: / verses$/ }).textContent())!.split(' ')[0]);
    expect(count).toBeGreaterThan(2000);
    const pages = Math.ceil(count / 100);
    expect(await kjv.locator('.study-pager span').textContent()).toBe(`Page 1 of ${pages}`);
    expect(await kjv.locator('.study-references .reference-button').count()).toBe(100);
    expect(await dictionary.locator('.studied-bible', { hasText: 'Plain Bible' }).textContent()).toContain(
      'This Bible has no word tags.',
    );
    await kjv.getByRole('button', { name: 'Next 100 verses' }).click();
    await poll(() => kjv.locator('.study-pager span').textContent()).toBe(`Page 2 of ${pages}`);
    const target = kjv.locator('.study-references .reference-button').nth(3);
    const label = (await target.textContent())!;
    await target.click();
    await chapterShown(main);
    const [, name, chapterNumber, verse] = /^(.+) (\d+):(\d+)$/.exec(label)!;
    await poll(() => main.locator('.chapter-caption .chapter-name').textContent()).toBe(`${name} ${chapterNumber}`);
    await poll(() => chapter(main).locator('.verse.selected').getAttribute('data-verse')).toBe(verse);
  });

  it('opens a topic’s entry from its keys', async () => {
    const main = await session.open('main');
    await ready(main);
    await goToPassage(main, 'Gen 1:1');
    await press(main, 't');
    const topics = pane(main, 'topics');
    await poll(() => topics.getByRole('listbox', { name: 'Topic keys' }).locator('option').count()).toBe(100);
    await topics.getByRole('searchbox', { name: 'Filter topics' }).fill('abraham');
    await poll(() => topics.getByRole('listbox', { name: 'Topic keys' }).locator('option').first().textContent()).toBe(
      'ABRAHAM',
    );
    await topics.getByRole('listbox', { name: 'Topic keys' }).selectOption('ABRAHAM');
    await poll(() => topics.locator('.study-entry h3').textContent()).toBe('ABRAHAM');
    await poll(
      async () => ((await topics.locator('.study-entry .study-markup').textContent()) ?? '').length,
    ).toBeGreaterThan(50);
  });
});

describe('the study panes with only the cross-reference source as a commentary', () => {
  const session = useHost({ modules: [tsk] });

  it('name the built-in commentary once it is hidden', async () => {
    const main = await session.open('main');
    await ready(main);
    const commentaryPane = pane(main, 'commentary');
    await poll(() => commentaryPane.locator('.study-article').count()).toBeGreaterThan(0);
    await invoke(main, 'set_builtin_visibility', { id: 'scofield', visible: false });
    await poll(() => commentaryPane.locator('.study-empty').textContent()).toBe(
      'Scofield Reference Notes, 1917 Edition explains passages and is hidden. Show it again in Library → Built-in books.',
    );
    expect(
      await commentaryPane.getByRole('combobox', { name: 'Commentary module' }).locator('option').allTextContents(),
    ).toEqual(['Choose commentary']);
  });
});

describe('the Parallel Bibles pane', () => {
  const session = useHost({ modules: [plain, org] });

  it('replaces a column whose Bible went, adds up to six, removes down to two and undoes a removal', async () => {
    const main = await session.open('main');
    await ready(main);
    await press(main, 'Alt+3');
    const parallel = pane(main, 'parallel');
    const selects = parallel.getByRole('combobox', { name: 'Comparison Bible' });
    const shownTitles = () =>
      selects.evaluateAll((all) => all.map((select) => (select as HTMLSelectElement).selectedOptions[0]?.text));
    await poll(() => selects.count()).toBe(2);
    await selects.first().selectOption({ label: 'Plain Bible' });
    await selects.nth(1).selectOption({ label: 'King James Version' });
    await poll(shownTitles).toEqual(['Plain Bible', 'King James Version']);
    await poll(() => parallel.locator('.parallel-verse', { hasText: /God created\s*$/ }).count()).toBe(1);

    rmSync(join(session.host.data, 'modules', 'bibles', 'plain-bible.bible'));
    const catalogue = await invoke<{ modules: Array<{ key: string; metadata: { kind: string; title: string } }> }>(
      main,
      'module_catalog',
    );
    const bibles = catalogue.modules.filter((m) => m.metadata.kind === 'bible' && !m.key.endsWith('plain-bible.bible'));
    await poll(async () => (await shownTitles())[0]).toBe(bibles[0].metadata.title);
    await poll(() => parallel.locator('.parallel-row:not(.parallel-head)').count()).toBeGreaterThan(0);
    expect(await parallel.getByRole('alert').count()).toBe(0);

    const add = parallel.getByRole('button', { name: 'Add Bible' });
    for (let i = 0; i < 4; i++) await add.click();
    await poll(() => selects.count()).toBe(6);
    expect(await add.isDisabled()).toBe(true);

    const remove = parallel.getByRole('button', { name: 'Remove comparison Bible' });
    for (let i = 0; i < 4; i++) await remove.nth(1).click();
    await poll(() => selects.count()).toBe(2);
    expect(await remove.first().isDisabled()).toBe(true);

    await main.locator('.undo-bar').getByRole('button', { name: 'Undo' }).click();
    await poll(() => selects.count()).toBe(3);
  });
});
