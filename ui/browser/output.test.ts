// The print and export overlay and the Bible pane's Passage output panel in
// the real interface against the program: saving in every format through
// the desktop's save dialog, printing, the print page of a wide document,
// and a study export with notes and a commentary.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { useHost } from './fixture';
import { invoke } from './host';

const poll = <T>(value: () => T | Promise<T>, message?: string) =>
  expect.poll(value, { timeout: 30_000, interval: 50, message });

const overlay = (page: Page) => page.getByRole('dialog', { name: 'Print and export' });
const overlayStatus = (page: Page) => overlay(page).locator('.output-status');
const panel = (page: Page) => page.getByRole('region', { name: 'Passage output' });

const john = (verse: number) => ({ book: 'JHN', chapter: 3, verse });
const commentary = {
  metadata: { id: 'test-commentary', kind: 'commentary', title: 'Test Commentary', short_name: 'TC' },
  commentary: [
    { start: john(1), end: john(3), markup: 'Nicodemus comes <b>by night</b>.' },
    { start: john(4), end: john(4), markup: 'A second birth.' },
  ],
};

async function openJohn3(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
  const input = page.getByRole('textbox', { name: 'Go to passage' });
  await input.fill('John 3');
  await input.press('Enter');
  await page.waitForFunction(
    () => {
      const shown = document.querySelector('[aria-label="Bible chapter"]');
      return !!shown && shown.getAttribute('aria-busy') === 'false' && shown.querySelectorAll('.verse').length > 10;
    },
    null,
    { timeout: 30_000 },
  );
}

async function openPanel(page: Page, first: number, last: number): Promise<void> {
  await page.getByRole('button', { name: 'Copy, print or export' }).click();
  await panel(page).getByLabel('First verse').fill(String(first));
  await panel(page).getByLabel('Last verse').fill(String(last));
}

const rowsShown = (page: Page) =>
  overlay(page)
    .locator('tr')
    .evaluateAll((rows) => rows.map((row) => [...row.querySelectorAll('p')].map((p) => p.textContent).join('\n')));

describe('saving and printing a passage', () => {
  const session = useHost();

  it('saves the passage in every format, and says when the save was cancelled', async () => {
    const main = await session.open('main');
    await openJohn3(main);
    await openPanel(main, 16, 18);
    await panel(main).getByRole('button', { name: 'Print or save passage' }).click();
    await overlay(main).waitFor();
    expect(await overlay(main).locator('h1').textContent()).toBe('John 3:16–18');
    expect((await rowsShown(main))[1]).toMatch(/^John 3:16\n.*For God so loved the world/u);
    for (const format of ['pdf', 'txt', 'docx', 'odt', 'html']) {
      const path = join(session.host.root, `passage.${format}`);
      await session.host.queueDialogs([path]);
      await overlay(main).getByLabel('Document format').selectOption(format);
      await overlay(main).getByRole('button', { name: 'Save document' }).click();
      await poll(() => overlayStatus(main).textContent(), format).toBe(`Saved to ${path}`);
      expect(statSync(path).size).toBeGreaterThan(100);
    }
    expect(readFileSync(join(session.host.root, 'passage.txt'), 'utf8')).toContain('For God so loved the world');
    await session.host.queueDialogs([]);
    await overlay(main).getByRole('button', { name: 'Save document' }).click();
    await poll(() => overlayStatus(main).textContent()).toBe('Save cancelled');
    const shown = (await session.host.state()).dialogs as { shown: Array<{ name?: string }> };
    expect(JSON.stringify(shown.shown.at(-1))).toMatch(/John 3-16-18-\d{4}-\d\d-\d\d/u);
  });

  it('prints the window, and closes', async () => {
    const main = await session.open('main');
    await openJohn3(main);
    await openPanel(main, 1, 2);
    await panel(main).getByRole('button', { name: 'Print or save passage' }).click();
    await overlay(main).getByRole('button', { name: 'Print' }).click();
    await poll(async () => ((await session.host.state()).printed as unknown[]).length).toBe(1);
    await poll(() => overlay(main).getByRole('button', { name: 'Print' }).isEnabled()).toBe(true);
    await overlay(main).getByRole('button', { name: 'Close output' }).click();
    expect(await overlay(main).count()).toBe(0);
  });

  it('prints only the document of six columns inside 18 mm margins', async () => {
    const main = await session.open('main');
    await openJohn3(main);
    await main.evaluate(() => {
      const rows = [['KJV', 'WEB', 'ASV', 'YLT', 'DBY', 'BBE']];
      for (let verse = 1; verse <= 12; verse++)
        rows.push(rows[0].map((name) => `John 3:${verse}\n${name} text of the verse, long enough to wrap in a column`));
      window.dispatchEvent(new CustomEvent('orvane-output', { detail: { title: 'John 3 in six Bibles', rows } }));
    });
    await overlay(main).waitFor();
    await main.emulateMedia({ media: 'print' });
    const folder = mkdtempSync(join(tmpdir(), 'orvane-print-'));
    try {
      const pdf = join(folder, 'print.pdf');
      writeFileSync(pdf, await main.pdf({ format: 'A4' }));
      const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
      expect(text).toContain('John 3 in six Bibles');
      expect(text).toContain('BBE text of the');
      for (const hidden of ['Save document', 'Print and export', 'Go to passage', 'Tavrell Orvane'])
        expect(text).not.toContain(hidden);
      // A4 at 72 dots per inch: 595 x 842; 18 mm are 51 dots.
      execFileSync('pdftoppm', ['-r', '72', '-gray', '-f', '1', '-l', '1', pdf, join(folder, 'page')]);
      const page = readFileSync(join(folder, 'page-1.pgm'));
      const [, width, height, max] = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/u.exec(page.toString('latin1', 0, 40))!;
      const header = page.toString('latin1', 0, 40).match(/^P5\s+\d+\s+\d+\s+\d+\s/u)![0].length;
      const w = Number(width);
      const h = Number(height);
      let [left, top, right, bottom] = [w, h, -1, -1];
      for (let y = 0; y < h; y++)
        for (let x = 0; x < w; x++)
          if (page[header + y * w + x] < Number(max) * 0.9) {
            left = Math.min(left, x);
            right = Math.max(right, x);
            top = Math.min(top, y);
            bottom = Math.max(bottom, y);
          }
      expect(Math.abs(w - 595)).toBeLessThanOrEqual(1);
      expect(Math.abs(h - 842)).toBeLessThanOrEqual(1);
      expect(left).toBeGreaterThanOrEqual(50);
      expect(top).toBeGreaterThanOrEqual(50);
      expect(right).toBeLessThanOrEqual(w - 50);
      expect(bottom).toBeLessThanOrEqual(h - 50);
      // The table reaches across the page: its margins are the page's.
      expect(right - left).toBeGreaterThan(w - 2 * 51 - 40);
    } finally {
      rmSync(folder, { recursive: true, force: true });
      await main.emulateMedia({ media: 'screen' });
    }
  });
});

describe('exporting a study', () => {
  const session = useHost({ modules: [commentary] });

  it('adds the commentary entry over verses 1-3 once and the note of verse 2 once, a deleted note never', async () => {
    const main = await session.open('main');
    await openJohn3(main);
    const catalog = await invoke<{
      modules: Array<{ key: string; metadata: { title: string; versification: string } }>;
    }>(main, 'module_catalog');
    const scheme = catalog.modules.find((m) => m.key.includes('kjv'))!.metadata.versification;
    const note = (id: string, title: string, verse: number) => ({
      id,
      kind: 'study',
      title,
      folder: '',
      scheme,
      passage: { book: 'JHN', chapter: 3, verse, part: '' },
      document: { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: title }] }] },
      html: `<p>${title} <b>text</b></p>`,
      color: '',
      label: '',
      changed: 0,
      revision: 0,
      deleted: false,
    });
    const save = (item: unknown) =>
      invoke<{ revision: number }>(main, 'notes_action', { action: 'save', args: { item } });
    await save(note('5d0c4a34-0000-4000-8000-000000000001', 'Verse two note', 2));
    const gone = note('5d0c4a34-0000-4000-8000-000000000002', 'Deleted note', 2);
    const saved = await save(gone);
    await save({ ...gone, revision: saved.revision, deleted: true });

    await openPanel(main, 1, 3);
    await panel(main).getByLabel('Commentary').selectOption({ label: 'Test Commentary' });
    await panel(main).getByRole('button', { name: 'Export study' }).click();
    await overlay(main).waitFor();
    const rows = await rowsShown(main);
    expect(rows[0]).toBe('King James Version');
    expect(rows.slice(1, 4).map((row) => row.split('\n')[0])).toEqual(['John 3:1', 'John 3:2', 'John 3:3']);
    expect(rows.slice(4)).toEqual([
      'Note: Verse two note\nVerse two note text',
      'Test Commentary',
      'John 3:1\nNicodemus comes by night.',
    ]);
  });
});
