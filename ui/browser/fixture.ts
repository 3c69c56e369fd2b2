// The usual set-up of a browser test file: one chromium for the file, and
// for each test a fresh test host (a new program over a new temporary data
// folder) with a fresh browser context (its own local storage). A test that
// fails leaves, in the test output folder, a screenshot of every window's
// page, the call log, the desktop's state and the host's standard error:
//   $ORVANE_TEST_OUTPUT (ctest sets build/default/test-output/browser)
//     /<file> -- <test>/window-<label>.png, calls.json, state.json, stderr.txt
//
//   const session = useHost();
//   it('...', async () => {
//     const main = await session.open('main');
//     ...
//   });

import { mkdirSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';

import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, type TestContext } from 'vitest';

import { Host, type HostOptions, launchBrowser, openWindow } from './host';

export interface Session {
  readonly host: Host;
  readonly context: BrowserContext;
  // Opens the page of window `label` once the program has opened it.
  open(label?: string): Promise<Page>;
}

export function outputFolder(): string {
  return process.env.ORVANE_TEST_OUTPUT ?? join(import.meta.dirname, '../../build/default/test-output/browser');
}

function safe(name: string): string {
  return name.replace(/[^A-Za-z0-9._-]+/g, '_').slice(0, 100);
}

export function useHost(options: HostOptions | (() => HostOptions) = {}): Session {
  let browser: Browser | undefined;
  let host: Host | undefined;
  let context: BrowserContext | undefined;
  let pages: Array<{ label: string; page: Page }> = [];

  const session: Session = {
    get host() {
      if (!host) throw new Error('The test host is not running');
      return host;
    },
    get context() {
      if (!context) throw new Error('The browser context is not open');
      return context;
    },
    async open(label = 'main') {
      const page = await openWindow(session.context, session.host, label);
      pages.push({ label, page });
      return page;
    },
  };

  async function keepEvidence(test: TestContext): Promise<void> {
    const folder = join(outputFolder(), safe(`${basename(test.task.file.name)} -- ${test.task.name}`));
    mkdirSync(folder, { recursive: true });
    for (const [index, { label, page }] of pages.entries()) {
      if (page.isClosed()) continue;
      await page
        .screenshot({ path: join(folder, `window-${safe(label)}-${index}.png`), fullPage: true })
        .catch(() => {});
    }
    if (host) {
      writeFileSync(join(folder, 'calls.json'), JSON.stringify(await host.log().catch((e) => String(e)), null, 2));
      writeFileSync(join(folder, 'state.json'), JSON.stringify(await host.state().catch((e) => String(e)), null, 2));
      writeFileSync(join(folder, 'stderr.txt'), host.stderr);
    }
    console.error(`Evidence of the failed test is in ${folder}`);
  }

  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  beforeEach(async (test) => {
    host = await Host.start(typeof options === 'function' ? options() : options);
    context = await browser!.newContext();
    pages = [];
  });
  afterEach(async (test) => {
    // Before anything closes: the pages and the host are the evidence.
    if (test.task.result?.state === 'fail') await keepEvidence(test);
    await context?.close();
    await host?.stop();
    context = undefined;
    host = undefined;
  });
  return session;
}
