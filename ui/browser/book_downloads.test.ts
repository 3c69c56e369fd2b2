// The Download books dialog in the real interface against the program, whose
// outside services are the stand-in server: the four sources' lists, a
// Sefaria title's editions, an install from the program's own library with
// its progress, what an installed Bible and commentary open, and Escape
// cancelling a download under way.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { useHost } from './fixture';
import { Host } from './host';
import { StandIn } from './stand_in';

const poll = <T>(value: () => T | Promise<T>, message?: string) =>
  expect.poll(value, { timeout: 30_000, interval: 50, message });

const bible = {
  metadata: { id: 'test-web', kind: 'bible', title: 'Test World English Bible', short_name: 'TWEB' },
  verses: [
    // A part of a Bible: its first verse is not its first book's 1:1.
    { book: 'JHN', chapter: 3, verse: 16, markup: 'For God so loved the world' },
    { book: 'JHN', chapter: 3, verse: 17, markup: 'For God sent not his Son into the world to judge the world' },
    { book: 'ROM', chapter: 8, verse: 28, markup: 'We know that all things work together for good' },
  ],
};
const commentary = {
  metadata: { id: 'test-notes', kind: 'commentary', title: 'Test Study Notes', short_name: 'TSN' },
  commentary: [
    {
      start: { book: 'GEN', chapter: 1, verse: 1 },
      end: { book: 'GEN', chapter: 1, verse: 2 },
      markup: 'Of the beginning.',
    },
  ],
};

const listed = (module: typeof bible | typeof commentary, file: string, bytes: Buffer) => ({
  id: module.metadata.id,
  kind: module.metadata.kind,
  file,
  sha256: createHash('sha256').update(bytes).digest('hex'),
  name: module.metadata.title,
  language: 'en',
  licence: 'Public domain',
  bytes: bytes.length,
});

const ebibleCsv =
  'languageCode,translationId,title,description,Copyright,downloadable,Redistributable,textDirection,UpdateDate\n' +
  'eng,eng-web,World English Bible,A modern translation,Public domain,True,True,ltr,2024-05-01\n' +
  'fra,fra-lsg,Louis Segond,Une traduction,Public domain,True,True,ltr,2024-05-01\n';
const sefariaIndex = JSON.stringify([{ category: 'Tanakh', contents: [{ title: 'Genesis', categories: ['Tanakh'] }] }]);
const sefariaEditions = JSON.stringify([
  { versionTitle: 'The Contemporary Torah', language: 'en', license: 'CC0' },
  { versionTitle: 'Locked', language: 'en', license: 'Copyright' },
]);

let work: string;
let standIn: StandIn;
let routes: unknown[];
let bibleFile: string;

// The module files the own library serves, written by the program's own
// writer (a host of the test commands seeds them and stops), and a CrossWire
// list of one module.
beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'orvane-downloads-'));
  mkdirSync(join(work, 'writer'));
  const writer = await Host.start({ root: join(work, 'writer'), modules: [bible, commentary], testCommands: true });
  await writer.stop();
  bibleFile = join(work, 'test-web.bible');
  const commentaryFile = join(work, 'test-notes.commentary');
  copyFileSync(join(writer.data, 'modules', 'bibles', 'test-web.bible'), bibleFile);
  copyFileSync(join(writer.data, 'modules', 'commentaries', 'test-notes.commentary'), commentaryFile);
  const bibleBytes = readFileSync(bibleFile);
  const commentaryBytes = readFileSync(commentaryFile);
  const bibleEntry = listed(bible, 'bibles/test-web.bible', bibleBytes);
  const commentaryEntry = listed(commentary, 'commentaries/test-notes.commentary', commentaryBytes);

  mkdirSync(join(work, 'crosswire', 'mods.d'), { recursive: true });
  writeFileSync(
    join(work, 'crosswire', 'mods.d', 'kjv.conf'),
    '[KJV]\nDataPath=./modules/texts/ztext/kjv/\nModDrv=zText\nEncoding=UTF-8\nLang=en\n' +
      'Description=King James Version (1769)\nDistributionLicense=Public Domain\nInstallSize=4000000\n',
  );
  execFileSync('tar', ['czf', join(work, 'mods.d.tar.gz'), '-C', join(work, 'crosswire'), 'mods.d']);

  routes = [
    {
      host: 'books.test',
      path: '/library/catalogue.json',
      body: JSON.stringify({ format_version: 1, modules: [bibleEntry, commentaryEntry] }),
    },
    {
      host: 'books.test',
      path: '/library/SHA256SUMS.txt',
      body: `${bibleEntry.sha256}  ${bibleEntry.file}\n${commentaryEntry.sha256}  ${commentaryEntry.file}\n`,
    },
    { host: 'books.test', path: '/library/commentaries/test-notes.commentary', body_file: commentaryFile },
    { host: 'ebible.test', path: '/Scriptures/translations.csv', body: ebibleCsv },
    {
      host: 'crosswire.test',
      path: '/ftpmirror/pub/sword/raw/mods.d.tar.gz',
      body_file: join(work, 'mods.d.tar.gz'),
    },
    { host: 'sefaria.test', path: '/api/index', body: sefariaIndex },
    { host: 'sefaria.test', path: '/api/texts/versions/Genesis', body: sefariaEditions },
  ];
  standIn = await StandIn.start({ routes });
});

afterAll(async () => {
  await standIn?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

// The Bible file delivered in `every_ms` steps of `bytes`.
function serveBible(drip: { bytes: number; every_ms: number } | null) {
  standIn.serve({
    routes: [
      { host: 'books.test', path: '/library/bibles/test-web.bible', body_file: bibleFile, ...(drip ? { drip } : {}) },
      ...routes,
    ],
  });
}

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Download books' });
const status = (page: Page) => dialog(page).locator('.download-status');
const entries = (page: Page) => dialog(page).getByRole('list', { name: 'Books' }).locator('.book-name');
const details = (page: Page) => dialog(page).getByRole('region', { name: 'Book details' });

async function openDialog(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
  await page.getByRole('button', { name: 'Download books' }).click();
  await dialog(page).waitFor();
}

async function loadList(page: Page, source: string): Promise<void> {
  await dialog(page).getByLabel('Source').selectOption(source);
  await dialog(page).getByRole('button', { name: 'Load book list' }).click();
  await poll(() => status(page).textContent()).toMatch(/books or editions|No editions|later/);
}

describe('the Download books dialog', () => {
  const session = useHost(() => ({ endpoints: standIn.endpoints }));
  // Every test starts from the whole scenario, the Bible delivered at once.
  beforeEach(() => serveBible(null));

  it('lists the books of all four sources and a Sefaria title’s free editions', async () => {
    const main = await session.open('main');
    await openDialog(main);
    expect(await dialog(main).getByLabel('Source').locator('option').allTextContents()).toEqual([
      'Tavrell Orvane library',
      'CrossWire',
      'eBible',
      'Sefaria',
    ]);
    expect(await status(main).textContent()).toBe('Choose a source, then load its book list.');

    const lists: Array<[string, string[]]> = [
      ['Tavrell Orvane library', ['Test World English Bible', 'Test Study Notes']],
      ['CrossWire', ['King James Version (1769)']],
      ['eBible', ['World English Bible', 'Louis Segond']],
      ['Sefaria', ['Genesis']],
    ];
    for (const [source, names] of lists) {
      await loadList(main, source);
      expect(await status(main).textContent()).toBe(
        `${names.length} books or editions. Choose one to see its licence and source.`,
      );
      expect(await entries(main).allTextContents()).toEqual(names);
    }

    // The filters: a language, then text that nothing matches.
    await loadList(main, 'eBible');
    await dialog(main).getByLabel('Language').selectOption('fra');
    expect(await entries(main).allTextContents()).toEqual(['Louis Segond']);
    await dialog(main).getByLabel('Search books').fill('world');
    expect(await entries(main).count()).toBe(0);

    // A title asks nothing when chosen; its editions replace the list.
    await loadList(main, 'Sefaria');
    const asked = standIn.requests().length;
    await entries(main).first().click();
    await expect.poll(() => details(main).getByRole('heading').textContent()).toBe('Genesis');
    expect(standIn.requests()).toHaveLength(asked);
    await details(main).getByRole('button', { name: 'Choose a free edition' }).click();
    await poll(() => status(main).textContent()).toBe('1 books or editions. Choose one to see its licence and source.');
    expect(await entries(main).count()).toBe(1);
    expect(standIn.requests().at(-1)?.path).toBe('/api/texts/versions/Genesis');
  });

  it('draws a long list as far as it is in view, and more as it scrolls', async () => {
    const many = Array.from({ length: 300 }, (_, i) => ({
      id: `book-${i}`,
      kind: 'bible',
      file: `bibles/book-${i}.bible`,
      sha256: 'a'.repeat(64),
      name: `Edition ${i}`,
      language: 'en',
      licence: 'Public domain',
    }));
    standIn.serve({
      routes: [
        {
          host: 'books.test',
          path: '/library/catalogue.json',
          body: JSON.stringify({ format_version: 1, modules: many }),
        },
      ],
    });
    const main = await session.open('main');
    await openDialog(main);
    await loadList(main, 'Tavrell Orvane library');
    const drawn = dialog(main).getByRole('listitem');
    expect(await drawn.count()).toBeLessThan(100);
    expect(await drawn.first().getAttribute('aria-setsize')).toBe('300');
    expect(await entries(main).first().textContent()).toBe('Edition 0');
    await dialog(main)
      .locator('.book-scroll')
      .evaluate((list) => (list.scrollTop = list.scrollHeight));
    await poll(() => entries(main).last().textContent()).toBe('Edition 299');
    await entries(main).last().click();
    await poll(() => details(main).getByRole('heading').textContent()).toBe('Edition 299');
  });

  it('installs a Bible of its own library with progress and shows it at the verse the program names', async () => {
    serveBible({ bytes: 2048, every_ms: 40 });
    const main = await session.open('main');
    await openDialog(main);
    await loadList(main, 'Tavrell Orvane library');
    await entries(main).filter({ hasText: 'Test World English Bible' }).click();
    await poll(() => details(main).locator('p').nth(1).textContent()).toMatch(/ bytes — /);
    await details(main).getByRole('button', { name: 'Download and install' }).click();

    // While the book drips in: a definite bar of the announced size, the
    // bytes received, and the controls that would start another operation
    // disabled.
    // (The checksum list comes first, with a bar of its own size.)
    const bar = dialog(main).locator('progress');
    const size = String(readFileSync(bibleFile).length);
    await poll(
      async () => (await bar.getAttribute('max')) === size && Number(await bar.getAttribute('value')) > 0,
    ).toBe(true);
    await expect
      .poll(() =>
        dialog(main)
          .getByText(/ bytes received$/)
          .count(),
      )
      .toBe(1);
    expect(await dialog(main).getByRole('button', { name: 'Close' }).isDisabled()).toBe(true);
    expect(await dialog(main).getByRole('button', { name: 'Load book list' }).isDisabled()).toBe(true);

    await poll(() => dialog(main).count()).toBe(0);
    // It opens at the verse the program named, its first (John 3:16), not
    // at its first book's 1:1.
    const install = await session.host.waitForCall(
      (call) => call.command === 'book_download_action' && (call.args as { action: string }).action === 'install',
    );
    expect(install.answer).toMatchObject({ ok: true, value: { reference: { book: 'JHN', chapter: 3, verse: 16 } } });
    const chapter = main.locator('[aria-label="Bible chapter"]');
    await poll(() => chapter.textContent()).toContain('For God so loved the world');
    await poll(() => chapter.locator('.verse.selected[data-verse="16"]').count()).toBe(1);
    await poll(() => main.getByRole('tab', { selected: true }).first().textContent()).toContain('TWEB');
    await openDialog(main);
    expect(await status(main).textContent()).toBe(
      'Book installed. The original file remains in your downloads folder.',
    );
  });

  it('puts an installed commentary in the Commentary pane', async () => {
    const main = await session.open('main');
    await openDialog(main);
    await loadList(main, 'Tavrell Orvane library');
    await entries(main).filter({ hasText: 'Test Study Notes' }).click();
    await details(main).getByRole('button', { name: 'Download and install' }).click();
    await poll(() => dialog(main).count()).toBe(0);
    const pane = main.locator('section[data-pane="commentary"]');
    const chosen = pane.getByLabel('Commentary module');
    await poll(async () => (await chosen.locator('option:checked').textContent()) ?? '').toContain('Test Study Notes');
  });

  it('cancels a download under way on Escape and stays open', async () => {
    serveBible({ bytes: 64, every_ms: 200 });
    const main = await session.open('main');
    await openDialog(main);
    await loadList(main, 'Tavrell Orvane library');
    await entries(main).filter({ hasText: 'Test World English Bible' }).click();
    await poll(() => details(main).getByRole('button', { name: 'Download and install' }).isEnabled()).toBe(true);
    await details(main).getByRole('button', { name: 'Download and install' }).click();
    const bar = dialog(main).locator('progress');
    const size = String(readFileSync(bibleFile).length);
    await poll(
      async () => (await bar.getAttribute('max')) === size && Number(await bar.getAttribute('value')) > 0,
    ).toBe(true);
    await main.keyboard.press('Escape');
    await poll(() => status(main).textContent()).toBe('Download cancelled');
    expect(await dialog(main).isVisible()).toBe(true);
    expect(await dialog(main).locator('progress').count()).toBe(0);
    expect((await session.host.log()).calls.some((call) => call.command === 'cancel_book_download')).toBe(true);
  });
});
