// The Preferences dialog in the real interface against the program: every
// control's effect on the settings file, the update preferences and the
// notes backup folder; the settings file's export, import and reset; and
// the dialog's own chunk, loaded at the first opening only.
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { useHost } from './fixture';
import { invoke } from './host';

type Settings = Record<string, any>;

const poll = <T>(value: () => T | Promise<T>, message?: string) =>
  expect.poll(value, { timeout: 30_000, interval: 50, message });

const config = (root: string, file: string) => join(root, 'home', '.config', 'tavrell-orvane', file);
function readJson(path: string): Settings | null {
  try {
    return JSON.parse(readFileSync(path, 'utf8')) as Settings;
  } catch {
    return null;
  }
}

async function ready(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
}

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Preferences' });
const status = (page: Page) => dialog(page).locator('.preferences-status');

async function openPreferences(page: Page): Promise<void> {
  await page.locator('header').getByRole('button', { name: 'Panes' }).click();
  await page.getByRole('menu', { name: 'Panes' }).getByRole('button', { name: 'Preferences' }).click();
  await dialog(page).waitFor();
}

async function section(page: Page, name: string): Promise<void> {
  await dialog(page).getByRole('navigation').getByRole('button', { name, exact: true }).click();
}

describe('the Preferences dialog', () => {
  const session = useHost();

  it('loads its chunk at the first opening only', async () => {
    const main = await session.open('main');
    await ready(main);
    const chunks: string[] = [];
    main.on('request', (request) => {
      if (/PreferencesDialog-[^/]+\.(js|css)$/.test(request.url())) chunks.push(request.url());
    });
    expect(chunks).toEqual([]);
    await openPreferences(main);
    await poll(() => chunks.length).toBe(2);
    await dialog(main).getByRole('button', { name: 'Close preferences' }).click();
    await dialog(main).waitFor({ state: 'detached' });
    await openPreferences(main);
    await main.keyboard.press('Escape');
    await dialog(main).waitFor({ state: 'detached' });
    expect(chunks).toHaveLength(2);
  });

  it('gives every control its effect', async () => {
    const main = await session.open('main');
    await ready(main);
    const root = session.host.root;
    const settings = () => readJson(config(root, 'settings.json'));
    const chosen = join(root, 'chosen');
    for (const folder of ['modules-a', 'downloads-b', 'backups-c'])
      mkdirSync(join(chosen, folder), { recursive: true });
    await openPreferences(main);
    const box = dialog(main);

    // Each step: the section, what the user does, and the effect it must have.
    const steps: Array<{ name: string; section: string; act: () => Promise<void>; effect: () => unknown }> = [
      {
        name: 'Theme',
        section: 'Look and feel',
        act: () =>
          box
            .getByLabel('Theme')
            .selectOption('dark')
            .then(() => {}),
        effect: () => settings()?.theme === 'dark',
      },
      {
        name: 'Interface size',
        section: 'Look and feel',
        act: () =>
          box
            .getByLabel('Text size')
            .selectOption({ label: '120%' })
            .then(() => {}),
        effect: () => settings()?.scale === 1.2 && settings()?.scale_manual === true,
      },
      {
        name: 'Accent colour',
        section: 'Look and feel',
        act: () => box.getByLabel('Accent colour').fill('#123456'),
        effect: () => settings()?.appearance.accent === '#123456',
      },
      {
        name: 'Use theme accent',
        section: 'Look and feel',
        act: () => box.getByRole('button', { name: 'Use theme accent' }).click(),
        effect: () => settings()?.appearance.accent === '',
      },
      {
        name: 'Reading font emptied',
        section: 'Look and feel',
        act: async () => {
          await box.getByLabel('Reading font').fill('Gentium');
          await box.getByLabel('Reading font').blur();
          await poll(() => settings()?.appearance.font).toBe('Gentium');
          await box.getByLabel('Reading font').fill('  ');
          await box.getByLabel('Reading font').blur();
        },
        effect: () => settings()?.appearance.font === 'Noto Sans',
      },
      {
        name: 'Reading size (an invalid value is not applied)',
        section: 'Look and feel',
        act: async () => {
          await box.getByLabel('Reading size').fill('9');
          await box.getByLabel('Reading size').blur();
          await box.getByLabel('Reading size').fill('1.5');
          await box.getByLabel('Reading size').blur();
        },
        effect: () => settings()?.appearance.size === 1.5,
      },
      {
        name: 'Column width',
        section: 'Look and feel',
        act: async () => {
          await box.getByLabel('Column width').fill('100');
          await box.getByLabel('Column width').blur();
        },
        effect: () => settings()?.appearance.column === 100,
      },
      {
        name: 'Line spacing',
        section: 'Look and feel',
        act: async () => {
          await box.getByLabel('Line spacing').fill('2.5');
          await box.getByLabel('Line spacing').blur();
        },
        effect: () => settings()?.appearance.spacing === 2.5,
      },
      {
        name: "Strong's numbers",
        section: 'Look and feel',
        act: () =>
          box
            .getByLabel("Strong's numbers")
            .selectOption('shown')
            .then(() => {}),
        effect: () => settings()?.appearance.strong === 'shown',
      },
      {
        name: 'Animations',
        section: 'Look and feel',
        act: () => box.getByLabel('Animations').uncheck(),
        effect: () => settings()?.appearance.animations === false,
      },
      {
        name: 'Verse chips',
        section: 'Look and feel',
        act: () => box.getByLabel('Verse chips').check(),
        effect: () => settings()?.reader?.showVerses === true,
      },
      {
        name: 'Verse numbers',
        section: 'Look and feel',
        act: () =>
          box
            .getByLabel('Verse numbers')
            .selectOption('inline')
            .then(() => {}),
        effect: () => settings()?.appearance.numbers === 'inline',
      },
      {
        name: 'Scroll bars',
        section: 'Look and feel',
        act: () =>
          box
            .getByLabel('Scroll bars')
            .selectOption({ label: 'Always shown' })
            .then(() => {}),
        effect: () => settings()?.appearance.scrollbars === 'always',
      },
      {
        name: 'Headings',
        section: 'Look and feel',
        act: () => box.getByLabel('Headings').uncheck(),
        effect: () => settings()?.appearance.headings === false,
      },
      {
        name: 'Red letters',
        section: 'Look and feel',
        act: () => box.getByLabel('Red letters').uncheck(),
        effect: () => settings()?.reader?.red === false,
      },
      {
        name: 'Hebrew letters',
        section: 'Look and feel',
        act: () =>
          box
            .getByLabel('Hebrew letters')
            .selectOption('paleo')
            .then(() => {}),
        effect: () => settings()?.reader?.paleo === true,
      },
      {
        name: 'Book order',
        section: 'Scripture',
        act: () =>
          box
            .getByLabel('Book order')
            .selectOption('hebrew')
            .then(() => {}),
        effect: () => settings()?.book_order === 'hebrew',
      },
      {
        name: 'Pre-Canonical Scriptures',
        section: 'Scripture',
        act: () => box.getByRole('button', { name: 'Pre-Canonical Scriptures' }).click(),
        effect: async () => (await box.getByRole('heading', { name: 'Library', exact: true }).count()) === 1,
      },
      {
        name: 'the Library folders pane inside the dialog',
        section: 'Library',
        act: async () => {},
        effect: async () =>
          (await box.getByRole('heading', { name: 'Books, devotionals, harmonies and maps' }).count()) === 1,
      },
      {
        name: 'Rescan',
        section: 'Bibles and modules',
        act: () => box.getByRole('button', { name: 'Rescan' }).click(),
        effect: async () =>
          (await status(main).textContent()) === 'Modules rescanned.' &&
          (await session.host.log()).calls.some((call) => call.command === 'rescan_modules'),
      },
      {
        name: 'Add module folder',
        section: 'Bibles and modules',
        act: async () => {
          await session.host.queueDialogs([join(chosen, 'modules-a')]);
          await box.getByRole('button', { name: 'Add module folder…' }).click();
          await poll(() => status(main).textContent()).toBe('Module folders saved.');
        },
        effect: () => JSON.stringify(settings()?.extra_folders) === JSON.stringify([join(chosen, 'modules-a')]),
      },
      {
        name: 'Remove module folder',
        section: 'Bibles and modules',
        act: () => box.getByRole('button', { name: 'Remove module folder' }).click(),
        effect: () => settings()?.extra_folders.length === 0,
      },
      {
        name: 'Choose the downloads folder',
        section: 'Bibles and modules',
        act: async () => {
          await session.host.queueDialogs([join(chosen, 'downloads-b')]);
          await box.getByRole('button', { name: 'Choose folder…' }).click();
          await poll(() => box.getByText(join(chosen, 'downloads-b'), { exact: true }).count()).toBe(1);
        },
        effect: () => settings()?.downloads_folder === join(chosen, 'downloads-b'),
      },
      {
        name: 'Use the system Downloads folder',
        section: 'Advanced',
        act: () => box.getByRole('button', { name: 'Use the system Downloads folder' }).click(),
        effect: () => settings()?.downloads_folder === null,
      },
      {
        name: 'Choose backup folder',
        section: 'Notes',
        act: () =>
          session.host
            .queueDialogs([join(chosen, 'backups-c')])
            .then(() => box.getByRole('button', { name: 'Choose backup folder…' }).click()),
        effect: async () =>
          (await invoke(main, 'notes_action', { action: 'backup-location', args: null })) ===
            join(chosen, 'backups-c') &&
          (await box.getByText(`Backup folder: ${join(chosen, 'backups-c')}`).count()) === 1,
      },
      {
        name: 'Back up notes now',
        section: 'Notes',
        act: () => box.getByRole('button', { name: 'Back up notes now' }).click(),
        effect: async () => (await status(main).textContent()) === 'Notes backed up.',
      },
      {
        name: 'Updates',
        section: 'Privacy and updates',
        act: () =>
          box
            .getByLabel('Updates')
            .selectOption('on')
            .then(() => {}),
        effect: () => readJson(config(root, 'updates.json'))?.automatic === true,
      },
    ];
    for (const step of steps) {
      await section(main, step.section);
      await step.act();
      await poll(step.effect, step.name).toBeTruthy();
    }

    // The notes folder is the notes database's, the other paths the program's.
    await section(main, 'Notes');
    await poll(() => box.getByText(`Notes folder: ${session.host.data}/modules/notes`).count()).toBe(1);
    await section(main, 'Advanced');
    await poll(() => box.getByText(`Settings file: ${config(root, 'settings.json')}`).count()).toBe(1);

    // Export, then reset, then import it back.
    const file = join(root, 'out', 'Tavrell-Orvane-settings.json');
    mkdirSync(join(root, 'out'));
    await session.host.queueDialogs([file]);
    await box.getByRole('button', { name: 'Export all settings…' }).click();
    await poll(() => status(main).textContent()).toBe(`Settings exported to ${file}`);
    expect(existsSync(file)).toBe(true);

    await box.getByRole('button', { name: 'Reset everything…' }).click();
    await box
      .getByRole('alert')
      .getByText('Reset all preferences to their defaults? Your books and notes will be kept.')
      .waitFor();
    await box.getByRole('button', { name: 'Yes, reset preferences' }).click();
    await poll(() => status(main).textContent()).toBe('Settings restored.');
    expect(settings()?.theme).toBe('system');
    expect(readJson(config(root, 'updates.json'))?.automatic).toBe(false);
    await poll(() => main.evaluate(() => document.documentElement.dataset.theme)).toBe('light');
    expect(await box.getByRole('alert').count()).toBe(0);

    await session.host.queueDialogs([file]);
    await box.getByRole('button', { name: 'Import settings…' }).click();
    await poll(() => status(main).textContent()).toBe('Settings restored.');
    expect(settings()?.theme).toBe('dark');
    expect(settings()?.book_order).toBe('hebrew');
    expect(readJson(config(root, 'updates.json'))?.automatic).toBe(true);
    await poll(() => main.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    // The working copy adopted the record: a later change saves on top of it.
    await section(main, 'Look and feel');
    await box.getByLabel('Density').selectOption('compact');
    await poll(() => settings()?.appearance.density).toBe('compact');
    expect(settings()?.theme).toBe('dark');
  });

  it('empties the embedded Keyboard panel on Escape until another section is chosen', async () => {
    const main = await session.open('main');
    await ready(main);
    await openPreferences(main);
    await section(main, 'Keyboard');
    const reset = dialog(main).getByRole('button', { name: 'Reset shortcuts to defaults' });
    await reset.waitFor();
    await reset.focus();
    await main.keyboard.press('Escape');
    await reset.waitFor({ state: 'detached' });
    expect(await dialog(main).isVisible()).toBe(true);
    await section(main, 'Layout');
    await dialog(main).getByRole('button', { name: 'Save named layout' }).waitFor();
    await section(main, 'Keyboard');
    await reset.waitFor();
  });
});
