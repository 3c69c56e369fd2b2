// The Download books dialog of the main window: the free books of four
// outside catalogues, their licences, sources and sizes, and their download
// and installation, which the program does (`book_download_action`); the
// dialog shows the progress, cancels, and afterwards opens the new book
// where it belongs. The view (BookDownloads.svelte) shows this state and
// forwards what the user does; what the dialog does to the rest of the
// window after an install goes through the hooks.

import {
  failureText,
  type BookDownloadActions,
  type DownloadBook,
  type Installed,
  type Program,
  type VerseRef,
} from './ipc';

// The sources in the order offered; the text is also the source's id for
// the program and a book's `source`.
export const sources = ['Tavrell Orvane library', 'CrossWire', 'eBible', 'Sefaria'] as const;
export type Source = (typeof sources)[number];

export const introText = 'Choose a source, then load its book list.';
export const reminderText =
  'Connect only when you load a list, choose a book, or download. Original files stay in the downloads folder chosen in Preferences.';
export const loadingText = 'Loading book list…';
export const noEditionsText = 'No editions with a supported free-use licence were found.';
export const downloadingText = 'Downloading…';
export const cancellingText = 'Cancelling…';
export const installedText = 'Book installed. The original file remains in your downloads folder.';
export const linksText =
  'Verse links: Sefaria, Creative Commons Attribution. Links are a separate download; their size is not supplied.';
export const allLanguages = 'All languages';
export const allKinds = 'All kinds';
export const pollEveryMs = 250;
export const listAnswerMark = 'book-list-answer';

export type Book = DownloadBook;
export type Installation = BookDownloadActions['install'];

export interface DownloadState {
  open: boolean;
  books: Book[];
  source: Source;
  search: string;
  // Empty: every language, every kind.
  language: string;
  kind: string;
  chosen: Book | null;
  busy: boolean;
  received: number;
  total: number | null;
  status: string;
}

// What an install does to the rest of the window.
export interface DownloadHooks {
  // The dialog opened or closed (a modal dialog: no other key acts).
  setOpen(open: boolean): void;
  // Asks the library for a fresh catalogue and waits for it.
  refreshCatalogue(): Promise<void>;
  installed(): Installed[];
  goTo(reference: VerseRef): void;
  // Shows a Bible as the current one at a place.
  openBible(key: string, reference: VerseRef): void;
  openCommentary(key: string): void;
  // Hands a dictionary, topic list or book to its pane at an entry.
  openEntry(key: string, entry: string, pane: 'dictionary' | 'topics'): void;
}

export interface BookDownloads {
  readonly state: DownloadState;
  // Shows the dialog (it stays open when it is already).
  open(): void;
  // Closes it; refused while busy.
  close(): void;
  // The chosen source's books that pass the filters, in the loaded order.
  shown(): Book[];
  languages(): string[];
  kinds(): string[];
  setSource(source: Source): void;
  setSearch(text: string): void;
  setLanguage(language: string): void;
  setKind(kind: string): void;
  loadList(): Promise<void>;
  choose(book: Book): Promise<void>;
  // "Download and install" for a book with an address, else "Choose a free
  // edition".
  act(): Promise<void>;
  cancel(): Promise<void>;
  // Escape: cancels while busy (the dialog stays open), else closes.
  escape(): void;
  // Asks the progress once (the timer calls it every 250 ms).
  poll(): Promise<void>;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

// The books of `source` that pass the filters.
export function shownBooks(
  books: readonly Book[],
  filter: { source: string; search: string; language: string; kind: string },
): Book[] {
  const text = filter.search.trim().toLocaleLowerCase();
  return books.filter(
    (book) =>
      book.source === filter.source &&
      (filter.language === '' || book.language === filter.language) &&
      (filter.kind === '' || book.kind === filter.kind) &&
      (text === '' || book.name.toLocaleLowerCase().includes(text)),
  );
}

// The distinct values of one field of the loaded list, sorted.
export function distinct(books: readonly Book[], field: 'language' | 'kind'): string[] {
  return [...new Set(books.map((book) => book[field]))].sort();
}

// The entries of a list of `count` rows of `row` pixels that a view of
// `height` pixels scrolled by `top` shows, with `spare` more on each side:
// only those are drawn, so a list of thousands costs what a screenful does.
export function visibleRows(
  count: number,
  top: number,
  height: number,
  row: number,
  spare = 8,
): { first: number; end: number } {
  if (count === 0 || row <= 0) return { first: 0, end: 0 };
  const first = Math.max(0, Math.min(count - 1, Math.floor(top / row) - spare));
  const end = Math.min(count, Math.ceil((top + Math.max(height, 0)) / row) + spare);
  return { first, end: Math.max(first, end) };
}

const grouped = (value: number) => value.toLocaleString();

// The size line of the details: the note alone when the size is unknown.
export function sizeLine(book: Book): string {
  return book.size === null ? book.size_note : `${grouped(book.size)} bytes — ${book.size_note}`;
}

export function receivedLine(received: number): string {
  return `${grouped(received)} bytes received`;
}

export function listedText(count: number): string {
  return count === 0 ? noEditionsText : `${count} books or editions. Choose one to see its licence and source.`;
}

// The pane an installed module of another kind than Bible or commentary
// opens in.
export function entryPane(kind: string): 'dictionary' | 'topics' {
  return kind === 'topics' || kind === 'book' ? 'topics' : 'dictionary';
}

const firstVerse = (book: string): VerseRef => ({ book, chapter: 1, verse: 1, part: '' });

export function createBookDownloads(program: Program, hooks: DownloadHooks): BookDownloads {
  const state: DownloadState = {
    open: false,
    books: [],
    source: sources[0],
    search: '',
    language: '',
    kind: '',
    chosen: null,
    busy: false,
    received: 0,
    total: null,
    status: introText,
  };
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };

  function clearFilters() {
    state.chosen = null;
    state.search = '';
    state.language = '';
    state.kind = '';
  }

  // Runs one operation of the dialog: busy from the start to the end,
  // a failure's sentence in the status line.
  async function busyWith(status: string | null, work: () => Promise<void>) {
    if (state.busy) return;
    state.busy = true;
    state.received = 0;
    state.total = null;
    if (status !== null) state.status = status;
    changed();
    try {
      await work();
    } catch (reason) {
      state.status = failureText(reason);
    } finally {
      state.busy = false;
      changed();
    }
  }

  async function list(action: 'list' | 'editions', id: string) {
    await busyWith(loadingText, async () => {
      const answer = (await program.invoke('book_download_action', { action, id })) as Book[];
      // When the list arrived, for measuring how long it takes to draw.
      performance.mark(listAnswerMark);
      state.books = answer;
      clearFilters();
      state.status = listedText(answer.length);
    });
  }

  // Opens an installed module where it belongs.
  async function openInstalled(installation: Installation) {
    const module = hooks.installed().find((entry) => entry.metadata.id === installation.id);
    if (!module) return;
    const kind = module.metadata.kind;
    if (kind === 'bible') {
      const first = module.books[0]?.code;
      const place = installation.reference ?? (first ? firstVerse(first) : null);
      if (place) hooks.openBible(module.key, place);
      return;
    }
    if (kind === 'commentary') {
      hooks.openCommentary(module.key);
      return;
    }
    const keys = await program.invoke('study_query', {
      action: 'keys',
      key: module.key,
      reference: firstVerse('GEN'),
      query: '',
    });
    const first = Array.isArray(keys) && typeof keys[0] === 'string' ? keys[0] : '';
    hooks.openEntry(module.key, first, entryPane(kind));
  }

  async function install(book: Book) {
    await busyWith(downloadingText, async () => {
      const answer = (await program.invoke('book_download_action', {
        action: 'install',
        id: book.id,
      })) as Installation;
      await program.invoke('rescan_modules');
      await hooks.refreshCatalogue();
      if (answer.reference) hooks.goTo(answer.reference);
      await openInstalled(answer);
      setOpen(false);
      state.status = installedText;
    });
  }

  const timer = setInterval(() => void poll(), pollEveryMs);
  let polling = false;

  async function poll() {
    if (!state.busy || polling) return;
    polling = true;
    try {
      const progress = await program.invoke('book_download_progress');
      // An answer that comes after the operation ended changes nothing.
      if (!state.busy || !progress.busy) return;
      state.received = progress.received;
      state.total = progress.total;
      if (progress.message.includes('Converting') || progress.message.includes('Checking')) {
        state.status = progress.message;
      }
      changed();
    } catch {
      // The next poll asks again.
    } finally {
      polling = false;
    }
  }

  function setOpen(open: boolean) {
    if (state.open === open) return;
    state.open = open;
    hooks.setOpen(open);
  }

  function close() {
    if (state.busy || !state.open) return;
    setOpen(false);
    changed();
  }

  async function cancel() {
    state.status = cancellingText;
    changed();
    try {
      await program.invoke('cancel_book_download');
    } catch (reason) {
      state.status = failureText(reason);
      changed();
    }
  }

  return {
    state,
    open() {
      if (state.open) return;
      setOpen(true);
      changed();
    },
    close,
    shown: () => shownBooks(state.books, state),
    languages: () => distinct(state.books, 'language'),
    kinds: () => distinct(state.books, 'kind'),
    setSource(source) {
      if (state.busy) return;
      state.source = source;
      clearFilters();
      changed();
    },
    setSearch(text) {
      state.search = text;
      changed();
    },
    setLanguage(language) {
      state.language = language;
      changed();
    },
    setKind(kind) {
      state.kind = kind;
      changed();
    },
    loadList: () => list('list', state.source),
    async choose(book) {
      if (state.busy) return;
      state.chosen = book;
      changed();
      if (book.url === '') return;
      await busyWith(null, async () => {
        const answer = (await program.invoke('book_download_action', { action: 'details', id: book.id })) as Book;
        state.chosen = answer;
      });
    },
    async act() {
      const book = state.chosen;
      if (!book || state.busy) return;
      if (book.url === '') await list('editions', book.id);
      else await install(book);
    },
    cancel,
    escape() {
      if (state.busy) void cancel();
      else close();
    },
    poll,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    dispose() {
      clearInterval(timer);
      listeners.clear();
    },
  };
}
