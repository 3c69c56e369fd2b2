// Personal notes in the real interface against the program: the autosave of
// a note copy (page.clock drives its timers), the conflict of two windows,
// a note the program refuses and the close that may go on without it,
// backups with preview, restore and undo, the topic import, bookmarks and
// highlights in the reading pane, and the note editor's automatic links,
// cleaning, picture limits, undo and stored tree.
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import type { BrowserContext, Page, WebSocketRoute } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { useHost } from './fixture';
import { invoke, type CallEntry, type Host } from './host';

const poll = <T>(value: () => T | Promise<T>, message?: string) =>
  expect.poll(value, { timeout: 30_000, interval: 50, message });

interface Item {
  id: string;
  kind: string;
  title: string;
  html: string;
  document: unknown;
  revision: number;
  deleted: boolean;
  passage: { book: string; chapter: number; verse: number } | null;
  color: string;
  label: string;
}

async function ready(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
  await page.waitForFunction(
    () => {
      const chapter = document.querySelector('[aria-label="Bible chapter"]');
      return !!chapter && chapter.getAttribute('aria-busy') === 'false' && chapter.querySelector('.verse') !== null;
    },
    null,
    { timeout: 30_000 },
  );
}

const pane = (page: Page) => page.locator('.notes-pane');
const surface = (page: Page) => page.getByRole('textbox', { name: 'Note text' });
const status = (page: Page) => pane(page).locator('.notes-status');

// Shows the Notes pane and waits until it is no longer loading.
async function showNotes(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Study note', exact: true }).click();
  await pane(page).waitFor();
  await poll(() => pane(page).getAttribute('aria-busy')).toBe('false');
}

async function saves(host: Host): Promise<CallEntry[]> {
  return (await host.log()).calls.filter(
    (call) => call.command === 'notes_action' && (call.args as { action: string }).action === 'save',
  );
}

const savedItem = (call: CallEntry) => (call.args as { args: { item: Item } }).args.item;

async function listed(page: Page): Promise<Item[]> {
  return invoke<Item[]>(page, 'notes_action', { action: 'list', args: null });
}

async function stored(page: Page, id: string): Promise<Item> {
  return invoke<Item>(page, 'notes_action', { action: 'get', args: { id } });
}

// A new topic note with the editor open on it.
async function newTopic(page: Page): Promise<void> {
  await showNotes(page);
  await pane(page).getByLabel('Note kind').selectOption('topic');
  await pane(page).getByRole('button', { name: 'Add topic note' }).click();
  await surface(page).waitFor();
  await poll(() => status(page).textContent()).toBe('Saved');
}

// Holds the program's answers to the page while `hold` is set.
function holdAnswers(context: BrowserContext) {
  const gate = { hold: false, held: [] as Array<() => void> };
  void context.routeWebSocket(/\/ipc\?/, (page: WebSocketRoute) => {
    const server = page.connectToServer();
    page.onMessage((message) => server.send(message));
    server.onMessage((message) => {
      if (gate.hold) gate.held.push(() => page.send(message));
      else page.send(message);
    });
  });
  return {
    hold: () => void (gate.hold = true),
    release() {
      gate.hold = false;
      for (const send of gate.held.splice(0)) send();
    },
  };
}

describe('saving notes', () => {
  const session = useHost();

  it('saves at a pause of 1.5 s, never while typing, and again at once after a change during a save', async () => {
    const gate = holdAnswers(session.context);
    const main = await session.open('main');
    await ready(main);
    await newTopic(main);
    await main.clock.install();
    const before = (await saves(session.host)).length;

    await surface(main).click();
    for (let second = 0; second < 60; second++) {
      await main.keyboard.type('a');
      await main.clock.runFor(1000);
    }
    expect((await saves(session.host)).length).toBe(before);
    await main.clock.runFor(500);
    await poll(async () => (await saves(session.host)).length).toBe(before + 1);
    await poll(() => status(main).textContent()).toBe('Saved');

    gate.hold();
    await main.keyboard.type('b');
    await main.clock.runFor(1500);
    await poll(async () => (await saves(session.host)).length).toBe(before + 2);
    await main.keyboard.type('c');
    gate.release();
    await poll(async () => (await saves(session.host)).length).toBe(before + 3);
    const [second, third] = (await saves(session.host)).slice(-2).map(savedItem);
    expect(third.revision).toBe(second.revision + 1);
    expect(third.html).toContain('a'.repeat(60) + 'bc');
    await poll(() => status(main).textContent()).toBe('Saved');
  });

  it('shows the conflict in the older copy and keeps its text as a separate topic note', async () => {
    const main = await session.open('main');
    await ready(main);
    await newTopic(main);
    await surface(main).click();
    await main.keyboard.type('first');
    await pane(main).getByRole('button', { name: 'Save now' }).click();
    await poll(() => status(main).textContent()).toBe('Saved');

    await invoke(main, 'open_pane', { pane: 'notes' });
    const other = await session.open('pane-notes');
    await other.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
    await pane(other).getByLabel('Note kind').selectOption('topic');
    await surface(other).waitFor();
    await poll(() => surface(other).textContent()).toBe('first');

    await surface(main).click();
    await main.keyboard.type(' newer');
    await pane(main).getByRole('button', { name: 'Save now' }).click();
    await poll(() => status(main).textContent()).toBe('Saved');

    await surface(other).click();
    await other.keyboard.press('End');
    await other.keyboard.type(' older');
    await pane(other).getByRole('button', { name: 'Save now' }).click();
    await poll(() => status(other).textContent()).toContain('changed in another window');
    await pane(other).getByRole('button', { name: 'Keep as separate topic note' }).click();
    await poll(() => pane(other).locator('.notes-message').textContent()).toBe(
      'Kept this text as a separate topic note.',
    );
    const recovered = (await listed(main)).find((item) => item.title === 'Recovered New topic note');
    expect(recovered).toBeDefined();
    expect((await stored(main, recovered!.id)).html).toContain('first older');
  });

  it('stops retrying a note that is too large, and closes without it when asked', async () => {
    const main = await session.open('main');
    await ready(main);
    await newTopic(main);
    await main.clock.install();
    await pane(main).getByRole('button', { name: 'Source view' }).click();
    await main.getByLabel('Note source').evaluate((area: HTMLTextAreaElement) => {
      // Sixteen megabytes are pasted as such; laying them out in the field
      // is not what is tested here.
      area.style.display = 'none';
      area.value = `<p>${'x'.repeat(16 * 1024 * 1024)}</p>`;
      area.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await pane(main).getByRole('button', { name: 'Save now' }).click();
    await poll(() => status(main).textContent(), 'the permanent failure').toBe(
      'Saving failed — text kept. Note is too large Remove oversized content or keep a separate copy before reopening; automatic retry paused.',
    );
    const failed = (await saves(session.host)).length;
    await main.clock.runFor(6000);
    expect((await saves(session.host)).length).toBe(failed);

    await session.host.requestClose('main');
    await poll(() => main.locator('footer .status').textContent()).toBe('Closing paused: Note is too large');
    await main.getByRole('button', { name: 'Close without the unsaved note text' }).click();
    expect(await session.host.waitForExit()).toBe(0);
  });
});

describe('backups and the topic import', () => {
  const session = useHost();

  it('backs up, previews, restores and undoes the restore', async () => {
    const main = await session.open('main');
    await ready(main);
    await newTopic(main);
    await pane(main).getByLabel('Title').fill('Kept');
    await pane(main).getByRole('button', { name: 'Save now' }).click();
    await poll(() => status(main).textContent()).toBe('Saved');

    await pane(main).getByText('Backups and restore').click();
    await pane(main).getByRole('button', { name: 'Back up now' }).click();
    const choice = pane(main).getByLabel('Backup day');
    // The daily backup of the day may be listed beside the one made here.
    const manual = choice.locator('option[value*="-manual-"]');
    await poll(() => manual.count()).toBe(1);
    expect(await manual.textContent()).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d · Backup$/);
    const backup = await manual.getAttribute('value');

    await pane(main).getByLabel('Title').fill('Changed');
    await pane(main).getByRole('button', { name: 'Save now' }).click();
    await poll(() => status(main).textContent()).toBe('Saved');

    await choice.selectOption(backup!);
    await pane(main).getByRole('button', { name: 'Preview backup' }).click();
    await poll(() => pane(main).locator('.backup-preview li').allTextContents()).toEqual(['topic note: Kept']);
    await pane(main).getByRole('button', { name: 'Restore this backup' }).click();
    await poll(() => pane(main).locator('.notes-message').textContent()).toBe(
      'Restored. The previous state is available with Undo restore.',
    );
    const titles = async () => (await listed(main)).filter((item) => !item.deleted).map((item) => item.title);
    expect(await titles()).toEqual(['Kept']);
    expect(await choice.locator('option').allTextContents()).toContainEqual(
      expect.stringMatching(/ · Before restore$/),
    );

    await pane(main).getByRole('button', { name: 'Undo restore' }).click();
    await poll(titles).toEqual(['Changed']);
  });

  it('imports a topic notes file', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'orvane-topx-'));
    const path = join(folder, 'mine.topx');
    execFileSync('python3', [
      '-c',
      'import sqlite3, sys\n' +
        'db = sqlite3.connect(sys.argv[1])\n' +
        'db.execute("CREATE TABLE Topics (Title NVARCHAR(100), Notes TEXT)")\n' +
        'db.executemany("INSERT INTO Topics VALUES(?,?)", [("Grace", "{\\\\rtf1 Grace abounds.}"), ("Faith", "{\\\\rtf1 Faith.}")])\n' +
        'db.commit()\n',
      path,
    ]);
    const main = await session.open('main');
    await ready(main);
    await showNotes(main);
    await pane(main).getByText('Import e-Sword topic notes').click();
    await pane(main).getByLabel('Topic notes file').fill(path);
    await pane(main).getByRole('button', { name: 'Import topics' }).click();
    await poll(() => pane(main).locator('.notes-message').textContent()).toBe('Imported 2 topic notes.');
    await pane(main).getByLabel('Note kind').selectOption('topic');
    const entries = pane(main).getByLabel('Choose personal item').locator('option');
    await poll(async () => (await entries.allTextContents()).sort()).toEqual([
      'Choose an item',
      'Imported e-Sword topics / Faith',
      'Imported e-Sword topics / Grace',
    ]);
  });
});

describe('notes in the reading pane', () => {
  const session = useHost();

  it('bookmarks and highlights the verse, colours it and opens the Notes pane from its mark', async () => {
    const main = await session.open('main');
    await ready(main);
    await main.getByRole('textbox', { name: 'Go to passage' }).fill('John 3:16');
    await main.getByRole('textbox', { name: 'Go to passage' }).press('Enter');
    await poll(() => main.locator('.verse.selected').getAttribute('data-verse')).toBe('16');

    await main.getByRole('button', { name: 'Bookmark verse' }).click();
    await main.getByRole('button', { name: 'Highlight verse' }).click();
    await poll(async () => (await listed(main)).map((item) => [item.kind, item.title]).sort()).toEqual([
      ['bookmark', 'JHN 3:16'],
      ['highlight', 'JHN 3:16'],
    ]);
    const verse = main.locator('.verse[data-verse="16"]');
    await poll(() => verse.evaluate((element) => getComputedStyle(element).backgroundColor)).toBe('rgb(255, 224, 138)');
    expect(await verse.evaluate((element) => getComputedStyle(element).color)).toBe('rgb(20, 32, 44)');

    await showNotes(main);
    await pane(main).getByRole('button', { name: 'Write a note' }).click();
    await surface(main).click();
    await main.keyboard.type('God so loved');
    await pane(main).getByRole('button', { name: 'Save now' }).click();
    await poll(() => status(main).textContent()).toBe('Saved');
    const marker = main.getByRole('button', { name: 'Study note for verse 16', exact: true });
    await marker.waitFor();

    await main.getByRole('textbox', { name: 'Go to passage' }).fill('John 3:2');
    await main.getByRole('textbox', { name: 'Go to passage' }).press('Enter');
    await poll(() => main.locator('.verse.selected').getAttribute('data-verse')).toBe('2');
    await marker.click();
    await poll(() => main.locator('.verse.selected').getAttribute('data-verse')).toBe('16');
    await poll(() => surface(main).textContent()).toBe('God so loved');
  });
});

describe('the note editor', () => {
  const session = useHost();

  it('links a typed passage at a pause and asks nothing again at the next pause', async () => {
    const main = await session.open('main');
    await ready(main);
    await newTopic(main);
    await main.clock.install();
    await surface(main).click();
    await main.keyboard.type('see John 3:16 today');
    await main.clock.runFor(900);
    await poll(() => surface(main).locator('a').getAttribute('href')).toBe('orvane:John%203%3A16');
    const parses = async () =>
      (await session.host.log()).calls.filter((call) => call.command === 'parse_reference').length;
    const asked = await parses();
    await main.keyboard.type(' and more');
    await main.clock.runFor(900);
    await main.clock.runFor(1500);
    await poll(async () => savedItem((await saves(session.host)).at(-1)!).html).toContain('and more');
    expect(await parses()).toBe(asked);
  });

  it('cleans pasted HTML, takes a picture up to 4 MiB, forgets the undo history of another note', async () => {
    const main = await session.open('main');
    await ready(main);
    await newTopic(main);
    await surface(main).click();
    await surface(main).evaluate((element) => {
      const data = new DataTransfer();
      data.setData(
        'text/html',
        '<p><span style="color: red; font-weight: bold">red</span><script>alert(1)</script></p>' +
          '<iframe src="https://video.example/embed/1"></iframe>',
      );
      element.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await poll(() => surface(main).innerHTML()).toContain('Video: https://video.example/embed/1');
    expect(await surface(main).locator('span[style*="color: red"] strong').textContent()).toBe('red');
    expect(await surface(main).locator('script').count()).toBe(0);

    const picture = async (bytes: number) => {
      await pane(main)
        .getByLabel('Picture', { exact: true })
        .setInputFiles({ name: 'p.png', mimeType: 'image/png', buffer: Buffer.alloc(bytes) });
    };
    await pane(main).getByText('Insert, find and replace').click();
    await picture(4 * 1024 * 1024 + 1);
    await poll(() => pane(main).locator('.note-message').textContent()).toBe(
      'Choose a PNG, JPEG or WebP picture under four megabytes.',
    );
    await picture(4 * 1024 * 1024);
    await poll(() => surface(main).locator('img').count()).toBe(1);

    await pane(main).getByRole('button', { name: 'Add topic note' }).click();
    await poll(() => surface(main).textContent()).toBe('');
    await pane(main).getByLabel('Formatting action').selectOption('Undo');
    await pane(main).getByRole('button', { name: 'Apply formatting' }).click();
    expect(await surface(main).textContent()).toBe('');
    expect(await surface(main).locator('img').count()).toBe(0);
  });

  it('keeps the document tree of a formatted note through both cleanings', async () => {
    const main = await session.open('main');
    await ready(main);
    await newTopic(main);
    const html =
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked="checked"><span></span></label><div><p>done</p></div></li></ul>' +
      '<table><tbody><tr><th colspan="1" rowspan="1" colwidth="120"><p>h</p></th><td colspan="1" rowspan="1" colwidth="80"><p>c</p></td></tr></tbody></table>' +
      '<p><mark data-color="#ffe08a" style="background-color: #ffe08a; color: inherit">hi</mark> <a href="strong:H1">H1</a> <a href="orvane:John%203%3A16">John 3:16</a></p>' +
      '<img src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==" alt="dot" width="240">';
    await pane(main).getByRole('button', { name: 'Source view' }).click();
    await main.getByLabel('Note source').fill(html);
    await pane(main).getByRole('button', { name: 'Apply source' }).click();
    await pane(main).getByRole('button', { name: 'Save now' }).click();
    await poll(() => status(main).textContent()).toBe('Saved');
    const sent = savedItem((await saves(session.host)).at(-1)!);

    // Shown again from what the program stored.
    await pane(main).getByLabel('Note kind').selectOption('journal');
    await pane(main).getByLabel('Note kind').selectOption('topic');
    await poll(() => surface(main).locator('img').count()).toBe(1);
    const shown = await main.evaluate(() => {
      const element = document.querySelector('.note-surface') as HTMLElement & { editor?: { getJSON(): unknown } };
      return element.editor?.getJSON();
    });
    expect(shown).toEqual(sent.document);
    expect((await stored(main, sent.id)).html).not.toBe(sent.html);
  });
});

describe('spelling in the note editor', () => {
  const session = useHost();

  const checks = async () =>
    (await session.host.log()).calls.filter((call) => call.command === 'check_spelling' && call.answer);
  const marks = (page: Page) => surface(page).locator('.misspelt').allTextContents();
  const mark = (page: Page, word: string) => surface(page).locator('.misspelt', { hasText: word });
  // The page's time stands still until the test moves it.
  const stopTime = async (page: Page) => page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);

  it('marks misspelt words at a pause, checks a changed word again, replaces and learns a word', async () => {
    const main = await session.open('main');
    await ready(main);
    expect((await invoke<string[]>(main, 'spelling_languages')).length).toBeGreaterThan(0);
    await newTopic(main);
    await main.clock.install();
    await stopTime(main);
    await surface(main).click();
    const before = (await checks()).length;

    await main.keyboard.type('God so lovved the wurld ');
    expect((await checks()).length).toBe(before);
    expect(await surface(main).getAttribute('spellcheck')).toBe('false');
    await main.clock.runFor(400);
    await poll(() => marks(main)).toEqual(['lovved', 'wurld']);
    const asked = (await checks()).slice(before);
    expect(asked.map((call) => (call.args as { words: string[] }).words)).toEqual([
      ['God', 'so', 'lovved', 'the', 'wurld'],
    ]);
    expect(await mark(main, 'lovved').getAttribute('aria-invalid')).toBe('spelling');

    // The marks are the editor's, never the note's.
    await pane(main).getByRole('button', { name: 'Save now' }).click();
    await poll(() => status(main).textContent()).toBe('Saved');
    const saved = savedItem((await saves(session.host)).at(-1)!).html;
    expect(saved).toContain('lovved');
    expect(saved).not.toMatch(/misspelt|aria-invalid/);

    // A marked word changed is checked again.
    await surface(main).click();
    await main.keyboard.press('Control+End');
    for (let i = 0; i < 'wurld '.length; i++) await main.keyboard.press('Backspace');
    await main.keyboard.type('world ');
    await main.clock.runFor(400);
    await poll(() => marks(main)).toEqual(['lovved']);
    expect((await checks()).at(-1)!.args).toEqual({ words: ['world'] });

    // Its menu: the suggestions first, then Ignore and Learn.
    await mark(main, 'lovved').click({ button: 'right' });
    const menu = main.getByRole('menu');
    await menu.waitFor();
    await expect.poll(() => menu.getByRole('menuitem').allTextContents()).toContain('loved');
    expect((await menu.getByRole('menuitem').allTextContents()).slice(-2)).toEqual([
      'Ignore Spelling',
      'Learn Spelling',
    ]);
    await menu.getByRole('menuitem', { name: 'loved', exact: true }).click();
    await poll(() => surface(main).textContent()).toBe('God so loved the world ');
    expect(await marks(main)).toEqual([]);
    await main.keyboard.press('Control+End');
    await main.keyboard.type('wurld ');
    await main.clock.runFor(400);
    await poll(() => marks(main)).toEqual(['wurld']);

    // From the keyboard: Escape goes back to the note.
    await mark(main, 'wurld').click();
    await main.keyboard.press('Shift+F10');
    await menu.waitFor();
    await poll(() => main.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('menuitem');
    await main.keyboard.press('Escape');
    await poll(() => menu.count()).toBe(0);
    expect(await main.evaluate(() => document.activeElement?.classList.contains('note-surface'))).toBe(true);

    await mark(main, 'wurld').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Learn Spelling' }).click();
    await poll(() => marks(main)).toEqual([]);

    // Another editor asks the program, which knows the word now.
    await main.clock.resume();
    await main.reload();
    await ready(main);
    await newTopic(main);
    await stopTime(main);
    await surface(main).click();
    await main.keyboard.type('the wurld lovved ');
    await main.clock.runFor(400);
    await poll(() => marks(main)).toEqual(['lovved']);
  });
});
