// The program's own rules for a settings record, as the interface applies
// them before a value enters its working copy. The program refuses a save
// whose merged record breaks one of them, and the refused value would then
// stay in the working copy and fail every later save of the window; checking
// first keeps one bad value from blocking the rest.
//
// The rules are those of the program's merge: the record is read by type
// (a wrong type answers settingsInvalidValue), then strictly checked (the
// four sentences below, first failing test wins). The keys the program owns
// (width, height, windows, maximized, hidden_books) are never taken from the
// interface, so they are not checked here.

export const settingsNotObject = 'Settings must be an object.';
export const settingsInvalidValue = 'Settings contain an invalid value.';
export const invalidSettings = 'Some settings are invalid. Nothing was changed.';
export const invalidReadingOrLayout = 'Invalid reading or layout settings. Nothing was changed.';
export const invalidNamedLayout = 'A named layout is invalid. Nothing was changed.';
export const unsupportedChoice = 'Some preferences are outside the supported choices. Nothing was changed.';

// The sixteen pane ids, in the workspace's order.
export const paneIds = [
  'navigator',
  'bible',
  'commentary',
  'dictionary',
  'notes',
  'resources',
  'inspector',
  'references',
  'topics',
  'words',
  'search',
  'parallel',
  'comparison',
  'library',
  'document',
  'assistant',
] as const;

export type PaneId = (typeof paneIds)[number];

export function isPaneId(id: unknown): id is PaneId {
  return typeof id === 'string' && (paneIds as readonly string[]).includes(id);
}

export const appearanceDefaults = {
  accent: '',
  font: 'Noto Sans',
  size: 1,
  spacing: 1.9,
  column: 80,
  density: 'normal',
  numbers: 'superscript',
  headings: true,
  strong: 'hover',
  scrollbars: 'hover',
  animations: true,
};

type Kind = 'text' | 'number' | 'u32' | 'boolean';
const appearanceKinds: Array<[keyof typeof appearanceDefaults, Kind]> = [
  ['accent', 'text'],
  ['font', 'text'],
  ['size', 'number'],
  ['spacing', 'number'],
  ['column', 'u32'],
  ['density', 'text'],
  ['numbers', 'text'],
  ['headings', 'boolean'],
  ['strong', 'text'],
  ['scrollbars', 'text'],
  ['animations', 'boolean'],
];

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A number as JSON carries it: NaN and the infinities have no JSON form.
function isNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function hasKind(value: unknown, kind: Kind): boolean {
  switch (kind) {
    case 'text':
      return typeof value === 'string';
    case 'number':
      return isNumber(value);
    case 'u32':
      return Number.isInteger(value) && (value as number) >= 0 && (value as number) <= 4294967295;
    case 'boolean':
      return typeof value === 'boolean';
  }
}

// The appearance as the program reads it: an object of its own keys (an
// unknown one is refused) or an array of at most eleven values in field
// order; missing keys take their defaults. Null when it cannot be read.
function readAppearance(value: unknown): typeof appearanceDefaults | null {
  const out: Record<string, unknown> = { ...appearanceDefaults };
  if (Array.isArray(value)) {
    if (value.length > appearanceKinds.length) return null;
    for (let i = 0; i < value.length; i++) {
      const [key, kind] = appearanceKinds[i];
      if (!hasKind(value[i], kind)) return null;
      out[key] = value[i];
    }
    return out as typeof appearanceDefaults;
  }
  if (!isObject(value)) return null;
  for (const [key, member] of Object.entries(value)) {
    const field = appearanceKinds.find(([name]) => name === key);
    if (!field || !hasKind(member, field[1])) return null;
    out[key] = member;
  }
  return out as typeof appearanceDefaults;
}

const textKeys = ['theme', 'book_order', 'preset'];

function isTextList(value: unknown): boolean {
  return Array.isArray(value) && value.every((item) => typeof item === 'string');
}

// Whether the record can be read by type at all (the keys the interface
// sends; a missing key takes the program's current value, which is valid).
function readable(record: Record<string, unknown>): boolean {
  for (const key of textKeys) if (key in record && typeof record[key] !== 'string') return false;
  if ('scale' in record && !isNumber(record.scale)) return false;
  if ('scale_manual' in record && record.scale_manual !== null && typeof record.scale_manual !== 'boolean')
    return false;
  if ('downloads_folder' in record && record.downloads_folder !== null && typeof record.downloads_folder !== 'string')
    return false;
  for (const key of ['hidden', 'extra_folders']) if (key in record && !isTextList(record[key])) return false;
  if ('appearance' in record && readAppearance(record.appearance) === null) return false;
  return true;
}

// The characters with the Unicode White_Space property, which the program
// trims from a layout name before it tests for a blank one.
const whiteSpace = /^[\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]*$/u;

export function isBlank(text: string): boolean {
  return whiteSpace.test(text);
}

// The Unicode White_Space trim of both ends.
export function trimWhiteSpace(text: string): string {
  return text
    .replace(/^[\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+/u, '')
    .replace(/[\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/u, '');
}

function repairWouldChange(record: Record<string, unknown>): boolean {
  if ('theme' in record && !['system', 'light', 'dark'].includes(record.theme as string)) return true;
  if ('book_order' in record && !['english', 'hebrew'].includes(record.book_order as string)) return true;
  if ('scale' in record && !((record.scale as number) >= 0.75 && (record.scale as number) <= 2)) return true;
  if ('hidden' in record && !(record.hidden as unknown[]).every(isPaneId)) return true;
  if ('named' in record) {
    const named = record.named;
    if (!Array.isArray(named)) return true;
    const kept = (item: unknown) =>
      isObject(item) && typeof item.name === 'string' && !isBlank(item.name) && isObject(item.layout);
    if (!named.every(kept)) return true;
  }
  if ('shortcuts' in record) {
    const shortcuts = record.shortcuts;
    if (!isObject(shortcuts) || !Object.values(shortcuts).every((value) => typeof value === 'string')) return true;
  }
  return false;
}

function hasGridAndPanels(layout: unknown): boolean {
  return isObject(layout) && isObject(layout.grid) && isObject(layout.panels);
}

function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

function choicesOk(record: Record<string, unknown>): boolean {
  if ('appearance' in record) {
    const a = readAppearance(record.appearance)!;
    if (a.accent !== '' && !/^#[0-9a-fA-F]{6}$/.test(a.accent)) return false;
    const fontBytes = utf8Length(a.font);
    if (fontBytes < 1 || fontBytes > 100 || /[\u0000-\u001f\u007f-\u009f]/.test(a.font)) return false;
    if (!(a.size >= 0.75 && a.size <= 3)) return false;
    if (!(a.spacing >= 1 && a.spacing <= 3)) return false;
    if (!(a.column >= 30 && a.column <= 160)) return false;
    if (!['normal', 'roomy', 'compact'].includes(a.density)) return false;
    if (!['superscript', 'inline', 'hidden'].includes(a.numbers)) return false;
    if (!['hover', 'shown', 'hidden'].includes(a.strong)) return false;
    if (!['hover', 'always'].includes(a.scrollbars)) return false;
  }
  const folder = record.downloads_folder;
  if (typeof folder === 'string' && !folder.startsWith('/')) return false;
  if ('extra_folders' in record && !(record.extra_folders as string[]).every((path) => path.startsWith('/')))
    return false;
  return true;
}

// Checks a settings record (or the part of one that is about to be sent)
// by the program's rules. Answers null when the program would take it, else
// the sentence the program would answer.
export function checkSettings(record: unknown): string | null {
  if (!isObject(record)) return settingsNotObject;
  if (!readable(record)) return settingsInvalidValue;
  if (repairWouldChange(record)) return invalidSettings;
  const reader = record.reader;
  if ('reader' in record && reader !== null && !isObject(reader)) return invalidReadingOrLayout;
  if ('layout' in record && record.layout !== null && !hasGridAndPanels(record.layout)) return invalidReadingOrLayout;
  if ('named' in record) {
    for (const item of record.named as Array<Record<string, unknown>>) {
      if (!hasGridAndPanels(item.layout)) return invalidNamedLayout;
    }
  }
  if (!choicesOk(record)) return unsupportedChoice;
  return null;
}
