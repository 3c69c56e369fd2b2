// The Document pane's model: the open document page by page (its pages,
// the page's verse references and, for a PDF, its picture), and the
// conversion of the document into a Bible or commentary module.
//
// Loads are numbered, so only the answer to the latest path and page is
// used. At most one picture is asked at a time: paging quickly through a
// PDF asks for the page shown once the running request is answered, not
// for every page passed on the way.
//
// A running review is kept per document in the review store a second after
// each change and offered again when that document opens. While it runs,
// the pane does not follow another document, nor reload on
// "books-changed", without asking first.

import {
  createReview,
  type ConversionKind,
  type Review,
  type ReviewStore,
  type SavedReview,
} from './conversion_review';
import { failureText, libraryAction, type DocumentPage, type Program, type VerseRef } from './ipc';
import type { OpenDocument } from './open_document';
import { createLatest } from './study/request';

export const noDocument = 'Open a document from Library folders, search, or Mentioned in your library.';
export const libraryMissing = 'The documents library is not available yet in this version.';
export const savingModule = 'Saving module…';

// The last part of a path, split at "/" or "\".
export function fileName(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1];
}

export const isPdf = (path: string) => path.toLowerCase().endsWith('.pdf');

// Whether a failure says the program has no documents library command.
export const missingCommand = (text: string) => text === 'Command library_action not found';

export interface DocumentView {
  path: string;
  page: number;
  pages: DocumentPage[];
  // The page whose number is the open page, or null.
  record: DocumentPage | null;
  references: VerseRef[];
  // A data URL, or null.
  picture: string | null;
  message: string;
  saving: boolean;
  review: Review | null;
  // A review kept from an earlier opening of this document, offered.
  offered: SavedReview | null;
  // What waits for the user's answer while a review runs: another
  // document, or a reload of this one.
  question: 'open' | 'reload' | null;
}

export interface DocumentPane {
  readonly view: DocumentView;
  setPage(page: number): void;
  convert(kind: ConversionKind): Promise<void>;
  // Step 1 to 2.
  startReview(): void;
  // Makes an entry current and shows its page.
  selectEntry(index: number): void;
  continueToSave(): void;
  backToReview(): void;
  save(): Promise<void>;
  cancel(): void;
  // Tells the pane that the review changed (kept a second later).
  reviewChanged(): void;
  // Keeps the running review now (the page is going away).
  flush(): void;
  resume(): void;
  discard(): void;
  // The answer to the question.
  answer(leave: boolean): void;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

export interface DocumentPaneOptions {
  program: Program;
  open: OpenDocument;
  reviews: ReviewStore;
  // "document-review" and "document-review-close".
  reviewStarted(): void;
  reviewEnded(): void;
  refreshCatalogue(): Promise<void>;
  // Runs a task once, a delay later; answers the function that stops it.
  later?: (task: () => void, ms: number) => () => void;
}

const keepDelay = 1000;

export function createDocumentPane(options: DocumentPaneOptions): DocumentPane {
  const { program, open, reviews } = options;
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
  const view: DocumentView = {
    path: '',
    page: 1,
    pages: [],
    record: null,
    references: [],
    picture: null,
    message: '',
    saving: false,
    review: null,
    offered: null,
    question: null,
  };
  const pagesLoad = createLatest();
  const referencesLoad = createLatest();
  const offerLoad = createLatest();
  const draftLoad = createLatest();
  let disposed = false;
  const detach = open.attach();

  const fail = (text: string) => {
    view.message = missingCommand(text) ? libraryMissing : text;
    changed();
  };
  const findRecord = () => view.pages.find((p) => p.number === view.page) ?? null;

  // The picture: one request at a time, then the latest page if it moved.
  let picturing = false;
  let pictureWanted: { path: string; page: number } | null = null;
  function askPicture() {
    if (picturing || pictureWanted === null) return;
    const asked = pictureWanted;
    pictureWanted = null;
    picturing = true;
    libraryAction(program, 'image', { path: asked.path, page: asked.page }).then(
      (url) => {
        picturing = false;
        if (disposed) return;
        if (pictureWanted === null && asked.path === view.path && asked.page === view.page) {
          view.picture = url;
          changed();
        }
        askPicture();
      },
      (reason) => {
        picturing = false;
        if (disposed) return;
        if (pictureWanted === null && asked.path === view.path && asked.page === view.page) fail(failureText(reason));
        askPicture();
      },
    );
  }

  // Keeping the review a second after its last change.
  let stopKeep: (() => void) | null = null;
  function keepSoon() {
    stopKeep?.();
    const review = view.review;
    if (!review) return;
    stopKeep = later(() => {
      stopKeep = null;
      if (view.review === review) void reviews.save(review.saved()).catch(() => {});
    }, keepDelay);
  }
  function forget(path: string) {
    stopKeep?.();
    stopKeep = null;
    void reviews.remove(path).catch(() => {});
  }

  function endReview() {
    const had = view.review !== null;
    view.review = null;
    if (had) options.reviewEnded();
  }

  function loadPath() {
    // The whole document: its pages, and any review kept for it.
    view.pages = [];
    view.record = null;
    view.message = '';
    view.offered = null;
    endReview();
    offerLoad.drop();
    if (view.path === '') {
      pagesLoad.drop();
      return;
    }
    const path = view.path;
    pagesLoad.settle(
      libraryAction(program, 'pages', { path }),
      (pages) => {
        view.pages = pages;
        view.record = findRecord();
        changed();
      },
      fail,
    );
    offerLoad.settle(reviews.load(path), (saved) => {
      if (saved && saved.path === view.path && view.review === null) {
        view.offered = saved;
        changed();
      }
    });
  }

  function loadPage() {
    view.references = [];
    view.picture = null;
    view.record = findRecord();
    if (view.path === '') {
      referencesLoad.drop();
      pictureWanted = null;
      return;
    }
    referencesLoad.settle(
      libraryAction(program, 'page-references', { path: view.path, page: view.page }),
      (references) => {
        view.references = references;
        changed();
      },
      fail,
    );
    if (isPdf(view.path)) {
      pictureWanted = { path: view.path, page: view.page };
      askPicture();
    } else {
      pictureWanted = null;
    }
  }

  // Follows the open document.
  function follow() {
    const pathChanged = open.state.path !== view.path;
    const pageChanged = open.state.page !== view.page;
    if (open.pending !== null && view.review !== null) view.question = 'open';
    else if (view.question === 'open') view.question = null;
    if (!pathChanged && !pageChanged) {
      changed();
      return;
    }
    view.path = open.state.path;
    view.page = open.state.page;
    if (pathChanged) loadPath();
    loadPage();
    changed();
  }

  function reload() {
    view.question = null;
    loadPath();
    loadPage();
    changed();
  }

  open.guard(() => view.review !== null);
  const stopFollowing = open.subscribe(follow);
  let stopBooks: (() => void) | null = null;
  void program
    .on('books-changed', (payload) => {
      if (disposed || !payload || payload.path !== view.path || view.path === '') return;
      if (view.review !== null) {
        view.question = 'reload';
        changed();
      } else reload();
    })
    .then((stop) => {
      if (disposed) stop();
      else stopBooks = stop;
    });

  view.path = open.state.path;
  view.page = open.state.page;
  loadPath();
  loadPage();

  function beginReview(review: Review) {
    view.offered = null;
    view.review = review;
    options.reviewStarted();
    keepSoon();
    changed();
  }

  const pane: DocumentPane = {
    view,
    setPage(page) {
      const count = view.pages.length;
      const next = Math.max(1, Math.min(Math.trunc(page) || 1, Math.max(1, count)));
      open.setPage(next);
    },
    async convert(kind) {
      view.message = '';
      changed();
      const path = view.path;
      if (path === '') return;
      await new Promise<void>((resolve) =>
        draftLoad.settle(
          libraryAction(program, 'draft', { path }),
          (entries) => {
            if (path === view.path && !disposed) {
              beginReview(createReview({ path, kind, entries, title: '', step: 1, current: 0 }));
            }
            resolve();
          },
          (text) => {
            if (path === view.path && !disposed) fail(text);
            resolve();
          },
        ),
      );
    },
    startReview() {
      const review = view.review;
      if (!review || !review.canReview()) return;
      review.step = 2;
      pane.selectEntry(0);
    },
    selectEntry(index) {
      const review = view.review;
      if (!review) return;
      review.select(index);
      const entry = review.entry;
      if (entry && entry.page >= 1 && entry.page !== view.page) open.setPage(entry.page);
      pane.reviewChanged();
    },
    continueToSave() {
      const review = view.review;
      if (!review || view.saving || !review.canContinue()) return;
      review.step = 3;
      pane.reviewChanged();
    },
    backToReview() {
      if (!view.review) return;
      view.review.step = 2;
      pane.reviewChanged();
    },
    async save() {
      const review = view.review;
      if (!review || view.saving) return;
      const path = review.path;
      view.saving = true;
      view.message = savingModule;
      changed();
      try {
        const written = await libraryAction(program, 'convert', {
          path,
          kind: review.kind,
          title: review.title,
          scheme: review.scheme,
          rows: [...review.entries],
        });
        // The module was written whatever is open now.
        forget(path);
        await options.refreshCatalogue().catch(() => {});
        if (!disposed && path === view.path && view.review === review) {
          view.message = `Module saved: ${written}`;
          endReview();
        }
      } catch (reason) {
        if (!disposed && path === view.path) fail(failureText(reason));
      } finally {
        view.saving = false;
        changed();
      }
    },
    cancel() {
      const review = view.review;
      if (!review) return;
      forget(review.path);
      endReview();
      if (open.pending !== null) open.decline();
      view.question = null;
      changed();
    },
    reviewChanged() {
      keepSoon();
      changed();
    },
    flush() {
      if (!stopKeep) return;
      stopKeep();
      stopKeep = null;
      if (view.review) void reviews.save(view.review.saved()).catch(() => {});
    },
    resume() {
      const saved = view.offered;
      if (!saved || saved.path !== view.path) return;
      beginReview(createReview(saved));
    },
    discard() {
      const saved = view.offered;
      if (!saved) return;
      view.offered = null;
      forget(saved.path);
      changed();
    },
    answer(leave) {
      const question = view.question;
      view.question = null;
      if (!leave) {
        if (question === 'open') open.decline();
        changed();
        return;
      }
      // The review stays kept and is offered again at the next opening.
      const review = view.review;
      if (review) {
        stopKeep?.();
        stopKeep = null;
        void reviews.save(review.saved()).catch(() => {});
      }
      endReview();
      if (question === 'open') open.accept();
      else reload();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    dispose() {
      disposed = true;
      const review = view.review;
      stopKeep?.();
      stopKeep = null;
      if (review) void reviews.save(review.saved()).catch(() => {});
      endReview();
      open.guard(null);
      stopFollowing();
      stopBooks?.();
      detach();
      pagesLoad.drop();
      referencesLoad.drop();
      draftLoad.drop();
      listeners.clear();
    },
  };
  return pane;
}
