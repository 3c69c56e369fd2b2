// The assistant pane in the real interface against the program, whose chat
// API is the stand-in's: a key saved and checked, the models listed, a
// question answered by the stand-in's scripted model, and its source opened
// in the reading pane.
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { useHost } from './fixture';
import { StandIn } from './stand_in';

const poll = <T>(value: () => T | Promise<T>) => expect.poll(value, { timeout: 30_000, interval: 50 });

const key = 'sk-test-openai-key';
const openai = (api: Record<string, unknown>, models = false) => ({
  host: 'api.openai.test',
  path: models ? '/v1/models' : '/v1/chat/completions',
  method: models ? 'GET' : 'POST',
  api: { company: 'openai', key, kind: models ? 'models' : 'chat', ...api },
});

let standIn: StandIn;
// The stand-in `claude` linked into a folder at the head of the program's
// PATH, with its settings beside it.
let bin: string;
beforeAll(async () => {
  standIn = await StandIn.start();
  bin = join(mkdtempSync(join(tmpdir(), 'orvane-assistant-')), 'bin');
  mkdirSync(bin);
  const script = process.env.ORVANE_STAND_IN ?? join(import.meta.dirname, '../../tests/stand-in/serve.py');
  symlinkSync(join(dirname(script), 'claude'), join(bin, 'claude'));
});
afterAll(async () => {
  await standIn?.stop();
  if (bin) rmSync(dirname(bin), { recursive: true, force: true });
});

const pane = (page: Page) => page.locator('.assistant-pane');

async function showPane(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 30_000 });
  await page.getByRole('button', { name: 'AI assistant' }).click();
  await pane(page).waitFor();
  // Started: its model list asked for the first company.
  await poll(() => pane(page).locator('.assistant-note').allTextContents()).toContain(
    'Paste your API key; the list of models your account can use fills in.',
  );
}

describe('the assistant pane', () => {
  const session = useHost(() => ({
    endpoints: standIn.endpoints,
    env: { PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}` },
  }));

  it('saves a key, lists the models, asks, and opens a source in the reading pane', async () => {
    standIn.serve({
      routes: [
        openai({ data: [{ id: 'gpt-test', object: 'model' }] }, true),
        openai({
          script: [
            { send: { op: 'catalog' } },
            { send: { op: 'read_passage', book: 'JHN', chapter: 3, verse: 16 }, key_of: 'King James Version' },
            { send: { op: 'answer', text: 'God loved the world [1].', citations: ['1'] } },
          ],
        }),
      ],
    });
    const main = await session.open('main');
    await showPane(main);
    const at = pane(main);
    await at.getByLabel('I have read this caution').check();
    await at.getByLabel('Turn on for this company').check();
    await at.getByLabel('API key', { exact: true }).fill(key);
    // Leaving the field changes it once, as a user does; a change sent by
    // hand would be followed by the browser's own when the focus moves on,
    // and its model list could still be loading at Save.
    await at.getByLabel('API key', { exact: true }).press('Tab');
    await poll(() => at.getByLabel('Model').locator('option').allTextContents()).toContain('gpt-test');
    await at.getByLabel('Model').selectOption('gpt-test');
    await poll(() => at.getByRole('button', { name: 'Refresh list' }).isEnabled()).toBe(true);
    await at.getByRole('button', { name: 'Save connection' }).click();
    await poll(() => at.getByRole('status').textContent()).toBe('Saved and working');
    // The save ends by loading the model list again; the program runs one
    // assistant request at a time, so the log and the question wait for it.
    await poll(() => at.getByRole('button', { name: 'Refresh list' }).isEnabled()).toBe(true);
    expect(await at.getByLabel('API key', { exact: true }).inputValue()).toBe('');
    // The key never reaches the log.
    await at.getByRole('button', { name: 'View sent-data log' }).click();
    await poll(() => at.getByLabel('Assistant sent-data log').count()).toBe(1);
    expect(await at.getByLabel('Assistant sent-data log').textContent()).not.toContain(key);

    await at.getByLabel('Question').fill('Who loved the world?');
    await at.getByRole('button', { name: 'Ask assistant' }).click();
    const answer = at.getByRole('region', { name: 'Answer' });
    await poll(() => answer.count()).toBe(1);
    expect(await answer.locator('.assistant-text').textContent()).toBe('God loved the world [1].');
    await answer.locator('.assistant-source').first().click();
    const chapter = main.locator('[aria-label="Bible chapter"]');
    await poll(() => chapter.locator('.verse.selected[data-verse="16"]').count()).toBe(1);
  });

  it('signs in to Claude with its program and hears when the sign-in is done', async () => {
    writeFileSync(join(bin, 'claude.status'), '{"loggedIn":false}');
    const main = await session.open('main');
    await showPane(main);
    const at = pane(main);
    await at.getByRole('combobox', { name: /^Company/ }).selectOption('anthropic');
    await at.getByLabel('I have read this caution').check();
    await at.getByRole('combobox', { name: /^Connection/ }).selectOption('subscription');
    await at.getByRole('button', { name: 'Sign in to Claude' }).click();
    await poll(() => at.getByRole('status').textContent()).toMatch(/^A web browser window opened\./);
    expect(await at.getByRole('button', { name: 'Sign in to Claude' }).isDisabled()).toBe(true);
    await at.getByLabel('Code from the sign-in page (only if it shows one)').waitFor();
    // The user signs in in the browser; the next poll hears it.
    writeFileSync(join(bin, 'claude.status'), '{"loggedIn":true}');
    await poll(() => at.getByRole('status').textContent()).toBe(
      'Signed in to Claude. Choose a model and click Save connection.',
    );
    expect(await at.getByRole('button', { name: 'Sign in to Claude' }).count()).toBe(0);
  });
});
