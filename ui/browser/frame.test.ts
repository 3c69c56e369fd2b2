// The interface's frame and workspace against the program: start-up, text
// size, the close handshake, the built-in layouts, stored and named layouts,
// closing and reopening a pane, tearing a pane off and putting it back, the
// shared session between two pages, and pane windows across a restart.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { outputFolder, useHost } from './fixture';
import { Host, launchBrowser, openWindow, type CallEntry } from './host';

type Settings = Record<string, any>;

function settingsPath(root: string): string {
  return join(root, 'home', '.config', 'tavrell-orvane', 'settings.json');
}

function readSettings(root: string): Settings | null {
  try {
    return JSON.parse(readFileSync(settingsPath(root), 'utf8')) as Settings;
  } catch {
    return null;
  }
}

// The settings file once `holds` is true of it.
async function settingsWhen(
  root: string,
  holds: (settings: Settings) => boolean,
  timeoutMs = 30_000,
): Promise<Settings> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const settings = readSettings(root);
    if (settings && holds(settings)) return settings;
    if (Date.now() > deadline)
      throw new Error(`The settings file did not change as expected: ${JSON.stringify(settings)}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

const ready = (page: Page) =>
  page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });

// A saved layout's tree: a tile as its tabs joined by "+", a branch as the
// list of its children.
type SavedNode = { type: string; data: unknown; size: number };
function shape(node: SavedNode): unknown {
  if (node.type === 'leaf') return (node.data as { views: string[] }).views.join('+');
  return (node.data as SavedNode[]).map(shape);
}

// The size of the node at `path` (child indexes from the root).
function sizeAt(layout: Settings, path: number[]): number {
  let node = layout.grid.root as SavedNode;
  for (const index of path) node = (node.data as SavedNode[])[index];
  return node.size;
}

// Makes the workspace exactly `width` × `height` px: the page as wide, the
// header and footer above and below it.
async function sizeWorkspace(page: Page, width: number, height: number): Promise<void> {
  const chrome = await page.evaluate(
    () => innerHeight - document.querySelector('.workspace-host')!.getBoundingClientRect().height,
  );
  await page.setViewportSize({ width, height: Math.ceil(height + chrome) });
  await page.addStyleTag({ content: `.workspace-host { flex: 0 0 ${height}px; }` });
  await page.waitForFunction(
    ([w, h]) => {
      const box = document.querySelector('.dv-dockview')?.getBoundingClientRect();
      return box !== undefined && box.width === w && box.height === h;
    },
    [width, height],
  );
}

async function choosePreset(page: Page, name: string): Promise<void> {
  const layouts = page.getByRole('group', { name: 'Layouts' });
  const button = layouts.getByRole('button', { name, exact: true });
  if (!(await button.isVisible())) await layouts.getByRole('button', { name: 'More layouts' }).click();
  await button.click();
}

async function panesMenu(page: Page, item: string): Promise<void> {
  await page.locator('header').getByRole('button', { name: 'Panes' }).click();
  await page.getByRole('menu', { name: 'Panes' }).getByRole('button', { name: item }).click();
}

const tabIds = (page: Page) =>
  page.evaluate(() => [...document.querySelectorAll<HTMLElement>('.pane-tab')].map((tab) => tab.dataset.pane!).sort());

// The box of the tile that holds pane `id`.
const tile = (page: Page, id: string) =>
  page.evaluate((id) => {
    const group = document.querySelector(`.pane-tab[data-pane="${id}"]`)?.closest('.dv-groupview');
    const box = group?.getBoundingClientRect();
    return box ? { left: box.left, top: box.top, width: box.width, height: box.height } : null;
  }, id);

describe('the frame of the main window', () => {
  const session = useHost();

  it('starts in its order, marks itself ready and shows the layout and module count', async () => {
    const main = await session.open('main');
    await ready(main);
    const host = session.host;
    // The daily backup comes 1.5 s after the start.
    const daily = await host.waitForCall(
      (call) => call.command === 'notes_action' && (call.args as { action?: string })?.action === 'daily',
      5000,
    );
    const calls = (await host.log()).calls.filter((call) => call.window === 'main');
    const first = (matches: (call: CallEntry) => boolean, name: string) => {
      const index = calls.findIndex(matches);
      expect(index, name).toBeGreaterThanOrEqual(0);
      return index;
    };
    const invoked = (command: string) => first((call) => call.command === command, command);
    const closeListener = first(
      (call) => call.kind === 'listen' && call.event === 'notes-close' && call.target === 'main',
      'notes-close',
    );
    const changedListener = first((call) => call.kind === 'listen' && call.event === 'notes-changed', 'notes-changed');
    const list = first(
      (call) => call.command === 'notes_action' && (call.args as { action?: string }).action === 'list',
      'list',
    );
    const order = [
      closeListener,
      invoked('notes_close_pending'),
      invoked('load_settings'),
      invoked('screen_width'),
      invoked('module_catalog'),
      invoked('save_settings'),
    ];
    expect([...order].sort((a, b) => a - b)).toEqual(order);
    expect(changedListener).toBeLessThan(order[2]);
    expect(list).toBeLessThan(order[2]);
    expect(daily.at_ms - calls[closeListener].at_ms).toBeGreaterThanOrEqual(1400);
    // Both are calls the program takes.
    expect(daily.answer, JSON.stringify(daily)).toMatchObject({ ok: true });
    const listed = await host.waitForCall(
      (call) => call.command === 'notes_action' && (call.args as { action?: string }).action === 'list',
    );
    expect(listed.answer, JSON.stringify(listed)).toMatchObject({ ok: true });
    expect(await main.locator('footer .status').textContent()).not.toMatch(/failed/i);

    const catalogue = calls.find((call) => call.command === 'module_catalog')!.answer as {
      value: { modules: unknown[] };
    };
    const modules = catalogue.value.modules.length;
    expect(modules).toBeGreaterThan(0);
    await expect.poll(() => main.locator('footer .summary').textContent()).toBe(`Classic · ${modules} modules`);
    // 1280 px at scale 1 is 80 rem: the little Classic arrangement.
    expect(await main.evaluate(() => document.documentElement.dataset.startingLayout)).toBe('little');
    expect(await tabIds(main)).toEqual(['bible', 'commentary', 'dictionary', 'navigator', 'notes']);
    const saved = await settingsWhen(host.root, (settings) => settings.layout !== null);
    expect(saved.scale_manual).toBe(false);
    expect(shape(saved.layout.grid.root)).toEqual(['navigator', 'bible', 'commentary+dictionary+notes']);
  });

  it('makes the text larger by hand with three Control "+" presses', async () => {
    const main = await session.open('main');
    await ready(main);
    for (let press = 0; press < 3; press++) await main.keyboard.press('Control+Shift+Equal');
    // Each press is handled in its own turn of the page's loop, which a busy
    // machine may not have reached for the last one yet.
    await expect.poll(() => main.evaluate(() => document.documentElement.style.fontSize)).toBe('20.8px');
    const saved = await settingsWhen(session.host.root, (settings) => settings.scale === 1.3);
    expect(saved.scale_manual).toBe(true);
  });

  it('closes when the program asks: the settings saved, then notes_closed, then the exit with 0', async () => {
    const main = await session.open('main');
    await ready(main);
    const before = (await session.host.log()).calls.length;
    await session.host.requestClose('main');
    expect(await session.host.waitForExit()).toBe(0);
    const calls = (await session.host.log()).calls.slice(before).filter((call) => call.window === 'main');
    const closed = calls.findIndex((call) => call.command === 'notes_closed');
    expect(closed).toBeGreaterThan(0);
    expect(calls[closed].answer).toEqual({ ok: true, value: null });
    const save = calls
      .slice(0, closed)
      .reverse()
      .find((call) => call.command === 'save_settings');
    expect(save?.answer).toEqual({ ok: true, value: null });
    expect(save!.answered_ms!).toBeLessThanOrEqual(calls[closed].at_ms);
  });

  it('closes when the request came before the page listened', async () => {
    await session.host.requestClose('main');
    // The page is opened as the program opened it; it closes at once, so
    // it is not waited for as it connects.
    const main = await session.context.newPage();
    await main.goto((await session.host.waitForWindow('main')).url);
    expect(await session.host.waitForExit()).toBe(0);
    const calls = (await session.host.log()).calls.filter((call) => call.window === 'main');
    expect(calls.find((call) => call.command === 'notes_close_pending')?.answer).toEqual({ ok: true, value: true });
    expect(calls.some((call) => call.command === 'notes_closed')).toBe(true);
    expect(main.isClosed()).toBe(false);
  });

  it('still closes when the settings cannot be saved, and says so', async () => {
    const main = await session.open('main');
    await ready(main);
    await settingsWhen(session.host.root, () => true);
    // A folder where the settings file was: no save can replace it.
    const path = settingsPath(session.host.root);
    // The program may save again between the removal and the new folder;
    // then the folder is made again after that save.
    for (let tries = 0; ; tries++) {
      rmSync(path, { force: true });
      try {
        mkdirSync(join(path, 'kept'), { recursive: true });
        break;
      } catch (error) {
        if (tries >= 20) throw error;
      }
    }
    // Every text the status line shows from here on.
    await main.evaluate(() => {
      const line = document.querySelector('footer .status')!;
      const shown: string[] = [];
      (window as unknown as { shown: string[] }).shown = shown;
      new MutationObserver(() => shown.push(line.textContent ?? '')).observe(line, {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });
    await session.host.requestClose('main');
    expect(await session.host.waitForExit()).toBe(0);
    const shown = await main.evaluate(() => (window as unknown as { shown: string[] }).shown);
    expect(
      shown.some((text) => /^Could not save settings: ./.test(text)),
      shown.join(' | '),
    ).toBe(true);
    const calls = (await session.host.log()).calls.filter((call) => call.window === 'main');
    // The save (its session publication first) fails.
    const failed = calls.findIndex(
      (call) => ['publish_session', 'save_settings'].includes(call.command!) && call.answer?.ok === false,
    );
    expect(failed).toBeGreaterThan(0);
    expect(calls.findIndex((call) => call.command === 'notes_closed')).toBeGreaterThan(failed);
  });

  const arrangements: Array<[string, unknown, Array<[number[], number]>]> = [
    [
      'Classic',
      ['navigator', ['bible', 'dictionary'], ['commentary', 'notes']],
      [
        [[0], 226],
        [[1], (1900 - 244) / 2],
      ],
    ],
    [
      'Study desk',
      ['navigator', 'bible', 'resources'],
      [
        [[0], 226],
        [[1], ((1900 - 244) * 1.7) / 2.7],
      ],
    ],
    [
      'Parallel',
      ['navigator', ['parallel', 'dictionary'], 'commentary'],
      [
        [[0], 47],
        [[1], ((1900 - 65) * 1.7) / 2.7],
        [[1, 0], (1000 - 9) * 0.75],
      ],
    ],
    [
      'Tiled',
      ['navigator', ['bible', 'comparison'], ['commentary', 'dictionary'], ['topics', 'notes']],
      [
        [[0], 226],
        [[1], 549],
        [[2], 549],
        [[3], 549],
        [[1, 0], 495.5],
        [[3, 1], 495.5],
      ],
    ],
    [
      'Verse inspector',
      ['navigator', 'bible', 'inspector'],
      [
        [[0], 226],
        [[1], ((1900 - 244) * 1.7) / 2.7],
      ],
    ],
    ['Reading', ['navigator', 'bible'], [[[0], 226]]],
    ['Deep study', ['navigator', ['bible', 'dictionary+words'], ['commentary', 'references+notes']], [[[0], 226]]],
    ['Lesson preparation', ['navigator', ['bible', 'topics+search'], 'notes'], [[[0], 226]]],
    [
      'Everything',
      [
        'navigator',
        ['bible+search', 'comparison'],
        ['commentary+references', 'dictionary+words'],
        ['topics+resources', 'notes+inspector'],
      ],
      [
        [[0], 226],
        [[1], 549],
        [[2], 549],
        [[3], 549],
        [[2, 1], 495.5],
      ],
    ],
  ];

  it('builds each built-in layout at 1900 × 1000 as its saved tree shows', async () => {
    const main = await session.open('main');
    await ready(main);
    await sizeWorkspace(main, 1900, 1000);
    // The frame starts in Classic, saved at the page's first size: another
    // layout first, so that the first save naming Classic is the one made
    // at 1900 x 1000.
    await choosePreset(main, 'Reading');
    await settingsWhen(session.host.root, (settings) => settings.preset === 'Reading');
    for (const [name, tree, sizes] of arrangements) {
      await choosePreset(main, name);
      const saved = await settingsWhen(session.host.root, (settings) => settings.preset === name);
      const layout = saved.layout;
      expect(shape(layout.grid.root), name).toEqual(tree);
      expect([layout.grid.orientation, layout.grid.width, layout.grid.height], name).toEqual([
        'HORIZONTAL',
        1900,
        1000,
      ]);
      // Tiles are whole pixels with the gaps shared out among them: a size
      // is met to within a pixel.
      for (const [path, size] of sizes)
        expect(Math.abs(sizeAt(layout, path) - size), `${name} ${path}`).toBeLessThan(1);
      const panes = JSON.stringify(tree)
        .match(/[a-z]+/g)!
        .sort();
      expect(Object.keys(layout.panels).sort(), name).toEqual(panes);
      expect(layout.panels.navigator.tabComponent, name).toBe('navigator-tab');
      expect(
        Object.values(layout.panels as Record<string, { contentComponent: string }>).every(
          (panel) => panel.contentComponent === 'placeholder',
        ),
        name,
      ).toBe(true);
      expect(saved.hidden.length, name).toBe(16 - panes.length);
      expect(await main.locator('footer .summary').textContent(), name).toMatch(new RegExp(`^${name} · `));
    }
  });

  it('brings a pane closed at the left edge back there with its width', async () => {
    const main = await session.open('main');
    await ready(main);
    const before = (await tile(main, 'navigator'))!;
    expect(before.left).toBe(0);
    await main.locator('header').getByRole('button', { name: 'Panes' }).click();
    await main.locator('label.pane-check', { hasText: 'Scripture' }).locator('input').click();
    await expect.poll(() => tile(main, 'navigator')).toBeNull();
    const bar = main.locator('.undo-bar');
    await expect.poll(() => bar.textContent()).toContain('Scripture tab closed');
    await bar.getByRole('button', { name: 'Undo' }).click();
    await expect.poll(() => tile(main, 'navigator')).not.toBeNull();
    const after = (await tile(main, 'navigator'))!;
    expect(after.left).toBe(0);
    expect(Math.abs(after.width - before.width)).toBeLessThanOrEqual(0.5);
    expect(after.height).toBe(before.height);
    const saved = await settingsWhen(
      session.host.root,
      (settings) => !settings.hidden.includes('navigator') && settings.layout.panels.navigator,
    );
    expect(shape(saved.layout.grid.root)).toEqual(['navigator', 'bible', 'commentary+dictionary+notes']);
  });

  it('tears a pane off into its own page, shares the theme between the pages within a tick, and puts the pane back', async () => {
    const main = await session.open('main');
    await ready(main);
    await sizeWorkspace(main, 1900, 1000);
    // Classic is rebuilt at this size: the frame started in it at the
    // page's first size.
    await choosePreset(main, 'Reading');
    await settingsWhen(session.host.root, (settings) => settings.preset === 'Reading');
    await choosePreset(main, 'Classic');
    await settingsWhen(
      session.host.root,
      (settings) => settings.preset === 'Classic' && settings.layout?.grid?.width === 1900,
    );
    await main.locator('.pane-tab[data-pane="commentary"] .tab-title').click();
    await panesMenu(main, 'Tear off pane');

    const pane = await session.open('pane-commentary');
    await ready(pane);
    expect(await tabIds(pane)).toEqual(['commentary']);
    expect(await pane.getByRole('button', { name: 'Knowledge base' }).count()).toBe(0);
    expect(await tabIds(main)).toEqual(['bible', 'dictionary', 'navigator', 'notes']);
    const detached = await settingsWhen(
      session.host.root,
      (settings) => settings.windows?.commentary?.open === true && settings.hidden.includes('commentary'),
    );
    expect(shape(detached.layout.grid.root)).toEqual(['navigator', ['bible', 'dictionary'], 'notes']);

    // The theme chosen in the pane's page reaches the main page at its
    // next tick.
    const theme = await main.evaluate(() => document.documentElement.dataset.theme);
    await main.evaluate(() => {
      const root = document.documentElement;
      const seen = root.dataset.theme;
      new MutationObserver((_, observer) => {
        if (root.dataset.theme === seen) return;
        (window as unknown as { themeAt: number }).themeAt = Date.now();
        observer.disconnect();
      }).observe(root, { attributes: true, attributeFilter: ['data-theme'] });
    });
    await pane.getByRole('button', { name: 'Light or dark' }).click();
    const other = theme === 'dark' ? 'light' : 'dark';
    expect(await pane.evaluate(() => document.documentElement.dataset.theme)).toBe(other);
    // It shows at a tick of the main page after the pane's save published it
    // (how soon is measured by the frame benchmark, not here).
    await main.waitForFunction(() => (window as unknown as { themeAt?: number }).themeAt !== undefined, null, {
      timeout: 30_000,
    });
    expect(await main.evaluate(() => document.documentElement.dataset.theme)).toBe(other);

    await panesMenu(main, 'Put panes back');
    await expect.poll(async () => (await session.host.windows()).map((window) => window.label)).toEqual(['main']);
    await expect.poll(() => tabIds(main)).toEqual(['bible', 'commentary', 'dictionary', 'navigator', 'notes']);
    // Its default place: above the notes.
    const commentary = (await tile(main, 'commentary'))!;
    const notes = (await tile(main, 'notes'))!;
    expect(Math.abs(commentary.left - notes.left)).toBeLessThanOrEqual(0.5);
    expect(Math.abs(commentary.top + commentary.height + 9 - notes.top)).toBeLessThanOrEqual(0.5);
    const back = await settingsWhen(
      session.host.root,
      (settings) => !settings.hidden.includes('commentary') && settings.windows?.commentary?.open === false,
    );
    expect(shape(back.layout.grid.root)).toEqual(['navigator', ['bible', 'dictionary'], ['commentary', 'notes']]);
    expect(back.theme).toBe(other);
  });

  it('holds the keys while Preferences is open, and gives them back once its key closes it', async () => {
    const main = await session.open('main');
    await ready(main);
    const theme = () => main.evaluate(() => document.documentElement.dataset.theme);
    const before = await theme();
    await panesMenu(main, 'Preferences');
    const dialog = main.getByRole('dialog', { name: 'Preferences' });
    await dialog.waitFor();
    await main.keyboard.press('l');
    expect(await theme()).toBe(before);
    await main.keyboard.press('Control+,');
    await dialog.waitFor({ state: 'detached' });
    await main.locator('header .name').click();
    await main.keyboard.press('l');
    await expect.poll(theme).not.toBe(before);
  });

  it('never shows "0 modules" while the first catalogue is on its way', async () => {
    // Every text of the footer's summary from the page's first moment.
    await session.context.addInitScript(() => {
      const seen: string[] = [];
      (window as unknown as { summaries: string[] }).summaries = seen;
      new MutationObserver(() => {
        const text = document.querySelector('footer .summary')?.textContent ?? null;
        if (text !== null && seen.at(-1) !== text) seen.push(text);
      }).observe(document, { childList: true, subtree: true, characterData: true });
    });
    const main = await session.open('main');
    await ready(main);
    await expect.poll(() => main.locator('footer .summary').textContent()).toMatch(/^Classic · [1-9]\d* modules$/);
    const seen = await main.evaluate(() => (window as unknown as { summaries: string[] }).summaries);
    expect(seen.filter((text) => /\b0 modules/.test(text))).toEqual([]);
  });

  it('keeps the navigator’s width while panes open and close and one is torn off and put back', async () => {
    const main = await session.open('main');
    await ready(main);
    const width = async () => (await tile(main, 'navigator'))!.width;
    const before = await width();
    // A pane opened and closed again leaves the Bible as wide as it was too.
    const bible = async () => (await tile(main, 'bible'))!.width;
    const bibleBefore = await bible();
    const keeps = async (what: string, bibleToo = true) => {
      expect(Math.abs((await width()) - before), what).toBeLessThanOrEqual(1);
      if (bibleToo) expect(Math.abs((await bible()) - bibleBefore), `${what}: the Bible`).toBeLessThanOrEqual(1);
    };
    for (let round = 0; round < 3; round++) {
      await main.locator('header .name').click();
      await main.keyboard.press('f');
      await expect.poll(() => tile(main, 'search')).not.toBeNull();
      await keeps(`search opened, round ${round}`, false);
      await main.keyboard.press('f');
      await expect.poll(() => tile(main, 'search')).toBeNull();
      await keeps(`search closed, round ${round}`);
    }
    for (const [button, id] of [
      ['Knowledge base', 'library'],
      ['AI assistant', 'assistant'],
    ]) {
      await main.locator('header').getByRole('button', { name: button }).click();
      await expect.poll(() => tile(main, id)).not.toBeNull();
      await keeps(`${id} opened`, false);
      await main.locator(`.pane-tab[data-pane="${id}"] .tab-close`).click();
      await expect.poll(() => tile(main, id)).toBeNull();
      await keeps(`${id} closed`);
    }
    await main.locator('.pane-tab[data-pane="commentary"] .tab-title').click();
    await panesMenu(main, 'Tear off pane');
    await session.host.waitForWindow('pane-commentary');
    await expect.poll(() => tile(main, 'commentary')).toBeNull();
    await keeps('commentary torn off', false);
    await panesMenu(main, 'Put panes back');
    await expect.poll(() => tile(main, 'commentary')).not.toBeNull();
    await keeps('commentary put back');
  });

  it('puts a torn-off Bible back where it was, by the menu and by closing its window', async () => {
    const main = await session.open('main');
    await ready(main);
    // 1500 px is the medium Classic arrangement: the Bible between the
    // navigator and a column of Commentary over Dictionary and Notes.
    await sizeWorkspace(main, 1500, 900);
    await choosePreset(main, 'Reading');
    await settingsWhen(session.host.root, (settings) => settings.preset === 'Reading');
    await choosePreset(main, 'Classic');
    const classic = await settingsWhen(
      session.host.root,
      (settings) => settings.preset === 'Classic' && settings.layout?.grid?.width === 1500,
    );
    expect(shape(classic.layout.grid.root)).toEqual(['navigator', 'bible', ['commentary', 'dictionary+notes']]);
    const before = (await tile(main, 'bible'))!;
    const near = (box: typeof before | null, what: string) => {
      expect(box, what).not.toBeNull();
      for (const side of ['left', 'top', 'width', 'height'] as const)
        expect(Math.abs(box![side] - before[side]), `${what}: ${side}`).toBeLessThanOrEqual(1);
    };
    for (const back of ['Put panes back', 'close the window']) {
      await main.locator('.pane-tab[data-pane="bible"] .tab-title').click();
      await panesMenu(main, 'Tear off pane');
      const pane = await session.open('pane-bible');
      await ready(pane);
      await expect.poll(() => tile(main, 'bible')).toBeNull();
      if (back === 'Put panes back') await panesMenu(main, 'Put panes back');
      else await session.host.requestClose('pane-bible');
      await expect.poll(async () => (await session.host.windows()).map((window) => window.label)).toEqual(['main']);
      await expect.poll(() => tile(main, 'bible')).not.toBeNull();
      near(await tile(main, 'bible'), back);
      const saved = await settingsWhen(
        session.host.root,
        (settings) => !settings.hidden.includes('bible') && settings.windows?.bible?.open === false,
      );
      expect(shape(saved.layout.grid.root), back).toEqual(['navigator', 'bible', ['commentary', 'dictionary+notes']]);
    }
  });

  it('refuses named-layout names with the three sentences', async (test) => {
    const main = await session.open('main');
    await ready(main);
    const save = main.getByRole('button', { name: 'Save layout as…' });
    // The dialog for named layouts comes with the command palette.
    if ((await save.count()) === 0) test.skip('the interface has no named-layout dialog yet');
    await save.click();
    const name = main.getByRole('textbox', { name: 'Layout name' });
    const refusal = async (text: string) => {
      await name.fill(text);
      await main.getByRole('button', { name: 'Save named layout' }).click();
      return main
        .getByRole('alert')
        .textContent({ timeout: 30_000 })
        .catch(() => null);
    };
    expect(await refusal('   ')).toBe('Use a name of 1 to 80 characters.');
    expect(await refusal('x'.repeat(81))).toBe('Use a name of 1 to 80 characters.');
    expect(await refusal('Reading')).toBe('That name belongs to a built-in layout.');
    await name.fill('Evening study');
    await main.getByRole('button', { name: 'Save named layout' }).click();
    await settingsWhen(session.host.root, (settings) => settings.named.length === 1);
    expect(await refusal(' Evening study ')).toBe('That name is already used.');
    const saved = await settingsWhen(session.host.root, () => true);
    expect(saved.named.map((entry: { name: string }) => entry.name)).toEqual(['Evening study']);
  });
});

// Tests that start the program over settings of their own, or twice over
// one folder (a restart).
describe('the frame over stored settings', () => {
  let browser: Browser;
  let roots: string[] = [];
  let running: Array<{ host: Host; context: BrowserContext }> = [];

  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async (test) => {
    if (test.task.result?.state === 'fail') {
      const folder = join(
        outputFolder(),
        `frame.test.ts -- ${test.task.name}`.replace(/[^A-Za-z0-9._-]+/g, '_').slice(0, 100),
      );
      mkdirSync(folder, { recursive: true });
      for (const [index, { host, context }] of running.entries()) {
        for (const [page, open] of context.pages().entries())
          await open.screenshot({ path: join(folder, `start-${index}-page-${page}.png`) }).catch(() => {});
        writeFileSync(join(folder, `calls-${index}.json`), JSON.stringify(await host.log().catch(String), null, 2));
        writeFileSync(join(folder, `stderr-${index}.txt`), host.stderr);
      }
    }
    for (const { host, context } of running) {
      await context.close();
      await host.stop();
    }
    for (const root of roots) rmSync(root, { recursive: true, force: true });
    running = [];
    roots = [];
  });

  function folder(settings?: Settings): string {
    const root = mkdtempSync(join(tmpdir(), 'orvane-frame-'));
    roots.push(root);
    if (settings) {
      mkdirSync(join(root, 'home', '.config', 'tavrell-orvane'), { recursive: true });
      writeFileSync(settingsPath(root), JSON.stringify(settings));
    }
    return root;
  }

  // The program started over `root`, its main window's page open and ready.
  async function start(root: string): Promise<{ host: Host; main: Page }> {
    const host = await Host.start({ root });
    const context = await browser.newContext();
    running.push({ host, context });
    const main = await openWindow(context, host, 'main');
    await ready(main);
    return { host, main };
  }

  const panel = (id: string, contentComponent = 'placeholder') => ({ id, contentComponent, title: id });
  const grid = {
    root: {
      type: 'branch',
      size: 700,
      data: [{ type: 'leaf', size: 1280, data: { views: ['bible'], activeView: 'bible', id: '1' } }],
    },
    width: 1280,
    height: 700,
    orientation: 'HORIZONTAL',
  };

  it.each([
    ['a pane id it does not know', { grid, panels: { bible: panel('bible'), sermons: panel('sermons') } }, []],
    ['another content kind', { grid, panels: { bible: panel('bible', 'reader') } }, []],
    ['no panels', { grid, panels: [] }, []],
    ['a pane that is hidden', { grid, panels: { bible: panel('bible') } }, ['bible']],
  ])('builds Classic for a stored layout with %s', async (_, layout, hidden) => {
    const { main } = await start(folder({ layout, hidden }));
    expect(await main.evaluate(() => document.documentElement.dataset.startingLayout)).toBe('little');
    const shown = ['bible', 'commentary', 'dictionary', 'navigator', 'notes'].filter(
      (id) => !(hidden as string[]).includes(id),
    );
    expect(await tabIds(main)).toEqual(shown);
  });

  it('uses a valid stored layout as it is', async () => {
    const { main } = await start(folder({ layout: { grid, panels: { bible: panel('bible') } }, hidden: [] }));
    expect(await tabIds(main)).toEqual(['bible']);
    expect(await main.evaluate(() => document.documentElement.dataset.startingLayout)).toBeUndefined();
  });

  it('reopens a pane window open at exit at its saved place at the next start', async () => {
    const root = folder();
    const first = await start(root);
    await first.main.locator('.pane-tab[data-pane="notes"] .tab-title').click();
    await panesMenu(first.main, 'Tear off pane');
    await first.host.waitForWindow('pane-notes');
    const pane = await openWindow(running[0].context, first.host, 'pane-notes');
    await ready(pane);
    await first.host.windowEvent('pane-notes', { kind: 'moved', x: 321, y: 123 });
    await settingsWhen(root, (settings) => settings.windows?.notes?.x === 321 && settings.windows.notes.y === 123);
    await first.host.requestClose('main');
    expect(await first.host.waitForExit()).toBe(0);
    const kept = await settingsWhen(root, (settings) => settings.windows?.notes?.open === true);
    expect([kept.windows.notes.x, kept.windows.notes.y]).toEqual([321, 123]);
    await running[0].context.close();
    await first.host.stop();
    running = [];
    expect(existsSync(settingsPath(root))).toBe(true);

    const second = await start(root);
    const reopened = await second.host.waitForWindow('pane-notes');
    expect(reopened.position).toEqual({ x: 321, y: 123 });
    expect(reopened.page).toBe('index.html?pane=notes');
    expect(await tabIds(second.main)).not.toContain('notes');
  });
});
