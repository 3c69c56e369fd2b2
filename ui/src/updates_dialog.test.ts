import { afterEach, describe, expect, it, vi } from 'vitest';

import { fakeProgram, type FakeCommands } from './ipc';
import type { Release, UpdateInfo } from './ipc/commands';
import { checkMessage, createUpdates, kilobytes, noInfo, progressEveryMs } from './updates_dialog';

const release = (version: string, missing = false): Release => ({
  version,
  date: '2026-12-01',
  notes: 'Fixes.',
  download_page: 'https://example.invalid/#download',
  packages: {},
  missing_for_this_system: missing,
});
const info = (change: Partial<UpdateInfo>): UpdateInfo => ({ ...noInfo(), current: '1.0.4', ...change });

afterEach(() => vi.useRealTimers());

describe('the check message', () => {
  it.each([
    ['a newer release', info({ newer: true }), release('1.1.0'), 'Version 1.1.0 is ready.'],
    [
      'a newer release missing here',
      info({ newer: false }),
      release('1.1.0', true),
      'Version 1.1.0 is not available for this system yet. You have version 1.0.4.',
    ],
    ['the same version missing here', info({}), release('1.0.4', true), 'You have the newest version (1.0.4)'],
    ['the same version', info({}), release('1.0.4'), 'You have the newest version (1.0.4)'],
  ])('%s', (_name, shown, found, message) => {
    expect(checkMessage(shown, found)).toBe(message);
  });

  it('counts kilobytes rounded, 0 of 0 for an unknown total', () => {
    expect(kilobytes(0, 0)).toBe('0 of 0 kilobytes');
    expect(kilobytes(1536, 524_288_000)).toBe('2 of 512000 kilobytes');
  });
});

function setUp(commands: FakeCommands, main = true) {
  const program = fakeProgram({ update_info: () => info({}), ...commands });
  let open = 0;
  const updates = createUpdates({ program, main, setOpen: (shown) => (open += shown ? 1 : -1) });
  return { program, updates, open: () => open };
}

describe('the update dialog', () => {
  it('checks silently at start in the main window only, and a check that is not due changes nothing', async () => {
    const main = setUp({ check_update: () => null });
    await main.updates.start();
    expect(main.program.argsOf('check_update')).toEqual([{ automatic: true }]);
    expect(main.updates.view.message).toBe('');
    const pane = setUp({ check_update: () => null }, false);
    await pane.updates.start();
    expect(pane.program.argsOf('check_update')).toEqual([]);
  });

  it('shows a failure of a check by hand, never one of the silent check', async () => {
    const h = setUp({
      check_update: () => {
        throw 'Could not reach the update server. Check your connection and try again.';
      },
    });
    await h.updates.start();
    expect(h.updates.view.message).toBe('');
    await h.updates.open();
    expect(h.open()).toBe(1);
    expect(h.updates.view.message).toBe('Could not reach the update server. Check your connection and try again.');
    expect(h.updates.view.busy).toBe(false);
  });

  it('shows the notice for a newer release, installs with progress, then offers the restart', async () => {
    vi.useFakeTimers();
    let newer = false;
    let finish = () => {};
    const h = setUp({
      update_info: () => info({ newer, kind: 'deb', release: newer ? release('1.1.0') : null }),
      check_update: () => {
        newer = true;
        return release('1.1.0');
      },
      install_update: (args, call) => {
        const channel = call.channel(args.progress);
        for (let received = 0; received <= 10; received += 1) {
          channel.send({ stage: 'Downloading', received: received * 1024, total: 10 * 1024 });
        }
        return new Promise<null>((resolve) => (finish = () => resolve(null)));
      },
    });
    await h.updates.start();
    expect(h.updates.view.notice).toBe(true);
    expect(h.updates.view.message).toBe('Version 1.1.0 is ready.');
    let drawn = 0;
    h.updates.subscribe(() => (drawn += 1));
    const installing = h.updates.install();
    expect(h.updates.view.stage).toBe('Downloading');
    await vi.advanceTimersByTimeAsync(0);
    // Eleven messages at once are drawn at most twice in 50 ms; the state
    // holds the last.
    const before = drawn;
    await vi.advanceTimersByTimeAsync(progressEveryMs);
    expect(drawn - before).toBeLessThanOrEqual(2);
    expect(h.updates.view.received).toBe(10 * 1024);
    // Opening meanwhile does not check, and the dialog cannot be closed.
    await h.updates.open();
    expect(h.program.argsOf('check_update')).toHaveLength(1);
    h.updates.close();
    expect(h.updates.view.open).toBe(true);
    finish();
    await installing;
    expect(h.updates.view.installed).toBe(true);
    expect(h.updates.view.notice).toBe(false);
    expect(h.updates.view.stage).toBe('');
    expect(h.updates.view.message).toBe('The update is installed. Restart when you are ready.');
    h.updates.close();
    expect(h.open()).toBe(0);
  });

  it('puts the automatic box back when the change fails', async () => {
    const h = setUp({
      update_automatic: () => {
        throw 'Could not save update settings.';
      },
    });
    await h.updates.setAutomatic(true);
    expect(h.updates.view.info.automatic).toBe(false);
    expect(h.updates.view.message).toBe('Could not save update settings.');
  });
});
