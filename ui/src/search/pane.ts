// The Search pane's content: its model over the window's parts and its view
// mounted into the pane's body; closing the pane drops the running search.

import './search.css';

import { mount, tick, unmount } from 'svelte';

import type { Program } from '../ipc';
import type { Markup } from '../markup/markup';
import type { OpenDocument } from '../open_document';
import * as pageEvents from '../page_events';
import type { Reader } from '../reader';
import type { Reading } from '../reading_state';
import type { SearchHandOver } from '../search_handover';
import type { OpenRequests } from '../study/open_requests';
import type { PaneContent } from '../workspace';
import { createSearch } from './search';
import SearchPane from './SearchPane.svelte';

export interface SearchParts {
  program: Program;
  reading: Reading;
  reader: Reader;
  markup: Markup;
  requests: OpenRequests;
  search: SearchHandOver;
  // The window's open document: a library hit opens there, in the Document
  // pane.
  documents: OpenDocument;
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function searchContent(parts: SearchParts): PaneContent {
  return (body) => {
    const model = createSearch({
      program: parts.program,
      reading: parts.reading,
      reader: parts.reader,
      requests: parts.requests,
      handOver: parts.search,
      storage: storage(),
      output: (document) => pageEvents.sendOutput(document),
      show: (pane) => pageEvents.send('study-open', pane),
      library: true,
      openDocument: (path, page) => parts.documents.open(path, page),
      focus: () =>
        void tick().then(() => body.querySelector<HTMLInputElement>('input[aria-label="Search query"]')?.focus()),
    });
    const view = mount(SearchPane, { target: body, props: { model, markup: parts.markup, reading: parts.reading } });
    return () => {
      void unmount(view);
      model.dispose();
    };
  };
}
