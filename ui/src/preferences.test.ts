import { describe, expect, it } from 'vitest';

import { fakeProgram, type FakeCommands } from './ipc';
import { fallbackSettings } from './settings_store';
import {
  addedFolder,
  createPreferences,
  enteredFont,
  fieldNumber,
  scaleChoices,
  scaleLabel,
  themeAccent,
} from './preferences';

describe('the choices', () => {
  it('lists a scale set elsewhere in its place', () => {
    const labels = scaleChoices(1.25).map(scaleLabel);
    expect(labels.slice(0, 4)).toEqual(['75%', '80%', '90%', '100%']);
    expect(labels.slice(labels.indexOf('120%'), labels.indexOf('120%') + 3)).toEqual(['120%', '125%', '130%']);
    expect(scaleChoices(1)).toHaveLength(14);
  });

  it.each([
    ['', { min: 0.75, max: 3, step: 0.05 }, null],
    ['0.7', { min: 0.75, max: 3, step: 0.05 }, null],
    ['1.25', { min: 0.75, max: 3, step: 0.05 }, 1.25],
    ['80.5', { min: 30, max: 160, step: 1 }, null],
    ['161', { min: 30, max: 160, step: 1 }, null],
    ['72', { min: 30, max: 160, step: 1 }, 72],
  ])('reads the number field %j', (text, field, value) => {
    expect(fieldNumber(text, field)).toBe(value);
  });

  it('keeps folders once, fonts trimmed, and the theme accent', () => {
    expect(addedFolder(['/a'], '/a')).toEqual(['/a']);
    expect(addedFolder(['/a'], '/b')).toEqual(['/a', '/b']);
    expect(enteredFont('   ')).toBe('Noto Sans');
    expect(enteredFont(' Gentium ')).toBe('Gentium');
    expect(themeAccent('system', true)).toBe('#a5c794');
    expect(themeAccent('system', false)).toBe('#38664c');
    expect(themeAccent('dark', false)).toBe('#a5c794');
  });
});

function setUp(commands: FakeCommands) {
  const program = fakeProgram({
    preferences_info: () => ({ data: '/data', downloads: '/home/u/Downloads', settings: '/config/settings.json' }),
    ...commands,
  });
  const working = fallbackSettings();
  const log: string[] = [];
  const preferences = createPreferences({
    program,
    working: () => working,
    changed: async () => void log.push('changed'),
    transfer: async (on) => void log.push(`transfer ${on}`),
    replaced: async (record) => void log.push(`replaced ${record.theme}`),
    refreshCatalogue: async () => void log.push('catalogue'),
    closed: () => void log.push('closed'),
  });
  return { program, preferences, working, log };
}

describe('the Preferences dialog', () => {
  it('replaces one appearance key and marks the scale chosen by hand', async () => {
    const h = setUp({});
    await h.preferences.setAppearance('size', 1.5);
    expect(h.working.appearance.size).toBe(1.5);
    expect(h.working.appearance.font).toBe('Noto Sans');
    await h.preferences.setScale(1.2);
    expect(h.working.scale_manual).toBe(true);
    expect(h.log).toEqual(['changed', 'changed']);
  });

  it('adds a module folder once and still reports it saved', async () => {
    const h = setUp({ choose_preferences_folder: () => '/srv/modules' });
    await h.preferences.addFolder();
    await h.preferences.addFolder();
    expect(h.working.extra_folders).toEqual(['/srv/modules']);
    expect(h.preferences.view.status).toBe('Module folders saved.');
  });

  it.each([
    ['an import', { settings: { ...fallbackSettings(), theme: 'dark' } }, 'Settings restored.', ['replaced dark']],
    [
      'an export',
      { path: '/home/u/Tavrell-Orvane-settings.json' },
      'Settings exported to /home/u/Tavrell-Orvane-settings.json',
      [],
    ],
    ['a cancelled dialog', null, '', []],
  ])('runs %s with saving suspended', async (_name, answer, status, adopted) => {
    const h = setUp({ settings_file: () => answer as never });
    h.preferences.askReset(true);
    await h.preferences.settingsFile('import');
    expect(h.preferences.view.status).toBe(status);
    expect(h.log).toEqual(['transfer true', ...adopted, 'transfer false']);
    expect(h.preferences.view.transfer).toBe(false);
    expect(h.preferences.view.confirmReset).toBe(false);
  });

  it('resumes saving after a failed reset and keeps the working copy', async () => {
    const h = setUp({
      settings_file: () => {
        throw 'Could not restore settings: disk full. Previous settings restored.';
      },
    });
    h.working.theme = 'light';
    await h.preferences.settingsFile('reset');
    expect(h.preferences.view.status).toBe('Could not restore settings: disk full. Previous settings restored.');
    expect(h.log).toEqual(['transfer true', 'transfer false']);
    expect(h.working.theme).toBe('light');
  });

  it('loads the paths, the update flag and the backup folder on opening, and shows failures', async () => {
    const h = setUp({
      update_info: () => ({ current: '1.0.4', automatic: true, kind: null, release: null, newer: false }),
      notes_action: () => {
        throw 'The notes store is unavailable';
      },
    });
    await h.preferences.opened();
    expect(h.preferences.view.paths.data).toBe('/data');
    expect(h.preferences.view.automatic).toBe(true);
    expect(h.preferences.view.status).toBe('The notes store is unavailable');
    h.preferences.choose('Notes');
    expect(h.preferences.view.status).toBe('');
  });
});
