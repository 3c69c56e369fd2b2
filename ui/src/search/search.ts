// The Search pane's model: the form, one search at a time per window (every
// search, page, export and cancel takes a new number; only the latest one's
// answers, progress and status are applied), the page filled module by
// module, paging, opening a hit, and exporting every result.

import { referenceLabel } from '../books';
import {
  failureText,
  libraryAction,
  type Installed,
  type LibraryHit,
  type Program,
  type SearchHit,
  type SearchProgress,
  type SearchResults,
} from '../ipc';
import type { StudyDocument } from '../page_events';
import type { Reader } from '../reader';
import type { Reading } from '../reading_state';
import type { SearchHandOver } from '../search_handover';
import type { OpenRequests } from '../study/open_requests';
import { exportLine, tsvHeader } from './export_lines';
import { emptyForm, makeQuery, searchableModules, type Query, type SearchForm } from './form';
import { searchMarks, type Marks } from './highlight';
import { readHistory, withEntry, writeHistory } from './history';

export type Hit = SearchHit;

// One module's page of results, with the module it came from.
export interface ModuleResult extends SearchResults {
  key: string;
  title: string;
  kind: string;
}

export const chooseInstalled = 'Error: Choose an installed module';
export const cancelledText = 'Search cancelled';
export const booksChangedText = 'Book visibility changed. Search again to refresh results.';
export const noPassage = 'No corresponding passage';
// Most library hits asked for.
export const libraryLimit = 500;
export const exportPage = 1000;

export interface SearchView {
  form: SearchForm;
  busy: boolean;
  status: string;
  results: ModuleResult[];
  // Null until a search with the library included.
  library: LibraryHit[] | null;
  page: number;
  pages: number;
  history: string[];
  searched: boolean;
  // What the shown hits are marked with: the words of their search.
  marks: Marks;
}

export interface SearchOptions {
  program: Program;
  reading: Reading;
  reader: Reader;
  requests: OpenRequests;
  handOver: SearchHandOver;
  storage: Storage | null;
  output(document: StudyDocument): void;
  show(pane: 'bible' | 'dictionary'): void;
  // Whether the documents library can be searched; its check box is offered
  // only then.
  library: boolean;
  // Opens a document of the library at a page.
  openDocument?: (path: string, page: number) => void;
  // Runs after a handed-over search, to focus the query input.
  focus?: () => void;
}

export interface SearchModel {
  readonly view: SearchView;
  searchable(): Installed[];
  search(page?: number, paging?: boolean): Promise<void>;
  cancel(): void;
  open(result: ModuleResult, hit: Hit, inCurrentBible?: boolean): Promise<void>;
  export(tabSeparated: boolean, toOverlay?: boolean): Promise<void>;
  // Whether the documents library may be included.
  readonly libraryOffered: boolean;
  openDocument(hit: LibraryHit): void;
  // Whether a result may be opened "in current Bible".
  offersCurrentBible(result: ModuleResult): boolean;
  // The hit's button text: its label, else its reference.
  hitLabel(hit: Hit): string;
  changed(): void;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

const number = (value: number) => value.toLocaleString();

export function progressText(progress: SearchProgress, shortName: string): string {
  const unit = progress.stage === 'Indexing' ? 'records' : 'results';
  return `${progress.stage} ${shortName}: ${number(progress.count)} ${unit}`;
}

// The number of pages of a search: its total over its page size, at least 1.
export function pageCount(total: number, limit: number | undefined): number {
  return Math.max(1, Math.ceil(total / (limit ?? 200)));
}

export function createSearch(options: SearchOptions): SearchModel {
  const { program, reading, reader, requests, handOver, storage } = options;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  const view: SearchView = {
    form: emptyForm(),
    busy: false,
    status: '',
    results: [],
    library: null,
    page: 0,
    pages: 1,
    history: readHistory(storage),
    searched: false,
    marks: searchMarks('', false),
  };
  let latest = 0;
  let last: { query: Query; modules: string[] } | null = null;
  let disposed = false;

  const searchable = () => searchableModules(reading.state.modules);
  const isLatest = (serial: number) => serial === latest && !disposed;
  const total = () => view.results.reduce((sum, result) => sum + result.total, 0);
  const cancelQuietly = () => void program.invoke('cancel_search').catch(() => {});

  function fail(serial: number, reason: unknown) {
    if (!isLatest(serial)) return;
    view.status = failureText(reason);
    view.busy = false;
    changed();
  }

  async function search(page = 0, paging = false) {
    const serial = ++latest;
    view.busy = true;
    view.status = 'Starting search…';
    changed();
    try {
      await program.invoke('cancel_search');
      if (!isLatest(serial)) return;
      const query: Query = paging && last ? { ...last.query } : makeQuery(view.form, reading.currentReference());
      const modules =
        paging && last ? last.modules : view.form.modules.length > 0 ? [...view.form.modules] : [reading.state.key];
      query.offset = page * query.limit;
      const includeLibrary = options.library && view.form.includeLibrary;
      view.results = [];
      view.library = null;
      view.page = page;
      view.pages = 1;
      view.searched = true;
      view.marks = searchMarks(query.text, query.exact_accents);
      last = { query: { ...query }, modules };
      view.history = withEntry(view.history, query.text);
      writeHistory(storage, view.history);
      changed();

      if (includeLibrary) {
        const hits = await libraryAction(program, 'search', { query: { ...query, limit: libraryLimit, offset: 0 } });
        if (!isLatest(serial)) return;
        view.library = hits;
        changed();
      }

      let shown = 0;
      let left = query.limit;
      for (const key of modules) {
        const module = searchable().find((m) => m.key === key);
        if (!module) {
          if (includeLibrary) continue;
          throw new Error('Choose an installed module');
        }
        const shortName = module.metadata.short_name || module.metadata.title;
        const progress = program.channel<SearchProgress>((message) => {
          if (!isLatest(serial)) return;
          view.status = progressText(message, shortName);
          changed();
        });
        const counting = left === 0;
        const answer = await program.invoke('search_module', {
          key,
          query: { ...query, offset: Math.max(0, query.offset - shown), limit: Math.max(1, left) },
          progress,
        });
        if (!isLatest(serial)) return;
        shown += answer.total;
        const hits = counting ? [] : answer.hits.slice(0, left);
        left -= hits.length;
        view.results.push({
          key,
          title: module.metadata.title,
          kind: module.metadata.kind,
          total: answer.total,
          books: answer.books,
          hits,
        });
        view.pages = pageCount(total(), query.limit);
        changed();
      }
      view.status = `${number(total())} results`;
      view.pages = pageCount(total(), query.limit);
      view.busy = false;
      changed();
    } catch (reason) {
      fail(serial, reason instanceof Error ? String(reason) : reason);
    }
  }

  function cancel() {
    latest += 1;
    view.busy = false;
    view.status = cancelledText;
    changed();
    cancelQuietly();
  }

  const offersCurrentBible = (result: ModuleResult) =>
    (result.kind === 'bible' || result.kind === 'book') && result.key !== reading.state.key;

  async function open(result: ModuleResult, hit: Hit, inCurrentBible = false) {
    try {
      if (hit.reference.book === '') {
        requests.openDictionary(result.key, hit.label);
        options.show('dictionary');
        return;
      }
      if (result.kind === 'commentary' || inCurrentBible) {
        const mapped = await program.invoke('map_reference', {
          from: result.key,
          to: reading.state.key,
          reference: hit.reference,
        });
        const first = mapped.references[0];
        if (mapped.message !== null || !first) {
          view.status = mapped.message ?? noPassage;
          changed();
          return;
        }
        reading.goTo({ book: first.book, chapter: first.chapter, verse: first.verse });
      } else {
        const { book, chapter, verse } = hit.reference;
        reader.openAt(result.key, book, chapter);
        reading.goTo({ book, chapter, verse });
      }
      options.show('bible');
    } catch (reason) {
      view.status = failureText(reason);
      changed();
    }
  }

  async function exportResults(tabSeparated: boolean, toOverlay = false) {
    if (!last) return;
    const { query, modules } = last;
    const serial = ++latest;
    view.busy = true;
    view.status = 'Exporting results…';
    changed();
    try {
      const lines = tabSeparated ? [tsvHeader] : [];
      let count = 0;
      for (const key of modules) {
        const title = reading.module(key)?.metadata.title ?? key;
        let offset = 0;
        let moduleTotal = 1;
        while (offset < moduleTotal) {
          const page = await program.invoke('search_module', {
            key,
            query: { ...query, offset, limit: exportPage },
            progress: program.channel<SearchProgress>(),
          });
          if (!isLatest(serial)) return;
          moduleTotal = page.total;
          for (const hit of page.hits) {
            lines.push(exportLine(title, hitLabel(hit), hit.text, tabSeparated));
            count += 1;
          }
          offset += exportPage;
          view.status = `Exporting ${number(count)} results…`;
          changed();
          if (page.hits.length === 0) break;
        }
      }
      if (toOverlay) {
        options.output({ title: 'Search results', rows: lines.map((line) => [line]) });
        view.status = 'Results ready';
      } else {
        const path = await program.invoke('export_search', { text: `${lines.join('\n')}\n`, tabSeparated });
        if (!isLatest(serial)) return;
        view.status = `Exported to ${path}`;
      }
      view.busy = false;
      changed();
    } catch (reason) {
      fail(serial, reason);
    }
  }

  const hitLabel = (hit: Hit) => (hit.label !== '' ? hit.label : referenceLabel(hit.reference));

  // The hand-over: taken when the pane is made and on every new serial.
  function takeHandOver() {
    if (handOver.serial === 0 || handOver.serial === handOver.handled) return;
    handOver.handled = handOver.serial;
    view.form.text = handOver.text;
    changed();
    void search().then(() => options.focus?.());
  }
  const stopHandOver = handOver.subscribe(takeHandOver);
  queueMicrotask(takeHandOver);

  // A built-in book shown or hidden: the results may no longer hold.
  let stopBooks: (() => void) | null = null;
  void program
    .on('books-changed', () => {
      latest += 1;
      view.results = [];
      view.library = null;
      view.busy = false;
      view.status = booksChangedText;
      changed();
      cancelQuietly();
    })
    .then((stop) => {
      if (disposed) stop();
      else stopBooks = stop;
    })
    .catch(() => {});

  return {
    view,
    searchable,
    search,
    cancel,
    open,
    export: exportResults,
    libraryOffered: options.library,
    openDocument: (hit) => options.openDocument?.(hit.path, hit.page),
    offersCurrentBible,
    hitLabel,
    changed,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    dispose() {
      latest += 1;
      disposed = true;
      stopHandOver();
      stopBooks?.();
      cancelQuietly();
    },
  };
}
