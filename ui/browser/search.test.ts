// The Search pane in the real interface against the program: the built-in
// King James Version with its index built at the first search, and small
// seeded modules for paging, marks, exports and dictionary hits.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, describe, expect, it } from 'vitest';

import { useHost } from './fixture';
import { invoke, type CallEntry } from './host';

const poll = <T>(value: () => T | Promise<T>, message?: string) =>
  expect.poll(value, { timeout: 60_000, interval: 50, message });

const pane = (page: Page) => page.locator('section[data-pane="search"]');
const status = (page: Page) => pane(page).locator('.search-status');

async function ready(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
}

// Every text the search status shows from now on, the pane not yet open
// included.
async function recordStatuses(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const shown: string[] = [];
    (window as unknown as { statuses: string[] }).statuses = shown;
    new MutationObserver(() => {
      const text = document.querySelector('section[data-pane="search"] .search-status')?.textContent ?? '';
      if (text !== shown.at(-1)) shown.push(text);
    }).observe(document.body, { childList: true, characterData: true, subtree: true });
  });
  return () => page.evaluate(() => (window as unknown as { statuses: string[] }).statuses);
}

// Types a word into the Go-to input: not a reference, it is handed to the
// Search pane, which opens and searches.
async function handOver(page: Page, text: string): Promise<void> {
  const input = page.getByRole('textbox', { name: 'Go to passage' });
  await input.fill(text);
  await input.press('Enter');
  await pane(page).waitFor();
}

async function searchFor(page: Page, text: string, modules: string[] = []): Promise<void> {
  const query = pane(page).getByLabel('Search query');
  if (modules.length > 0) {
    const options = pane(page).locator('details.search-options');
    if (!(await options.evaluate((node: HTMLDetailsElement) => node.open))) await options.locator('summary').click();
    await pane(page)
      .getByLabel('Search modules')
      .selectOption(modules.map((label) => ({ label })));
  }
  await query.fill(text);
  await query.press('Enter');
}

// The results are in and every hit of the page is drawn.
const resultsDone = async (page: Page) => {
  await poll(() => status(page).textContent()).toMatch(/^[\d,.\s]+ results$/u);
  await poll(() => pane(page).locator('.search-pane').getAttribute('data-drawn')).toBe('true');
};
const marks = (page: Page) => pane(page).locator('mark.search-mark').allTextContents();

function bible(id: string, title: string, short: string, verses: Array<[string, number, number, string]>) {
  return {
    metadata: { id, kind: 'bible', title, short_name: short, versification: 'eng' },
    verses: verses.map(([book, chapter, verse, markup]) => ({ book, chapter, verse, markup })),
  };
}

const many = (count: number, book: string) =>
  Array.from({ length: count }, (_, i): [string, number, number, string] => [
    book,
    Math.floor(i / 100) + 1,
    (i % 100) + 1,
    `grace upon grace ${i}`,
  ]);
const smaller = bible('first-bible', 'First Bible', 'FST', many(150, 'GEN'));
const larger = bible('second-bible', 'Second Bible', 'SND', many(300, 'EXO'));
const words = bible('words', 'Word Bible', 'WRD', [
  ['GEN', 1, 1, 'He loved them with a lovely love'],
  ['GEN', 1, 2, 'Let them live and not hate'],
  ['GEN', 1, 3, '=SUM(A1) is no verse'],
  ['JHN', 1, 1, 'Ἐν ἀρχῇ ἦν ὁ λόγος'],
]);
const dictionary = {
  metadata: { id: 'test-dictionary', kind: 'dictionary', title: 'Test Dictionary', short_name: 'TD' },
  entries: [
    { key: 'Aaron', markup: 'The brother of Moses, a priest.' },
    { key: 'Abel', markup: 'The second son of Adam, a shepherd.' },
  ],
};

const searchCalls = (calls: CallEntry[]) =>
  calls
    .filter((call) => call.kind === 'invoke' && call.command === 'search_module')
    .map((call) => {
      const { key, query } = call.args as { key: string; query: { offset: number; limit: number } };
      return { key: key.replace(/^.*\//u, ''), offset: query.offset, limit: query.limit };
    });

describe('searching the built-in King James Version', () => {
  const session = useHost();

  it('builds the index with progress, cancels, then answers with its total and chart', async () => {
    const main = await session.open('main');
    await ready(main);
    const statuses = await recordStatuses(main);
    await handOver(main, 'love');
    // The search started by the hand-over may already be indexing: cancel
    // it once indexing shows.
    await poll(async () => (await statuses()).some((text) => /^Indexing \S+: [\d,.\s]+ records$/u.test(text))).toBe(
      true,
    );
    await pane(main).getByRole('button', { name: 'Cancel' }).click();
    await poll(() => status(main).textContent()).toBe('Search cancelled');
    await pane(main).getByRole('button', { name: 'Search', exact: true }).click();
    await resultsDone(main);
    const total = (await status(main).textContent())!;
    expect(Number(total.replace(/\D/gu, ''))).toBeGreaterThan(200);
    const chart = pane(main).getByRole('img', { name: 'Hits per book' });
    expect(await chart.locator('rect').count()).toBeGreaterThan(30);
    const tooltip = (await chart.locator(':scope > title').textContent())!;
    expect(tooltip.startsWith('Genesis: ')).toBe(true);
    expect(await pane(main).locator('.search-book').first().textContent()).toMatch(/^Genesis · \d+ results$/u);
    expect(await pane(main).locator('.search-pages span').textContent()).toMatch(/^Page 1 of \d+$/u);
    expect((await marks(main)).every((word) => word.toLowerCase() === 'love')).toBe(true);
  });

  it('asks to search again when a built-in book is hidden while a search runs', async () => {
    const main = await session.open('main');
    await ready(main);
    const statuses = await recordStatuses(main);
    await handOver(main, 'shepherd');
    await poll(async () => (await statuses()).some((text) => text.startsWith('Indexing '))).toBe(true);
    const catalog = await invoke<{ built_in: Array<{ id: string; title: string }> }>(main, 'module_catalog');
    const lexicon = catalog.built_in.find((book) => !book.title.includes('King James'))!;
    await invoke(main, 'set_builtin_visibility', { id: lexicon.id, visible: false });
    await poll(() => status(main).textContent()).toBe('Book visibility changed. Search again to refresh results.');
    expect(await pane(main).locator('.search-result').count()).toBe(0);
  });
});

describe('searching seeded modules', () => {
  const exports = mkdtempSync(join(tmpdir(), 'orvane-exports-'));
  afterAll(() => rmSync(exports, { recursive: true, force: true }));
  const session = useHost({ modules: [smaller, larger, words, dictionary], env: { ORVANE_EXPORT_DIR: exports } });

  it('pages two modules of 150 and 300 hits, 200 a page', async () => {
    const main = await session.open('main');
    await ready(main);
    await handOver(main, 'nothingatall');
    await poll(() => status(main).textContent()).toMatch(/results$|\.$/u);
    let first = (await session.host.log()).calls.length;
    await searchFor(main, 'grace', ['First Bible (bible)', 'Second Bible (bible)']);
    await poll(() => status(main).textContent()).toBe('450 results');
    expect(await pane(main).locator('.search-pages span').textContent()).toBe('Page 1 of 3');
    const counts = () =>
      pane(main)
        .locator('.search-result')
        .evaluateAll((groups) => groups.map((group) => group.querySelectorAll('.search-hit').length));
    await poll(counts).toEqual([150, 50]);
    expect(searchCalls((await session.host.log()).calls.slice(first))).toEqual([
      { key: 'first-bible.bible', offset: 0, limit: 200 },
      { key: 'second-bible.bible', offset: 0, limit: 50 },
    ]);

    first = (await session.host.log()).calls.length;
    await pane(main).getByRole('button', { name: 'Next results' }).click();
    await poll(() => pane(main).locator('.search-pages span').textContent()).toBe('Page 2 of 3');
    await poll(() => status(main).textContent()).toBe('450 results');
    await poll(counts).toEqual([0, 200]);
    expect(searchCalls((await session.host.log()).calls.slice(first))).toEqual([
      { key: 'first-bible.bible', offset: 200, limit: 200 },
      { key: 'second-bible.bible', offset: 50, limit: 200 },
    ]);
    const shown = await pane(main).locator('.search-result').nth(1).locator('.search-hit-text').allTextContents();
    expect(shown[0]).toBe('grace upon grace 50');
    expect(shown.at(-1)).toBe('grace upon grace 249');
  });

  it.each([
    ['love*', ['loved', 'lovely', 'love']],
    ['l?ve', ['love', 'live']],
    ['love -hate', ['love']],
    ['λογος', ['λόγος']],
  ])('%s marks %j', async (query, marked) => {
    const main = await session.open('main');
    await ready(main);
    await handOver(main, 'nothingatall');
    await poll(() => status(main).textContent()).toMatch(/results$|\.$/u);
    await searchFor(main, query, ['Word Bible (bible)']);
    await resultsDone(main);
    expect(await marks(main)).toEqual(marked);
  });

  it('exports tab-separated text with a formula cell guarded', async () => {
    const main = await session.open('main');
    await ready(main);
    await handOver(main, 'nothingatall');
    await poll(() => status(main).textContent()).toMatch(/results$|\.$/u);
    await searchFor(main, 'verse', ['Word Bible (bible)']);
    await poll(() => status(main).textContent()).toBe('1 results');
    await pane(main).getByRole('button', { name: 'Export tab-separated text' }).click();
    await poll(() => status(main).textContent()).toMatch(/^Exported to /u);
    const path = (await status(main).textContent())!.slice('Exported to '.length);
    expect(path.startsWith(exports)).toBe(true);
    expect(readFileSync(path, 'utf8')).toBe(
      "Module\tReference\tVerse\nWord Bible\tGenesis 1:3\t'=SUM(A1) is no verse\n",
    );
  });

  it('opens a dictionary hit in the Dictionary pane', async () => {
    const main = await session.open('main');
    await ready(main);
    await handOver(main, 'nothingatall');
    await poll(() => status(main).textContent()).toMatch(/results$|\.$/u);
    await searchFor(main, 'shepherd', ['Test Dictionary (dictionary)']);
    await poll(() => status(main).textContent()).toBe('1 results');
    await pane(main).getByRole('button', { name: 'Abel' }).click();
    const dictionaryPane = main.locator('section[data-pane="dictionary"]');
    await poll(() => dictionaryPane.locator('.study-markup').first().textContent()).toContain('second son of Adam');
  });
});
