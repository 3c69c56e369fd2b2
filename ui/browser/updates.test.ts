// The update dialog in the real interface against the program and a
// stand-in update server: a check by hand, the footer notice, an
// installation of an AppImage with its progress, and "Restart now", after
// which every window is asked to close, the program exits and the new
// program starts.
import { generateKeyPairSync, createHash, sign } from 'node:crypto';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { useHost } from './fixture';
import { StandIn } from './stand_in';

const poll = <T>(value: () => T | Promise<T>, message?: string) =>
  expect.poll(value, { timeout: 30_000, interval: 50, message });

const { publicKey, privateKey } = generateKeyPairSync('ed25519');
// The DER form ends with the key's 32 bytes.
const publicKeyText = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32).toString('base64');
const signed = (text: string) => sign(null, Buffer.from(text), privateKey).toString('base64');

const version = '1.1.0';
const packageUrl = 'https://update.test/packages/Tavrell-Orvane.AppImage';

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Check for updates' });

describe('the update dialog', () => {
  const folder = mkdtempSync(join(tmpdir(), 'orvane-update-'));
  const image = join(folder, 'Tavrell-Orvane.AppImage');
  const restarted = join(folder, 'restarted');
  const letGo = join(folder, 'let-the-package-come');
  let standIn: StandIn;
  let routes: unknown[] = [];
  let size = 0;

  beforeAll(async () => {
    writeFileSync(image, '#!/bin/sh\nexit 0\n');
    chmodSync(image, 0o755);
    // The new program records that it started; the padding gives the
    // download some length to report.
    const program = `#!/bin/sh\ntouch '${restarted}'\nexit 0\n` + '#\n'.repeat(300_000);
    const packageFile = join(folder, 'package');
    writeFileSync(packageFile, program);
    size = Buffer.byteLength(program);
    const sha256 = createHash('sha256').update(program).digest('hex');
    // Each package is signed over its six lines; a release carries both kinds.
    const entry = (kind: string, url: string) => ({
      url,
      size,
      sha256,
      signature: signed(`Tavrell Orvane update\n${version}\n${kind}\n${url}\n${size}\n${sha256}\n`),
    });
    const release = JSON.stringify({
      version,
      date: '2026-12-20',
      notes: 'Faster search.',
      download_page: 'https://update.test/#download',
      packages: {
        AppImage: entry('AppImage', packageUrl),
        deb: entry('deb', 'https://update.test/packages/tavrell-orvane.deb'),
      },
    });
    routes = [
      { host: 'update.test', path: '/update/latest.json', body: release },
      { host: 'update.test', path: '/update/latest.json.sig', body: signed(release) },
      {
        host: 'update.test',
        path: '/packages/Tavrell-Orvane.AppImage',
        body_file: packageFile,
        drip: { bytes: 32_768, every_ms: 10 },
      },
    ];
    standIn = await StandIn.start({ routes });
  });
  afterAll(async () => {
    await standIn?.stop();
    rmSync(folder, { recursive: true, force: true });
  });
  const session = useHost(() => ({
    endpoints: standIn.endpoints,
    updatesKey: publicKeyText,
    env: { APPIMAGE: image },
  }));

  it('stops a download on Cancel and keeps the installed copy', async () => {
    // The package stops arriving after its first bytes, so that Cancel
    // comes mid-way.
    const slow = routes.map((route) =>
      (route as { path: string }).path.startsWith('/packages/') ? { ...(route as object), stall_after: 65_536 } : route,
    );
    standIn.serve({ routes: slow });
    const before = readFileSync(image, 'utf8');
    try {
      const main = await session.open('main');
      await main.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
      await main.locator('header').getByRole('button', { name: 'Help' }).click();
      await main.getByRole('menu', { name: 'Help' }).getByRole('button', { name: 'Check for updates…' }).click();
      const box = dialog(main);
      await box.getByRole('button', { name: 'Install update' }).click();
      await poll(() => box.locator('.update-progress span').textContent()).not.toMatch(/^0 of/);
      await box.getByRole('button', { name: 'Cancel' }).click();
      await poll(() => box.locator('.update-message').textContent()).toBe(
        'Update cancelled. Your current version is still available.',
      );
      expect(await box.getByRole('progressbar').count()).toBe(0);
      expect(await box.getByRole('button', { name: 'Install update' }).isEnabled()).toBe(true);
      expect(readFileSync(image, 'utf8')).toBe(before);
    } finally {
      standIn.serve({ routes });
    }
  });

  it('checks, shows the notice, installs with progress and restarts', async () => {
    const main = await session.open('main');
    await main.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
    await main.locator('header').getByRole('button', { name: 'Help' }).click();
    await main.getByRole('menu', { name: 'Help' }).getByRole('button', { name: 'Check for updates…' }).click();
    const box = dialog(main);
    await poll(() => box.locator('.update-message').textContent()).toBe(`Version ${version} is ready.`);
    await box.getByText('This version: 1.0.4').waitFor();
    await box.getByText(`Newest version: ${version} · 2026-12-20`).waitFor();
    await main.getByRole('button', { name: `Version ${version} is ready — Install` }).waitFor();

    // Progress texts seen while the package drips in.
    await main.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seen: string[] }).seen = seen;
      new MutationObserver(() => {
        const text = document.querySelector('.update-progress span')?.textContent;
        if (text && seen.at(-1) !== text) seen.push(text);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    // The package waits until the test lets it come: meanwhile the dialog
    // is busy.
    standIn.serve({
      routes: routes.map((route) =>
        (route as { path: string }).path.startsWith('/packages/') ? { ...(route as object), hold_until: letGo } : route,
      ),
    });
    await box.getByRole('button', { name: 'Install update' }).click();
    await box.getByRole('progressbar').waitFor();
    expect(await box.getByRole('button', { name: 'Close updates' }).isDisabled()).toBe(true);
    await main.keyboard.press('Escape');
    expect(await box.isVisible()).toBe(true);
    writeFileSync(letGo, '');
    await poll(() => box.locator('.update-message').textContent()).toBe(
      'The update is installed. Restart when you are ready.',
    );
    const seen = await main.evaluate(() => (window as unknown as { seen: string[] }).seen);
    expect(seen.length).toBeGreaterThan(1);
    expect(seen.at(-1)).toMatch(new RegExp(`^\\d+ of ${Math.round(size / 1024)} kilobytes$`));
    expect(readFileSync(image, 'utf8')).toContain(`touch '${restarted}'`);
    expect(await main.getByRole('button', { name: `Version ${version} is ready — Install` }).count()).toBe(0);
    expect(await box.getByRole('button', { name: 'Check again' }).isDisabled()).toBe(true);

    await box.getByRole('button', { name: 'Restart now' }).click();
    await expect(session.host.waitForExit()).resolves.toBe(0);
    const log = await session.host.log();
    expect(log.events.filter((event) => event.event === 'notes-close').flatMap((event) => event.reached)).toContain(
      'main',
    );
    await poll(() => existsSync(restarted)).toBe(true);
  });
});
