// The Go-to input of the toolbar: book-name suggestions while typing, the
// proposal of the typed text (a passage to go to, else a search), and what
// Enter does. Every input takes a new evaluation number, so an answer that a
// later input overtook is dropped.

import { canonicalBooks } from './books';
import type { ModuleBook, Passage, Program } from './ipc';

const suggestionLimit = 6;

// The typed text as suggestions compare it: trimmed, lower-cased, inner
// runs of blanks made one.
function typedKey(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/gu, ' ');
}

// Book names (of the built-in table, then of the module shown) that begin
// with the typed text, each once, at most six.
export function bookSuggestions(text: string, moduleBooks: readonly ModuleBook[]): string[] {
  const typed = typedKey(text);
  if (typed === '') return [];
  const names = [...canonicalBooks.map((book) => book.name), ...moduleBooks.map((book) => book.name || book.code)];
  const out: string[] = [];
  for (const name of names) {
    if (out.length === suggestionLimit) break;
    if (name.toLowerCase().startsWith(typed) && !out.includes(name)) out.push(name);
  }
  return out;
}

// "Go to John 3:16–18": the book named as the module names it, else by code.
export function passageProposal(passage: Passage, moduleBooks: readonly ModuleBook[]): string {
  const name = moduleBooks.find((book) => book.code === passage.book)?.name || passage.book;
  let text = `Go to ${name} ${passage.chapter}`;
  if (passage.verse !== null) text += `:${passage.verse}`;
  if (passage.end_verse !== null) text += `–${passage.end_verse}`;
  return text;
}

function searchProposal(text: string): string {
  return `Search for “${text.trim()}”`;
}

export interface GoToView {
  suggestions: string[];
  proposal: string;
}

export interface GoToOptions {
  program: Program;
  // The books of the module shown.
  books(): readonly ModuleBook[];
  // Goes to a passage (the mapping message cleared, the location set).
  go(passage: Passage): void;
  // Hands text that is not a passage to the Search pane.
  search(text: string): void;
  changed(): void;
}

export interface GoTo {
  readonly view: GoToView;
  input(text: string): Promise<void>;
  // Answers whether the text was a passage (then the input is left).
  enter(text: string): Promise<boolean>;
  // Drops a pending evaluation and clears suggestions and proposal.
  clear(): void;
}

export function createGoTo(options: GoToOptions): GoTo {
  const view: GoToView = { suggestions: [], proposal: '' };
  let serial = 0;

  function clear() {
    serial += 1;
    view.suggestions = [];
    view.proposal = '';
    options.changed();
  }

  return {
    view,
    clear,
    async input(text) {
      const mine = ++serial;
      view.suggestions = bookSuggestions(text, options.books());
      if (text.trim() === '') {
        view.proposal = '';
        options.changed();
        return;
      }
      options.changed();
      let proposal: string;
      try {
        proposal = passageProposal(await options.program.invoke('parse_reference', { text }), options.books());
      } catch {
        proposal = searchProposal(text);
      }
      if (mine !== serial) return;
      view.proposal = proposal;
      options.changed();
    },
    async enter(text) {
      clear();
      const mine = serial;
      let passage: Passage;
      try {
        passage = await options.program.invoke('parse_reference', { text });
      } catch {
        // What is not a passage is a search; the parse error is not shown.
        if (mine === serial && text.trim() !== '') options.search(text.trim());
        return false;
      }
      if (mine !== serial) return false;
      options.go(passage);
      return true;
    },
  };
}
