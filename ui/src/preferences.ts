// The Preferences dialog's state and operations. Most choices edit the
// frame's working copy of the settings and call `changed`, which applies
// and saves them at once; the folders, the notes backups, the update flag
// and the settings file have commands of their own. The view
// (preferences/PreferencesDialog.svelte, loaded on first opening) shows
// this state and calls these operations.

import { mergedAppearance, type AppearanceValues } from './appearance';
import { failureText, notesAction, type Program, type Settings } from './ipc';
import type { PreferencesPaths } from './ipc/commands';
import { appearanceDefaults } from './settings_rules';

export const sections = [
  'Look and feel',
  'Scripture',
  'Bibles and modules',
  'Library',
  'Layout',
  'Keyboard',
  'Notes',
  'Search',
  'Privacy and updates',
  'Advanced',
] as const;
export type Section = (typeof sections)[number];

// The lines below each section's controls about choices not offered yet.
export const sectionNotes: Record<Section, string[]> = {
  'Look and feel': ['Installed font discovery is not available yet; enter an installed name in Reading font.'],
  Scripture: [
    'Default Bible: the last used Bible is remembered; a separate default is not available yet.',
    'Versification for references: follows the selected Bible; a separate default is not available yet.',
    'Book name style and reference format for copying: not available yet.',
  ],
  'Bibles and modules': [
    'Favourites and tabs/drop-down display choice: not available yet. Both controls adapt to the window width.',
    'Hide individual user modules: not available yet; built-in books can be hidden below.',
  ],
  Library: [],
  Layout: [
    'Layout at start and open last passage: the last layout and passage are always restored; separate startup choices are not available yet.',
  ],
  Keyboard: [
    'Text size shortcuts are fixed for now: Control and plus (larger), Control and minus (smaller), and Control and zero (normal size). Custom keys for these three actions are not available yet.',
  ],
  Notes: [
    'Notes folder relocation, save interval, backup retention, default note type, spell checking and spelling language: not available yet. Notes save after each edit; daily backups keep thirty days.',
  ],
  Search: [
    'Default range, default modules, include library by default and results per page: not available yet. Choose the range and sources in Search for each search.',
  ],
  'Privacy and updates': ['Install automatically: not available yet. Installation always requires your click.'],
  Advanced: ['Cache size limit: not available yet.'],
};

// The choices of the appearance's fixed-choice keys, with their labels.
export const appearanceChoices = {
  density: ['roomy', 'normal', 'compact'],
  numbers: ['superscript', 'inline', 'hidden'],
  strong: ['hidden', 'hover', 'shown'],
  scrollbars: ['hover', 'always'],
} as const;

export function choiceLabel(value: string): string {
  if (value === 'hover') return 'On hover';
  if (value === 'always') return 'Always shown';
  return value;
}

// The number fields: their key, range and step.
export const numberFields = [
  { key: 'size', label: 'Reading size', min: 0.75, max: 3, step: 0.05 },
  { key: 'spacing', label: 'Line spacing', min: 1, max: 3, step: 0.05 },
  { key: 'column', label: 'Column width', min: 30, max: 160, step: 1 },
] as const;
export type NumberKey = (typeof numberFields)[number]['key'];

// 0.75, 0.8, 0.9, 1.0 … 2.0, and `current` when it is none of them,
// in order.
export function scaleChoices(current: number): number[] {
  const scales = [0.75];
  for (let tenths = 8; tenths <= 20; tenths += 1) scales.push(tenths / 10);
  if (Number.isFinite(current) && !scales.some((scale) => Math.abs(scale - current) < 1e-9)) scales.push(current);
  return scales.sort((a, b) => a - b);
}

export const scaleLabel = (scale: number) => `${Math.round(scale * 100)}%`;

// The accent the colour picker shows when the appearance has none.
export function themeAccent(theme: string, systemDark: boolean): string {
  return theme === 'dark' || (theme === 'system' && systemDark) ? '#a5c794' : '#38664c';
}

// The reading font as entered: trimmed, "Noto Sans" when empty.
export function enteredFont(text: string): string {
  const trimmed = text.trim();
  return trimmed === '' ? 'Noto Sans' : trimmed;
}

// The number field's value when it is valid for its field, else null.
export function fieldNumber(text: string, field: { min: number; max: number; step: number }): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  if (!Number.isFinite(value) || value < field.min || value > field.max) return null;
  if (field.step === 1 && !Number.isInteger(value)) return null;
  return value;
}

// `folders` with `folder` added at the end unless it is there already.
export function addedFolder(folders: string[], folder: string): string[] {
  return folders.includes(folder) ? folders : [...folders, folder];
}

export type SettingsAction = 'export' | 'import' | 'reset';

export interface PreferencesView {
  section: Section;
  status: string;
  paths: PreferencesPaths;
  automatic: boolean;
  backupFolder: string;
  transfer: boolean;
  confirmReset: boolean;
}

// What the dialog needs of its window.
export interface PreferencesHost {
  program: Program;
  // The frame's working copy of the settings, changed in place.
  working(): Settings;
  // Applies and saves the working copy now.
  changed(): Promise<void>;
  // Suspends (true) or resumes (false) saving around a settings transfer.
  transfer(on: boolean): Promise<void>;
  // Adopts a record that replaced the settings (an import or a reset).
  replaced(record: Settings): Promise<void>;
  // Refreshes the module catalogue after a rescan.
  refreshCatalogue(): Promise<void>;
  // Clears the window's open flag.
  closed(): void;
}

export interface Preferences {
  readonly view: PreferencesView;
  opened(): Promise<void>;
  close(): void;
  choose(section: Section): void;
  appearance(): AppearanceValues;
  setAppearance<K extends keyof AppearanceValues>(key: K, value: AppearanceValues[K]): Promise<void>;
  setTheme(theme: string): Promise<void>;
  setScale(scale: number): Promise<void>;
  setBookOrder(order: 'english' | 'hebrew'): Promise<void>;
  removeFolder(folder: string): Promise<void>;
  addFolder(): Promise<void>;
  rescan(): Promise<void>;
  chooseDownloads(): Promise<void>;
  systemDownloads(): Promise<void>;
  chooseBackup(): Promise<void>;
  backupNow(): Promise<void>;
  setAutomatic(enabled: boolean): Promise<void>;
  settingsFile(action: SettingsAction): Promise<void>;
  askReset(show: boolean): void;
  subscribe(listener: () => void): () => void;
}

export function createPreferences(host: PreferencesHost): Preferences {
  const { program } = host;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  const view: PreferencesView = {
    section: 'Look and feel',
    status: '',
    paths: { data: '', downloads: '', settings: '' },
    automatic: false,
    backupFolder: '',
    transfer: false,
    confirmReset: false,
  };

  const setStatus = (text: string) => {
    view.status = text;
    changed();
  };

  // Runs `work`; a failure shows its sentence on the status line.
  async function attempt(work: () => Promise<void>) {
    try {
      await work();
    } catch (reason) {
      setStatus(failureText(reason));
    }
  }

  async function loadPaths() {
    view.paths = await program.invoke('preferences_info');
    changed();
  }

  async function changeSettings(change: (working: Settings) => void) {
    change(host.working());
    changed();
    await host.changed();
  }

  const preferences: Preferences = {
    view,
    async opened() {
      await Promise.all([
        attempt(loadPaths),
        attempt(async () => {
          view.automatic = (await program.invoke('update_info')).automatic;
          changed();
        }),
        attempt(async () => {
          view.backupFolder = await notesAction(program, 'backup-location', null);
          changed();
        }),
      ]);
    },
    close() {
      view.confirmReset = false;
      host.closed();
      changed();
    },
    choose(section) {
      view.section = section;
      view.status = '';
      changed();
    },
    appearance: () => mergedAppearance(host.working().appearance ?? appearanceDefaults),
    async setAppearance(key, value) {
      const next = { ...preferences.appearance(), [key]: value };
      await changeSettings((working) => void (working.appearance = next));
    },
    setTheme: (theme) => changeSettings((working) => void (working.theme = theme)),
    setScale: (scale) =>
      changeSettings((working) => {
        working.scale = scale;
        working.scale_manual = true;
      }),
    setBookOrder: (order) => changeSettings((working) => void (working.book_order = order)),
    async removeFolder(folder) {
      await changeSettings(
        (working) => void (working.extra_folders = working.extra_folders.filter((entry) => entry !== folder)),
      );
      setStatus('Module folder removed.');
    },
    async addFolder() {
      await attempt(async () => {
        const folder = await program.invoke('choose_preferences_folder');
        if (folder === null) return;
        await changeSettings((working) => void (working.extra_folders = addedFolder(working.extra_folders, folder)));
        setStatus('Module folders saved.');
      });
    },
    async rescan() {
      await attempt(async () => {
        await program.invoke('rescan_modules');
        await host.refreshCatalogue();
        setStatus('Modules rescanned.');
      });
    },
    async chooseDownloads() {
      await attempt(async () => {
        const folder = await program.invoke('choose_preferences_folder');
        if (folder === null) return;
        await program.invoke('set_downloads_folder', { folder });
        host.working().downloads_folder = folder;
        await loadPaths();
      });
    },
    async systemDownloads() {
      await attempt(async () => {
        await program.invoke('set_downloads_folder', { folder: null });
        host.working().downloads_folder = null;
        await loadPaths();
      });
    },
    async chooseBackup() {
      await attempt(async () => {
        const folder = await program.invoke('choose_preferences_folder');
        if (folder === null) return;
        await notesAction(program, 'backup-folder', { folder });
        view.backupFolder = folder;
        changed();
      });
    },
    async backupNow() {
      await attempt(async () => {
        await notesAction(program, 'backup', null);
        setStatus('Notes backed up.');
      });
    },
    async setAutomatic(enabled) {
      await attempt(async () => {
        await program.invoke('update_automatic', { enabled });
        view.automatic = enabled;
        changed();
      });
    },
    async settingsFile(action) {
      if (view.transfer) return;
      view.transfer = true;
      view.status = '';
      changed();
      try {
        await host.transfer(true);
        const answer = await program.invoke('settings_file', { action });
        if (answer !== null && 'settings' in answer) {
          await host.replaced(answer.settings);
          await attempt(loadPaths);
          view.status = 'Settings restored.';
        } else if (answer !== null && 'path' in answer) {
          view.status = `Settings exported to ${answer.path}`;
        }
      } catch (reason) {
        view.status = failureText(reason);
      } finally {
        await host.transfer(false);
        view.transfer = false;
        view.confirmReset = false;
        changed();
      }
    },
    askReset(show) {
      view.confirmReset = show;
      changed();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
  return preferences;
}
