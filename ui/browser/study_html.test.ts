// A study document saved as HTML, opened as a user opens the file: in
// headless chromium from disk. The page needs nothing beside itself (no
// request leaves it) and shows pointed Hebrew and Syriac in the fonts it
// carries. A screenshot is left in the test output folder for a person to
// look at.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { outputFolder } from './fixture';
import { launchBrowser } from './host';

// The test tool that renders a document file in a format: ORVANE_OUTPUT_PROBE
// (ctest sets it), else the default build's.
function probe(): string {
  return process.env.ORVANE_OUTPUT_PROBE ?? join(import.meta.dirname, '../../build/default/tests/output_probe');
}

interface PlatformFont {
  familyName: string;
  isCustomFont: boolean;
  glyphCount: number;
}

describe('a study document as HTML', () => {
  let browser: Browser;
  let folder: string;

  beforeAll(async () => {
    browser = await launchBrowser();
    folder = mkdtempSync(join(tmpdir(), 'orvane-study-html-'));
  });
  afterAll(async () => {
    await browser?.close();
    rmSync(folder, { recursive: true, force: true });
  });

  it('opens from disk with no request and shows Hebrew and Syriac in its own fonts', async () => {
    const file = join(folder, 'study.html');
    execFileSync(probe(), ['html', join(import.meta.dirname, '../../tests/output/study.json'), file]);
    const url = pathToFileURL(file).href;

    const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
    const requested: string[] = [];
    // Anything but the page itself and its data URLs would be a request to
    // somewhere else: recorded and refused.
    await context.route('**/*', (route) => {
      const target = route.request().url();
      if (target === url || target.startsWith('data:')) return route.continue();
      requested.push(target);
      return route.abort();
    });
    const page = await context.newPage();
    page.on('request', (request) => {
      if (request.url() !== url && !request.url().startsWith('data:')) requested.push(request.url());
    });
    await page.goto(url);
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    const faces = await page.evaluate(() =>
      [...document.fonts].map((face) => ({ family: face.family, status: face.status })),
    );
    expect(faces).toEqual([
      { family: 'Noto Sans', status: 'loaded' },
      { family: 'Noto Sans Hebrew', status: 'loaded' },
      { family: 'Noto Sans Syriac', status: 'loaded' },
    ]);

    // The fonts chromium drew each paragraph with, as its developer tools
    // report them: the page's own (custom) fonts.
    const cdp = await context.newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
    const fontsOf = async (selector: string): Promise<PlatformFont[]> => {
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      return fonts as PlatformFont[];
    };
    const hebrew = await fontsOf('tr:nth-child(2) p');
    const syriac = await fontsOf('tr:nth-child(3) p');
    const latin = await fontsOf('tr:nth-child(1) p');
    // Spaces come from Noto Sans, the first family; every font is the page's.
    const families = (fonts: PlatformFont[]) => fonts.map((font) => font.familyName).sort();
    expect(families(hebrew)).toEqual(['Noto Sans', 'Noto Sans Hebrew']);
    expect(families(syriac)).toEqual(['Noto Sans', 'Noto Sans Syriac']);
    expect(families(latin)).toEqual(['Noto Sans']);
    for (const font of [...hebrew, ...syriac, ...latin]) expect(font.isCustomFont).toBe(true);
    // The Hebrew line runs right to left.
    expect(await page.locator('tr:nth-child(2) p').evaluate((p) => getComputedStyle(p).direction)).toBe('rtl');

    const shots = join(outputFolder(), 'study-html');
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'study.png'), fullPage: true });
    expect(requested).toEqual([]);
    await context.close();
  });
});
