// The Library folders pane in the real interface against the program: the
// import of a USFM folder, a devotional and a map read in its other-books
// part, and the documents library's part.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { useHost } from './fixture';

const plain = {
  metadata: { id: 'plain-bible', kind: 'bible', title: 'Plain Bible', short_name: 'PLN', versification: 'eng' },
  books: [{ code: 'JHN', name: 'John' }],
  verses: [{ book: 'JHN', chapter: 3, verse: 16, markup: 'For God so loved the world' }],
};

// A devotional with two days, neither of them today.
const today = new Date();
const two = (n: number) => String(n).padStart(2, '0');
const notToday = [1, 2]
  .map((days) => new Date(today.getFullYear(), today.getMonth(), today.getDate() + days))
  .map((day) => `${two(day.getMonth() + 1)}-${two(day.getDate())}`);
const devotional = {
  metadata: { id: 'test-daily', kind: 'devotional', title: 'Daily Readings', short_name: 'DR' },
  entries: notToday.map((key) => ({ key, markup: `Reading for ${key}` })),
};

// A 1 x 1 PNG.
const png =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
const maps = {
  metadata: { id: 'test-maps', kind: 'map', title: 'Bible Maps', short_name: 'BM' },
  entries: [{ key: 'Canaan', markup: 'Canaan' }],
  resources: [{ key: 'Canaan', title: 'Map of Canaan', markup: 'Dan to Beersheba', picture: png, passages: [] }],
};

const poll = <T>(value: () => T | Promise<T>) => expect.poll(value, { timeout: 30_000, interval: 50 });
const pane = (page: Page) => page.locator('section[data-pane="library"]');

async function showLibrary(page: Page) {
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
  await page.getByRole('button', { name: 'Knowledge base' }).click();
  await pane(page).getByRole('heading', { name: 'Import' }).waitFor();
}

describe('the Library folders pane', () => {
  const session = useHost({ modules: [plain, devotional, maps] });

  it('reads a devotional by date and zooms a map by 25', async () => {
    const main = await session.open('main');
    await showLibrary(main);
    const other = pane(main).getByRole('region', { name: 'Other books' });
    const book = other.getByRole('combobox', { name: 'Reading book' });
    await poll(() => book.locator('option').allTextContents()).toEqual(['Bible Maps', 'Daily Readings']);

    await book.selectOption({ label: 'Daily Readings' });
    await poll(() => other.textContent()).toContain('No entry for this date.');
    expect(await other.getByRole('article', { name: 'Reading text' }).count()).toBe(0);
    const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1);
    await other.getByLabel('Reading date').fill(`${day.getFullYear()}-${notToday[0]}`);
    await poll(() => other.getByRole('article', { name: 'Reading text' }).textContent()).toBe(
      `Reading for ${notToday[0]}`,
    );

    await book.selectOption({ label: 'Bible Maps' });
    const picture = other.getByRole('img', { name: 'Map of Canaan' });
    await picture.waitFor();
    const zoom = other.getByRole('slider', { name: 'Map zoom' });
    expect(await zoom.inputValue()).toBe('100');
    await zoom.focus();
    await main.keyboard.press('ArrowRight');
    await poll(() => other.textContent()).toContain('125%');
    expect(await picture.evaluate((image) => (image as HTMLElement).style.width)).toBe('125%');
    expect(await other.textContent()).toContain('Dan to Beersheba');
  });

  it('imports a USFM folder and lists its title and the catalogue has it', async () => {
    const main = await session.open('main');
    await showLibrary(main);
    const folder = join(session.host.root, 'usfm');
    mkdirSync(folder, { recursive: true });
    writeFileSync(
      join(folder, '44-JHN.usfm'),
      '\\id JHN Test\n\\h John\n\\mt1 John\n\\c 3\n\\p\n\\v 16 For God so loved the world.\n\\v 17 For God sent not his Son.\n',
    );
    await pane(main).getByLabel('Import source path').fill(folder);
    await pane(main).getByRole('button', { name: 'Import', exact: true }).click();
    const results = pane(main).getByRole('status', { name: 'Import results' });
    await poll(() => results.textContent()).toMatch(/^Imported /);
    // The catalogue refreshed: the new module is among the installed books.
    const title = (await results.locator('p').first().textContent())!.slice('Imported '.length);
    await poll(() => pane(main).locator('summary').allTextContents()).toContain(`About ${title}`);
    await pane(main).getByLabel('Import source path').fill(join(folder, 'missing'));
    await pane(main).getByRole('button', { name: 'Import', exact: true }).click();
    await poll(() => results.locator('p').count()).toBeGreaterThan(1);
    expect(await results.locator('p').last().textContent()).toMatch(new RegExp(`^${folder}/missing: `));
  });
});
