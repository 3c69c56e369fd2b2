// Events between the parts of one page, sent through the document: a part
// that asks for a pane and the workspace that shows it, the header's
// buttons and the dialogs that answer them; and, sent to a pane's own body
// by the workspace, the parking of a closed pane and its return. Each event
// has its detail type here, so that a misspelt name or a wrong detail does
// not compile. The document to print or save goes to the window instead
// (sendOutput). (Events of the program are another table: Events in
// ipc/commands.ts.)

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
  // A study document for the print and export overlay (sent on the window:
  // sendOutput).
  'orvane-output': StudyDocument;
  // To a pane's body: the pane was closed and its body kept for an undo
  // (its parts stop following the reading state), and it came back.
  'pane-parked': null;
  'pane-shown': null;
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

// A study document: a title and rows of one to six cell texts (a cell's
// lines are its paragraphs).
export interface StudyDocument {
  title: string;
  rows: string[][];
}

export const outputEvent = 'orvane-output';

// Opens the print and export overlay with a document.
export function sendOutput(document: StudyDocument, target: EventTarget = window): void {
  send(outputEvent, document, target);
}
