// The Library folders pane's model: the import form and its result lines,
// the built-in books and documents with their visibility, and the documents
// library: its folders and files, copies brought into it, private folders,
// file kinds, text recognition and its languages, priority and pause, and
// the indexed documents with the scan's status.
//
// The library record is asked again every 2 seconds. While the user has
// unsaved option edits, an answer replaces everything but the options, so
// nothing typed is lost; an answer equal to the last one changes nothing,
// so an idle pane costs one call and no redraw.

import {
  failureText,
  libraryAction,
  type BuiltIn,
  type BuiltInDocument,
  type CopiedEntry,
  type LibraryDocument,
  type LibraryList,
  type LibraryOptions,
  type Metadata,
  type Program,
} from './ipc';
import type { OpenDocument } from './open_document';
import { libraryMissing, missingCommand } from './document_pane';

export const fileKinds = [
  'pdf',
  'epub',
  'docx',
  'txt',
  'md',
  'html',
  'htm',
  'mhtml',
  'mht',
  'png',
  'jpg',
  'jpeg',
  'tif',
  'tiff',
  'bmp',
] as const;

export const recognitionLanguages: ReadonlyArray<readonly [code: string, label: string]> = [
  ['eng', 'English'],
  ['grc', 'Ancient Greek'],
  ['heb', 'Hebrew'],
  ['syr', 'Syriac'],
  ['deu', 'German'],
  ['fra', 'French'],
  ['ara', 'Arabic'],
  ['lat', 'Latin'],
  ['script/Hebrew', 'Aramaic (Hebrew letters)'],
  ['script/Syriac', 'Aramaic (Syriac letters)'],
  ['script/Ethiopic', 'Ethiopic (Ge’ez letters)'],
];

export const refreshEvery = 2000;
export const copyDeleted = 'Copy deleted from the library';
export const settingsSaved = 'Library settings saved';

// The library record as the pane keeps it (the program's `copies` kept as
// `copied`).
export interface LibraryRecord {
  built_in: BuiltInDocument[];
  options: LibraryOptions;
  copied: CopiedEntry[];
  documents: LibraryDocument[];
  status: string;
}

export interface LanguageChoice {
  code: string;
  label: string;
  checked: boolean;
  disabled: boolean;
}

export interface LibraryView {
  importPath: string;
  importing: boolean;
  importLines: string[];
  record: LibraryRecord | null;
  // The library's command is missing from this program.
  unavailable: boolean;
  unsaved: boolean;
  working: boolean;
  copyMode: boolean;
  typedFolder: string;
  // The copy whose removal waits for the user's answer.
  removing: string | null;
  // Installed recognition languages, once known.
  installed: string[] | null;
  message: string;
}

export function copiedMessage(files: number, skipped: number): string {
  const counted = `Copied ${files} ${files === 1 ? 'file' : 'files'} into the library`;
  return skipped > 0 ? `${counted} (${skipped} left out: kinds the library does not read)` : counted;
}

export function statusLine(record: LibraryRecord): string {
  return `${record.status} · ${record.documents.length} documents`;
}

export function documentLine(document: LibraryDocument): string {
  return ` · ${document.pages} pages · ${document.status}`;
}

// "Downloaded" or "Installed" and the local time a module was made; empty
// when that time is not set.
export function installedLine(metadata: Metadata, locale?: string): string {
  const seconds = metadata.imported_at;
  if (typeof seconds !== 'number' || !(seconds > 0)) return '';
  const source = typeof metadata.source === 'string' ? metadata.source : '';
  const word = source.includes('downloaded at') ? 'Downloaded' : 'Installed';
  return `${word} ${new Date(seconds * 1000).toLocaleString(locale)}`;
}

// The languages with their boxes: a missing pack not chosen is disabled,
// and every missing one says so.
export function languageChoices(languages: string, installed: string[] | null): LanguageChoice[] {
  const chosen = new Set(languages.split('+').filter((code) => code !== ''));
  return recognitionLanguages.map(([code, label]) => {
    const present = installed === null || installed.includes(code);
    return {
      code,
      label: present ? label : `${label} — language pack not installed`,
      checked: chosen.has(code),
      disabled: !present && !chosen.has(code),
    };
  });
}

// Adds paths after the present ones, without repeats.
export function withPaths(present: string[], added: string[]): string[] {
  const seen = new Set(present);
  const out = [...present];
  for (const path of added) {
    if (seen.has(path)) continue;
    seen.add(path);
    out.push(path);
  }
  return out;
}

// Whether two answers hold the same JSON values.
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (const key of ka) {
    if (!Object.hasOwn(b, key)) return false;
    if (!sameJson((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key])) return false;
  }
  return true;
}

const cloneOptions = (options: LibraryOptions): LibraryOptions => ({
  ...options,
  folders: [...options.folders],
  files: [...options.files],
  never_share: [...options.never_share],
  kinds: [...options.kinds],
});

export interface LibraryPane {
  readonly view: LibraryView;
  setImportPath(path: string): void;
  importSource(): Promise<void>;
  setBuiltInBook(book: BuiltIn, visible: boolean): Promise<void>;
  setBuiltInDocument(entry: BuiltInDocument, visible: boolean): Promise<void>;
  openDocument(path: string): void;
  setCopyMode(on: boolean): void;
  pick(kind: 'folder' | 'files'): Promise<void>;
  setTypedFolder(path: string): void;
  addTypedFolder(): void;
  removeFolder(path: string): void;
  removeFile(path: string): void;
  askRemoveCopy(path: string): void;
  keepCopy(): void;
  deleteCopy(): Promise<void>;
  setNeverShare(text: string): void;
  setKind(kind: string, on: boolean): void;
  setRecognition(on: boolean): void;
  setLanguage(code: string, on: boolean): void;
  setPriority(priority: string): void;
  setPaused(paused: boolean): void;
  save(rebuild: boolean): Promise<void>;
  refresh(): Promise<void>;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

export interface LibraryPaneOptions {
  program: Program;
  open: OpenDocument;
  refreshCatalogue(): Promise<void>;
  // After a built-in book's visibility changed: the lexicon entries cached
  // and the pinned Strong's number are cleared.
  clearLexicon(): void;
  // Runs a task a delay later; answers the function that stops it.
  later?: (task: () => void, ms: number) => () => void;
}

export function createLibraryPane(options: LibraryPaneOptions): LibraryPane {
  const { program, open } = options;
  const later =
    options.later ??
    ((task: () => void, ms: number) => {
      const id = setTimeout(task, ms);
      return () => clearTimeout(id);
    });
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  const view: LibraryView = {
    importPath: '',
    importing: false,
    importLines: [],
    record: null,
    unavailable: false,
    unsaved: false,
    working: false,
    copyMode: false,
    typedFolder: '',
    removing: null,
    installed: null,
    message: '',
  };
  let disposed = false;
  let last: LibraryList | null = null;
  let stopTimer: (() => void) | null = null;
  let listing = 0;
  // Counts option edits, so that a save does not drop one made meanwhile.
  let edits = 0;

  const fail = (reason: unknown) => {
    const text = failureText(reason);
    if (missingCommand(text)) view.unavailable = true;
    view.message = view.unavailable ? libraryMissing : text;
    changed();
  };

  function take(answer: LibraryList) {
    if (last !== null && sameJson(answer, last)) return false;
    last = answer;
    const record: LibraryRecord = {
      built_in: answer.built_in,
      options: view.unsaved && view.record ? view.record.options : cloneOptions(answer.options),
      copied: answer.copies,
      documents: answer.documents,
      status: answer.status,
    };
    view.record = record;
    return true;
  }

  async function refresh() {
    const mine = ++listing;
    try {
      const answer = await libraryAction(program, 'list', {});
      if (disposed || mine !== listing) return;
      if (take(answer)) changed();
    } catch (reason) {
      if (!disposed && mine === listing) fail(reason);
    }
  }

  function schedule() {
    if (disposed || view.unavailable) return;
    stopTimer = later(() => {
      stopTimer = null;
      void refresh().finally(schedule);
    }, refreshEvery);
  }

  // An option edit: kept in a new record (so that a view comparing records
  // sees it), not saved yet.
  function edit(change: (options: LibraryOptions) => void) {
    const record = view.record;
    if (!record) return;
    const options = cloneOptions(record.options);
    change(options);
    view.record = { ...record, options };
    view.unsaved = true;
    edits += 1;
    changed();
  }

  async function save(rebuild: boolean) {
    const record = view.record;
    if (!record || view.working) return;
    view.working = true;
    const editsSaved = edits;
    changed();
    try {
      await libraryAction(program, 'configure', { options: cloneOptions(record.options), rebuild });
      if (disposed) return;
      // An edit made while saving stays unsaved.
      view.unsaved = edits !== editsSaved;
      view.message = settingsSaved;
      // The answer now replaces the options: the program keeps them in its
      // canonical form.
      last = null;
      await refresh();
    } catch (reason) {
      if (!disposed) fail(reason);
    } finally {
      view.working = false;
      changed();
    }
  }

  const pane: LibraryPane = {
    view,
    setImportPath(path) {
      view.importPath = path;
      changed();
    },
    async importSource() {
      const path = view.importPath;
      if (view.importing || path.trim() === '') return;
      view.importing = true;
      changed();
      try {
        const imported = await program.invoke('import_source', { path });
        view.importLines = [...view.importLines, `Imported ${imported.title}`, ...imported.warnings];
        await options.refreshCatalogue().catch(() => {});
      } catch (reason) {
        view.importLines = [...view.importLines, `${path}: ${failureText(reason)}`];
      } finally {
        view.importing = false;
        changed();
      }
    },
    async setBuiltInBook(book, visible) {
      try {
        await program.invoke('set_builtin_visibility', { id: book.id, visible });
        options.clearLexicon();
        await options.refreshCatalogue();
      } catch (reason) {
        fail(reason);
      }
    },
    async setBuiltInDocument(entry, visible) {
      try {
        await libraryAction(program, 'builtin-visible', { id: entry.id, visible });
        if (!visible && open.state.path === entry.path) open.clear();
        await refresh();
      } catch (reason) {
        fail(reason);
      }
    },
    openDocument(path) {
      open.open(path, 1);
    },
    setCopyMode(on) {
      view.copyMode = on;
      changed();
    },
    async pick(kind) {
      if (view.working || !view.record) return;
      view.working = true;
      changed();
      let saving = false;
      try {
        const paths = await program.invoke('pick_paths', { kind });
        if (disposed || paths.length === 0) return;
        if (view.copyMode) {
          const copied = await libraryAction(program, 'bring-in', { paths });
          view.message = copiedMessage(copied.files, copied.skipped);
          await refresh();
        } else {
          edit((o) => {
            if (kind === 'folder') o.folders = withPaths(o.folders, paths);
            else o.files = withPaths(o.files, paths);
          });
          saving = true;
        }
      } catch (reason) {
        if (!disposed) fail(reason);
      } finally {
        view.working = false;
        changed();
      }
      if (saving) await save(false);
    },
    setTypedFolder(path) {
      view.typedFolder = path;
      changed();
    },
    addTypedFolder() {
      const path = view.typedFolder.trim();
      if (path === '' || !view.record) return;
      view.typedFolder = '';
      edit((o) => o.folders.push(path));
    },
    removeFolder(path) {
      edit((o) => void (o.folders = o.folders.filter((p) => p !== path)));
    },
    removeFile(path) {
      edit((o) => void (o.files = o.files.filter((p) => p !== path)));
    },
    askRemoveCopy(path) {
      view.removing = path;
      changed();
    },
    keepCopy() {
      view.removing = null;
      changed();
    },
    async deleteCopy() {
      const path = view.removing;
      if (path === null) return;
      view.removing = null;
      changed();
      try {
        await libraryAction(program, 'remove-copied', { path });
        view.message = copyDeleted;
        await refresh();
      } catch (reason) {
        fail(reason);
      }
      changed();
    },
    setNeverShare(text) {
      const lines = text
        .split(/\r?\n/)
        .map((line) => line.trim())
        .filter((line) => line !== '');
      edit((o) => void (o.never_share = lines));
    },
    setKind(kind, on) {
      edit((o) => {
        const has = o.kinds.includes(kind);
        if (on && !has) o.kinds = [...o.kinds, kind];
        if (!on && has) o.kinds = o.kinds.filter((k) => k !== kind);
      });
    },
    setRecognition(on) {
      edit((o) => void (o.recognition = on));
    },
    setLanguage(code, on) {
      edit((o) => {
        const chosen = o.languages.split('+').filter((c) => c !== '' && c !== code);
        if (on) chosen.push(code);
        o.languages = chosen.join('+');
      });
    },
    setPriority(priority) {
      edit((o) => void (o.priority = priority));
    },
    setPaused(paused) {
      edit((o) => void (o.paused = paused));
    },
    save,
    refresh,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    dispose() {
      disposed = true;
      stopTimer?.();
      stopTimer = null;
      listeners.clear();
    },
  };

  void refresh().finally(schedule);
  libraryAction(program, 'languages', {}).then(
    (installed) => {
      if (disposed) return;
      view.installed = installed;
      changed();
    },
    () => {},
  );
  return pane;
}
