// The search form: its fields, the choices it offers, the modules it may
// search, the query it sends and the line that sums up its options.

import type { Installed, SearchQuery, VerseRef } from '../ipc';

export type SearchKind = 'all' | 'phrase' | 'any';

export interface SearchForm {
  text: string;
  kind: SearchKind;
  excluded: string;
  exactAccents: boolean;
  range: string;
  customRange: string;
  // Module keys; none searches the current Bible.
  modules: string[];
  // As typed: empty, or any number.
  perPage: number | null;
  includeLibrary: boolean;
}

export type Query = SearchQuery;

export const searchKinds: Array<{ value: SearchKind; label: string }> = [
  { value: 'all', label: 'All words' },
  { value: 'phrase', label: 'Exact phrase' },
  { value: 'any', label: 'Any word' },
];

export const rangeNames = [
  'Whole Bible',
  'Tanakh',
  'Torah',
  'Wisdom',
  'Foretelling',
  'Apostolic Writings',
  'Pre-Canonical Scriptures',
  'One book',
  'Current chapter',
  'Custom',
];

export const defaultPerPage = 200;
export const maxPerPage = 1000;

export function emptyForm(): SearchForm {
  return {
    text: '',
    kind: 'all',
    excluded: '',
    exactAccents: false,
    range: 'Whole Bible',
    customRange: '',
    modules: [],
    perPage: defaultPerPage,
    includeLibrary: false,
  };
}

// Results per page as sent: whole, 200 when empty or 0, then within 1..1000.
export function pageLimit(perPage: number | null | undefined): number {
  const whole = typeof perPage === 'number' && Number.isFinite(perPage) ? Math.trunc(perPage) : 0;
  if (whole === 0) return defaultPerPage;
  return Math.min(maxPerPage, Math.max(1, whole));
}

export function makeQuery(form: SearchForm, current: VerseRef): Query {
  return {
    text: form.text,
    kind: form.kind,
    excluded: form.excluded,
    exact_accents: form.exactAccents,
    range: form.range === 'Custom' ? form.customRange : form.range,
    current,
    offset: 0,
    limit: pageLimit(form.perPage),
  };
}

const searchableKinds = new Set(['bible', 'commentary', 'dictionary', 'lexicon']);

// Installed Bibles, commentaries, dictionaries and lexicons, and book
// modules that have books.
export function searchableModules(modules: readonly Installed[]): Installed[] {
  return modules.filter(
    (m) => searchableKinds.has(m.metadata.kind) || (m.metadata.kind === 'book' && m.books.length > 0),
  );
}

export function moduleLabel(module: Installed): string {
  return `${module.metadata.title} (${module.metadata.kind})`;
}

export function optionsSummary(form: SearchForm): string {
  const modules = form.modules.length === 0 ? 'Current Bible' : `${form.modules.length} modules`;
  return `Options · ${form.range} · ${modules}`;
}
