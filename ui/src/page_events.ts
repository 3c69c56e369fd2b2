// Events between the parts of one page, sent through the document: a part
// that asks for a pane and the workspace that shows it, the header's
// buttons and the dialogs that answer them. Each event has its detail type
// here, so that a misspelt name or a wrong detail does not compile.
// (Events of the program are another table: Events in ipc/commands.ts.)

import type { PaneId } from './layout_rules';

// Event name -> detail.
export interface PageEvents {
  // Shows the pane: added at its default place when absent, and active.
  'study-open': PaneId;
  // The header's Download books button, for the download dialog.
  'open-book-downloads': null;
  // The document pane maximised for a review, and the review's end.
  'document-review': null;
  'document-review-close': null;
  // A study document for the print and export overlay (sent on the window).
  'orvane-output': { title: string; rows: string[][] };
}

export type PageEventName = keyof PageEvents;

export function send<E extends PageEventName>(event: E, detail: PageEvents[E], page: EventTarget = document): void {
  page.dispatchEvent(new CustomEvent(event, { detail }));
}

// Hears one event; answers the function that stops.
export function listen<E extends PageEventName>(
  event: E,
  handler: (detail: PageEvents[E]) => void,
  page: EventTarget = document,
): () => void {
  const heard = (message: Event) => handler((message as CustomEvent<PageEvents[E]>).detail);
  page.addEventListener(event, heard);
  return () => page.removeEventListener(event, heard);
}
