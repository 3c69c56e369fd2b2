// The reading side of one window, put together for the frame: the stored
// markup renderer, the reading operations, the study request function and
// the open requests, the Go-to input, the search hand-over, the workspace
// dialog, the commands the frame hands on, and the contents of the Bible,
// navigator and study panes.

import './reading.css';

import { mount, unmount } from 'svelte';

import './assistant.css';
import AssistantPane from './AssistantPane.svelte';
import { createAssistantPane } from './assistant_pane';
import BiblePane from './BiblePane.svelte';
import { indexedReviews } from './conversion_review';
import { createDocumentPane } from './document_pane';
import DocumentPane from './DocumentPane.svelte';
import { createLibraryPane } from './library_pane';
import LibraryPane from './LibraryPane.svelte';
import { createOpenDocument, type OpenDocument } from './open_document';
import { createOtherBooks } from './other_books';
import type { EditorHost } from './editor/editor';
import NotesPane from './notes/NotesPane.svelte';
import { createNotesPane } from './notes/pane';
import type { NotesStore } from './notes/store';
import * as pageEvents from './page_events';
import { sendOutput } from './page_events';
import type { Frame, NavigatorFactory } from './frame';
import { createGoTo, type GoTo } from './goto_input';
import type { Program, VerseRef } from './ipc';
import type { CommandId } from './keys';
import { namedLayouts, type NamedLayout } from './layout_rules';
import { createMarkup, type Markup } from './markup/markup';
import { createNavigator } from './navigator_model';
import NavigatorPane from './NavigatorPane.svelte';
import { createReader, type Reader } from './reader';
import { readingCommands, type ReadingCommandId } from './reading_commands';
import { searchContent } from './search/pane';
import type { Shortcuts } from './shortcuts';
import { createSearchHandOver, type SearchHandOver } from './search_handover';
import { createOpenRequests, type OpenRequests } from './study/open_requests';
import { studyContents } from './study/panes';
import { createStudy, type Study } from './study/request';
import type { PaneContent } from './workspace';
import type { PaneId } from './layout_rules';
import { createWorkspaceDialog, type WorkspaceDialog } from './workspace_dialog';

export interface ReadingWindow {
  readonly frame: Frame;
  readonly markup: Markup;
  readonly reader: Reader;
  readonly goTo: GoTo;
  readonly search: SearchHandOver;
  readonly dialog: WorkspaceDialog;
  // A panel of the workspace dialog with a state of its own, for Preferences
  // to show inside itself; `onChanged` hears its changes.
  embeddedPanel(onChanged: () => void): WorkspaceDialog;
  readonly commands: Record<ReadingCommandId, () => void>;
  readonly notes: NotesStore;
  readonly study: Study;
  readonly requests: OpenRequests;
  // The document the Document pane shows, shared by the window's panes.
  readonly openDocument: OpenDocument;
  navigator: NavigatorFactory;
  bible(body: HTMLElement): () => void;
  notesPane(body: HTMLElement): () => void;
  // The contents of the Bible, notes, search, study, library and document
  // panes.
  readonly contents: Partial<Record<PaneId, PaneContent>>;
  // Hears changes of the Go-to input and the workspace dialog.
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

function localStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const sendStudyOpen = (pane: PaneId) => pageEvents.send('study-open', pane);

function clickControl(label: string) {
  document.querySelector<HTMLElement>(`[aria-label="${label}"]`)?.click();
}

export function createReadingWindow(frame: Frame, program: Program, notes: NotesStore): ReadingWindow {
  const { reading, settings } = frame;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  const markup = createMarkup({ program, reading });
  const reader = createReader({ reading, program, undo: frame.undo });
  const search = createSearchHandOver();
  const study = createStudy(program);
  const requests = createOpenRequests();
  const openDocument = createOpenDocument({
    storage: localStorage(),
    events: window,
    show: (pane) => pageEvents.send('study-open', pane),
  });
  const goTo = createGoTo({
    program,
    books: () => reading.location.available ?? [],
    go(passage) {
      reading.state.mapping = '';
      reading.goTo({ book: passage.book, chapter: passage.chapter, verse: passage.verse });
    },
    search: (text) => search.handOver(text),
    changed,
  });

  // Every change of settings made in the dialog goes through the settings'
  // own rules and is saved at once.
  const store = (change: Parameters<typeof settings.update>[0]) => {
    const refusal = settings.update(change);
    if (refusal !== null) frame.setStatus(refusal);
    else void settings.saveNow();
    changed();
  };
  // The workspace dialog's hooks; `onChanged` hears its state change.
  const dialogHooks = (onChanged: () => void) => ({
    detached: !frame.main,
    shortcuts: () => settings.working.shortcuts,
    setShortcuts: (shortcuts: Shortcuts) => store((copy) => void (copy.shortcuts = shortcuts)),
    named: () => namedLayouts(settings.working.named),
    preset: () => (typeof settings.working.preset === 'string' ? settings.working.preset : 'Classic'),
    setNamed: (named: NamedLayout[], preset?: string) =>
      store((copy) => {
        copy.named = named as never;
        if (preset !== undefined) copy.preset = preset;
      }),
    currentLayout: () => frame.workspace?.serialize() ?? null,
    run: (command: CommandId) => void frame.run(command),
    useNamed: (index: number) => void frame.applyNamed(index),
    changed: onChanged,
  });
  let dialogOpen = false;
  const dialog = createWorkspaceDialog(
    dialogHooks(() => {
      // While the dialog is open no other key of the page acts.
      const open = dialog.state.panel !== null;
      if (open !== dialogOpen) {
        frame.view.dialogs += open ? 1 : -1;
        dialogOpen = open;
      }
      changed();
    }),
  );

  const commands = readingCommands({
    reading,
    reader,
    openDialog: (panel) => dialog.open(panel),
    focusGoTo() {
      const input = document.querySelector<HTMLInputElement>('input[aria-label="Go to passage"]');
      input?.focus();
      input?.select();
    },
    openBible: () => clickControl('Open Bible'),
    modules: () => clickControl('Installed modules'),
  });

  const navigator: NavigatorFactory = (body, context) => {
    const model = createNavigator({ reading: context.reading, reader, onOrder: context.onOrder });
    const view = mount(NavigatorPane, { target: body, props: { model, reading: context.reading } });
    return () => {
      void unmount(view);
      model.dispose();
    };
  };

  // What the note editor reads of the window.
  const editorHost: EditorHost = {
    program,
    location: () => reading.location,
    bible() {
      const shown = reading.module(reading.state.key);
      return shown ? { key: shown.key, shortName: shown.metadata.short_name } : null;
    },
    loaded: () => ({ book: reading.location.book, chapter: reading.location.chapter, verses: reading.state.verses }),
    goTo: (passage) => reading.goTo({ book: passage.book, chapter: passage.chapter, verse: passage.verse }),
    closing: () => notes.closing,
    track: (operation) => notes.track(operation),
    entry: (number) => markup.entry(number),
    plainText: (text) => markup.plainText(text),
  };

  const refreshCatalogue = () => reading.refreshCatalogue(true);
  const libraryContent: PaneContent = (body) => {
    const pane = createLibraryPane({
      program,
      open: openDocument,
      refreshCatalogue,
      clearLexicon() {
        markup.clearEntries();
        reading.state.strong = '';
        reading.state.dictionary = '';
        reading.changed();
      },
    });
    const books = createOtherBooks({ reading, study });
    const view = mount(LibraryPane, { target: body, props: { pane, books, reading, markup } });
    return () => {
      void unmount(view);
      books.dispose();
      pane.dispose();
    };
  };
  const documentContent: PaneContent = (body) => {
    const pane = createDocumentPane({
      program,
      open: openDocument,
      reviews: indexedReviews(),
      reviewStarted: () => pageEvents.send('document-review', null),
      reviewEnded: () => pageEvents.send('document-review-close', null),
      refreshCatalogue,
    });
    const view = mount(DocumentPane, {
      target: body,
      props: {
        pane,
        host: editorHost,
        goTo: (reference: VerseRef) =>
          reading.goTo({ book: reference.book, chapter: reference.chapter, verse: reference.verse }),
      },
    });
    // A reload or a closed window keeps the review's last second too.
    const leaving = () => pane.flush();
    window.addEventListener('pagehide', leaving);
    return () => {
      window.removeEventListener('pagehide', leaving);
      void unmount(view);
      pane.dispose();
    };
  };

  const readingWindow: ReadingWindow = {
    frame,
    markup,
    reader,
    goTo,
    search,
    dialog,
    embeddedPanel: (onChanged) => createWorkspaceDialog(dialogHooks(onChanged)),
    commands,
    notes,
    study,
    requests,
    openDocument,
    navigator,
    bible(body) {
      const view = mount(BiblePane, { target: body, props: { parts: readingWindow } });
      return () => void unmount(view);
    },
    notesPane(body) {
      const pane = createNotesPane({
        store: notes,
        reading,
        output: (document) => sendOutput(document),
      });
      const view = mount(NotesPane, { target: body, props: { pane, store: notes, host: editorHost } });
      return () => void unmount(view);
    },
    contents: {},
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    dispose() {
      reader.dispose();
      markup.dispose();
      openDocument.dispose();
    },
  };
  // The assistant pane: its sources open in the Bible and Notes panes.
  const assistant = (body: HTMLElement) => {
    const pane = createAssistantPane(program, {
      openVerse(key, reference) {
        reader.openAt(key, reference.book, reference.chapter);
        reading.goTo({ verse: reference.verse });
        sendStudyOpen('bible');
      },
      openNote(id) {
        notes.requestOpen(id);
        sendStudyOpen('notes');
      },
      openDocument: (path, page) => openDocument.open(path, page),
      openLink: (url) => program.invoke('open_note_link', { url }).then(() => undefined),
    });
    const view = mount(AssistantPane, { target: body, props: { pane } });
    void pane.start();
    return () => {
      void unmount(view);
      pane.dispose();
    };
  };
  Object.assign(readingWindow.contents, {
    assistant,
    bible: (body: HTMLElement) => readingWindow.bible(body),
    notes: (body: HTMLElement) => readingWindow.notesPane(body),
    search: searchContent({ program, reading, reader, markup, requests, search, documents: openDocument }),
    library: libraryContent,
    document: documentContent,
    ...studyContents(
      { reading, reader, markup, study, requests, undo: frame.undo, program },
      { openDocument: (path, page) => openDocument.open(path, page) },
    ),
  });
  return readingWindow;
}
