// The documents library in the real interface against the program: the
// Library folders pane's folders, files and copies over generated
// documents, the Document pane following the open document, a built-in
// document hidden while open, the conversion of a text document into a
// Bible module, its review kept across a reload, the documents reached
// from the Verse inspector and from a search, and a PDF's page pictures
// with the installed recognition languages.
import { execFileSync } from 'node:child_process';
import {
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  realpathSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, describe, expect, it } from 'vitest';

import { useHost } from './fixture';
import { hostProgram, invoke, type CallEntry } from './host';

const poll = <T>(value: () => T | Promise<T>) => expect.poll(value, { timeout: 30_000, interval: 50 });
const library = (page: Page) => page.locator('section[data-pane="library"]');
const documentPane = (page: Page) => page.locator('section[data-pane="document"]');

// The resource folder: one built-in document.
const resources = mkdtempSync(join(tmpdir(), 'orvane-resources-'));
mkdirSync(join(resources, 'built-in-books', 'documents'), { recursive: true });
writeFileSync(join(resources, 'built-in-books', 'documents', 'enoch.txt'), 'The words of the blessing of Enoch.\n');
writeFileSync(
  join(resources, 'built-in-books', 'documents', 'books.json'),
  JSON.stringify([
    { id: 'enoch', file: 'enoch.txt', title: 'Enoch', source: 'Generated', licence: 'Public domain', notice: '' },
  ]),
);

const plain = {
  metadata: { id: 'plain-bible', kind: 'bible', title: 'Plain Bible', short_name: 'PLN', versification: 'eng' },
  books: [
    { code: 'GEN', name: 'Genesis' },
    { code: 'JHN', name: 'John' },
  ],
  verses: [
    { book: 'GEN', chapter: 1, verse: 1, markup: 'In the beginning God created' },
    { book: 'JHN', chapter: 3, verse: 16, markup: 'For God so loved the world' },
  ],
};

const genesis = ['Genesis', 'Chapter 1', '1 In the beginning God created the heaven and the earth.']
  .concat(['2 And the earth was without form, and void.', '3 And God said, Let there be light.'])
  .join('\n');

function write(folder: string, files: Record<string, string>) {
  mkdirSync(folder, { recursive: true });
  for (const [name, text] of Object.entries(files)) writeFileSync(join(folder, name), text);
}

async function showLibrary(page: Page) {
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
  await page.getByRole('button', { name: 'Knowledge base' }).click();
  await library(page).getByRole('heading', { name: 'Library folders and files' }).waitFor({ timeout: 30_000 });
}

// Presses a command key with the focus on the page, outside any field.
async function press(page: Page, key: string) {
  await page.locator('header .name').click();
  await page.keyboard.press(key);
}

async function goToPassage(page: Page, text: string) {
  const input = page.getByRole('textbox', { name: 'Go to passage' });
  await input.fill(text);
  await input.press('Enter');
}

// The doubtful flags of the review kept in the page's IndexedDB.
const keptDoubtful = () =>
  new Promise<boolean[]>((resolve) => {
    const opened = indexedDB.open('orvane-reviews', 1);
    opened.onsuccess = () => {
      const db = opened.result;
      if (!db.objectStoreNames.contains('reviews')) return resolve([]);
      const all = db.transaction('reviews').objectStore('reviews').getAll();
      all.onsuccess = () => {
        const [kept] = all.result as Array<{ entries: Array<{ doubtful: boolean }> }>;
        resolve(kept ? kept.entries.map((entry) => entry.doubtful) : []);
      };
    };
    opened.onerror = () => resolve([]);
  });

const libraryCalls = (calls: CallEntry[], action: string) =>
  calls.filter((call) => call.command === 'library_action' && (call.args as { action: string }).action === action);

// A copy of the test host beside a reader run-time folder of its own, the
// build's with the Syriac language data left out: the reader finds its
// run-time folder beside the program it runs as.
const lacking = mkdtempSync(join(tmpdir(), 'orvane-lacking-'));
const lackingHost = join(lacking, 'orvane-test-host');
copyFileSync(hostProgram(), lackingHost);
const runtime = realpathSync(join(dirname(hostProgram()), 'reader-runtime'));
mkdirSync(join(lacking, 'reader-runtime', 'tessdata'), { recursive: true });
for (const name of readdirSync(runtime)) {
  if (name !== 'tessdata') symlinkSync(join(runtime, name), join(lacking, 'reader-runtime', name));
}
for (const name of readdirSync(join(runtime, 'tessdata'))) {
  if (name !== 'syr.traineddata')
    symlinkSync(join(runtime, 'tessdata', name), join(lacking, 'reader-runtime', 'tessdata', name));
}

afterAll(() => {
  rmSync(resources, { recursive: true, force: true });
  rmSync(lacking, { recursive: true, force: true });
});

describe('the documents library', () => {
  const session = useHost({ resources, modules: [plain] });

  it('saves picked folders at once, keeps typed and refused ones, and copies with their question', async () => {
    const main = await session.open('main');
    await showLibrary(main);
    const pane = library(main);
    const docs = join(session.host.root, 'Docs');
    write(docs, {
      'john.txt': 'For God so loved the world, John 3:16.',
      'notes.md': '# Notes\n\nRom 8:28',
      'c.txt': 'x',
    });

    await session.host.queueDialogs([docs]);
    await pane.getByRole('button', { name: 'Choose folder…' }).click();
    await poll(() => pane.getByRole('status').last().textContent()).toBe('Library settings saved');
    // The three documents and the built-in one.
    await poll(() => pane.locator('.library-status-line').textContent()).toBe('Library checked · 4 documents');
    await poll(() => pane.locator('.library-document').allTextContents()).toContain('john.txt · 1 pages · Ready');

    // A typed folder waits for the save; a refused save keeps it through the refresh.
    await pane.getByText('Type or paste a folder path instead').click();
    await pane.getByLabel('Library folder path').fill('/nowhere/at/all');
    await pane.getByRole('button', { name: 'Add folder' }).click();
    await poll(() => pane.textContent()).toContain('/nowhere/at/all');
    const before = libraryCalls((await session.host.log()).calls, 'configure').length;
    expect(before).toBe(1);
    await pane.getByRole('button', { name: 'Save library settings' }).click();
    await poll(() => pane.getByRole('status').last().textContent()).toMatch(/^Library folder is unavailable/);
    const lists = libraryCalls((await session.host.log()).calls, 'list').length;
    await poll(async () => libraryCalls((await session.host.log()).calls, 'list').length).toBeGreaterThan(lists + 1);
    expect(await pane.textContent()).toContain('/nowhere/at/all');
    await pane.getByRole('button', { name: 'Remove folder' }).last().click();

    // Copy mode: four files copied, two of kinds the library does not read.
    const usb = join(session.host.root, 'usb');
    write(usb, { 'a.txt': 'a', 'b.txt': 'b', 'c.md': 'c', 'd.txt': 'd', 'e.xyz': 'e', 'f.bin': 'f' });
    await pane.getByRole('checkbox', { name: /Copy into the library/ }).check();
    await session.host.queueDialogs([usb]);
    await pane.getByRole('button', { name: 'Choose folder…' }).click();
    await poll(() => pane.getByRole('status').last().textContent()).toBe(
      'Copied 4 files into the library (2 left out: kinds the library does not read)',
    );
    await pane.getByRole('heading', { name: 'Copied into the library' }).waitFor();
    await pane.getByRole('button', { name: 'Remove copy' }).click();
    await pane.getByText('Delete this copy? Your original is not touched.').waitFor();
    await pane.getByRole('button', { name: 'Delete copy' }).click();
    await poll(() => pane.getByRole('status').last().textContent()).toBe('Copy deleted from the library');
    await poll(() => pane.getByRole('heading', { name: 'Copied into the library' }).count()).toBe(0);
  });

  it('opens documents in the Document pane, asks no picture of a text, and empties it when the open one is hidden', async () => {
    const main = await session.open('main');
    await showLibrary(main);
    const pane = library(main);
    await poll(() => pane.locator('.library-document').allTextContents()).toContain('enoch.txt · 1 pages · Ready');
    await pane.getByRole('button', { name: 'Read Enoch' }).click();
    const shown = documentPane(main);
    await poll(() => shown.locator('.document-text').textContent()).toContain('The words of the blessing of Enoch.');
    expect(await shown.locator('.document-heading').textContent()).toBe('enoch.txt');
    expect(libraryCalls((await session.host.log()).calls, 'image')).toEqual([]);

    // The Document pane of another window follows the document opened here,
    // and a reference on the page moves the reading location.
    const docs = join(session.host.root, 'Docs');
    write(docs, { 'john.txt': 'For God so loved the world, John 3:16.' });
    await session.host.queueDialogs([docs]);
    await pane.getByRole('button', { name: 'Choose folder…' }).click();
    await poll(() => pane.locator('.library-document').allTextContents()).toContain('john.txt · 1 pages · Ready');
    await invoke(main, 'open_pane', { pane: 'document' });
    const other = await session.open('pane-document');
    await other.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
    await poll(() => documentPane(other).locator('.document-heading').textContent()).toBe('enoch.txt');
    await main.getByRole('button', { name: 'Knowledge base' }).click();
    await pane.getByRole('button', { name: 'john.txt' }).click();
    await poll(() => documentPane(other).locator('.document-heading').textContent()).toBe('john.txt');
    await poll(() => shown.locator('.document-heading').textContent()).toBe('john.txt');
    await shown.getByText('Scripture references on this page').click();
    await shown.getByRole('button', { name: 'John 3:16' }).click();
    await poll(() => other.evaluate(() => JSON.parse(localStorage.getItem('library-document') ?? '{}').path)).toMatch(
      /john\.txt$/,
    );
    await poll(() => main.locator('[aria-label="Bible chapter"]').textContent()).toContain('For God so loved');
    await pane.getByRole('button', { name: 'Read Enoch' }).click();
    await poll(() => documentPane(other).locator('.document-heading').textContent()).toBe('enoch.txt');

    await main.getByRole('button', { name: 'Knowledge base' }).click();
    await pane.getByLabel('Enoch', { exact: true }).uncheck();
    await poll(() => shown.textContent()).toContain(
      'Open a document from Library folders, search, or Mentioned in your library.',
    );
    expect(await main.evaluate(() => JSON.parse(localStorage.getItem('library-document') ?? 'null'))).toEqual({
      path: '',
      page: 1,
    });
  });

  it('converts a text document into a Bible module through the review', async () => {
    const main = await session.open('main');
    await showLibrary(main);
    const pane = library(main);
    const docs = join(session.host.root, 'Bible');
    write(docs, { 'genesis.txt': genesis });
    await session.host.queueDialogs([docs]);
    await pane.getByRole('button', { name: 'Choose folder…' }).click();
    await poll(() => pane.locator('.library-document').allTextContents()).toContain('genesis.txt · 1 pages · Ready');
    await pane.getByRole('button', { name: 'genesis.txt' }).click();

    const shown = documentPane(main);
    await shown.getByRole('button', { name: 'Convert to Bible' }).click();
    const setup = shown.getByRole('region', { name: 'Conversion setup' });
    await setup.getByLabel('Module title').fill('Generated Genesis');
    await setup.getByRole('button', { name: 'Review entries' }).click();
    const review = shown.getByRole('region', { name: 'Conversion review' });
    await poll(() => review.getByLabel('Conversion entry').locator('option').allTextContents()).toEqual([
      '1. GEN 1:1',
      '2. GEN 1:2',
      '3. GEN 1:3',
    ]);
    expect(await review.getByRole('button', { name: 'Continue to save' }).isDisabled()).toBe(false);

    // A change is kept in the page's IndexedDB, and a reload offers the review again.
    await review.getByRole('checkbox', { name: 'I have checked this entry' }).uncheck();
    expect(await review.getByRole('button', { name: 'Continue to save' }).isDisabled()).toBe(true);
    await poll(() => main.evaluate(keptDoubtful)).toEqual([true, false, false]);
    await main.reload();
    await main.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
    await main.getByRole('button', { name: 'Knowledge base' }).click();
    await pane.getByRole('button', { name: 'genesis.txt' }).click();
    await shown.getByRole('button', { name: 'Resume review' }).click();
    await poll(() => review.getByLabel('Conversion entry').locator('option').first().textContent()).toBe(
      '1. GEN 1:1 — check',
    );
    await review.getByRole('checkbox', { name: 'I have checked this entry' }).check();
    await review.getByRole('button', { name: 'Continue to save' }).click();
    await shown.getByText('Generated Genesis: 3 reviewed entries. The source document stays unchanged.').waitFor();
    await shown.getByRole('button', { name: 'Save module' }).click();
    await poll(() => shown.locator('.document-status').textContent()).toMatch(/^Module saved: \/.+/);
    await poll(() => pane.locator('summary').allTextContents()).toContain('About Generated Genesis');
    // Saved: nothing is kept for the document any more.
    await poll(() => main.evaluate(keptDoubtful)).toEqual([]);
  });

  it('opens a document at its page from the verse’s mentions and from a search that includes the library', async () => {
    const main = await session.open('main');
    await showLibrary(main);
    const pane = library(main);
    // Two pages, cut at the form feed; the second cites John 3:16.
    const docs = join(session.host.root, 'Sermons');
    write(docs, { 'sermon.txt': 'A word of welcome.\fFor God so loved the world, John 3:16.' });
    await session.host.queueDialogs([docs]);
    await pane.getByRole('button', { name: 'Choose folder…' }).click();
    await poll(() => pane.locator('.library-document').allTextContents()).toContain('sermon.txt · 2 pages · Ready');

    const shown = documentPane(main);
    const atPage = async (page: string) => {
      await poll(() => shown.locator('.document-heading').textContent()).toBe('sermon.txt');
      await poll(() => shown.getByRole('spinbutton', { name: 'Document page' }).inputValue()).toBe(page);
      await poll(() => shown.locator('.document-text').textContent()).toContain(
        page === '2' ? 'For God so loved the world' : 'A word of welcome.',
      );
    };

    await goToPassage(main, 'John 3:16');
    await press(main, 'i');
    const mentions = main.locator('section[data-pane="inspector"] [data-part="mentions"]');
    expect(await mentions.locator('summary').textContent()).toBe('Mentioned in your library');
    await mentions.getByRole('button', { name: 'sermon.txt · page 2' }).click();
    await atPage('2');

    await shown.getByRole('button', { name: 'Previous page' }).click();
    await atPage('1');

    await goToPassage(main, 'loved');
    const search = main.locator('section[data-pane="search"]');
    await search.getByRole('checkbox', { name: 'Include library' }).check();
    await search.getByLabel('Search query').press('Enter');
    const found = search.getByRole('region', { name: 'Library search results' });
    await poll(() => found.locator('h3').textContent()).toBe('Library · 1 results (up to 500)');
    await found.getByRole('button', { name: 'sermon.txt · page 2' }).click();
    await atPage('2');
  });
});

describe('a PDF document in the library', () => {
  const session = useHost({ program: lackingHost });

  it('shows one picture of the open page, follows the page, and offers only the installed languages', async () => {
    const main = await session.open('main');
    await showLibrary(main);
    const pane = library(main);
    const docs = join(session.host.root, 'Scans');
    mkdirSync(docs, { recursive: true });
    execFileSync('python3', [
      join(import.meta.dirname, '../../tests/make-documents.py'),
      'text',
      join(docs, 'three.pdf'),
      '3',
    ]);
    await session.host.queueDialogs([docs]);
    await pane.getByRole('button', { name: 'Choose folder…' }).click();
    await poll(() => pane.locator('.library-document').allTextContents()).toContain('three.pdf · 3 pages · Ready');

    // The languages follow the reader's answer: Syriac's data is missing.
    const languages = pane.getByRole('group', { name: 'Recognition languages included with Tavrell Orvane' });
    const syriac = languages.getByRole('checkbox', { name: 'Syriac — language pack not installed' });
    await syriac.waitFor();
    expect(await syriac.isDisabled()).toBe(true);
    const missing = await languages.locator('label').filter({ hasText: 'not installed' }).allTextContents();
    expect(missing.map((text) => text.trim())).toEqual(['Syriac — language pack not installed']);
    for (const name of ['English', 'Ancient Greek', 'Aramaic (Syriac letters)']) {
      expect(await languages.getByRole('checkbox', { name, exact: true }).isDisabled()).toBe(false);
    }

    await pane.getByRole('button', { name: 'three.pdf' }).click();
    const shown = documentPane(main);
    const pictures = shown.locator('img.document-picture');
    await poll(() => pictures.getAttribute('alt')).toBe('Source page 1');
    const first = await pictures.getAttribute('src');
    expect(first).toMatch(/^data:image\/png;base64,.{100}/);
    expect(await shown.locator('.document-text').textContent()).toContain('page 1 says so');
    expect(await pictures.count()).toBe(1);

    await shown.getByRole('button', { name: 'Next page' }).click();
    await poll(() => pictures.getAttribute('alt')).toBe('Source page 2');
    expect(await pictures.count()).toBe(1);
    const second = await pictures.getAttribute('src');
    expect(second).toMatch(/^data:image\/png;base64,/);
    expect(second).not.toBe(first);
    expect(await shown.locator('.document-text').textContent()).toContain('page 2 says so');
    const asked = libraryCalls((await session.host.log()).calls, 'image').map((call) => call.args);
    expect(asked).toEqual([
      { action: 'image', args: { path: join(docs, 'three.pdf'), page: 1 } },
      { action: 'image', args: { path: join(docs, 'three.pdf'), page: 2 } },
    ]);
  });
});
