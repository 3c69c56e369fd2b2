// Text handed to the Search pane from elsewhere (the Go-to input hands over
// what is not a reference). The pane, when it is created or when the serial
// changes and differs from what it handled, takes the text, runs the search
// and marks the serial handled.

import * as pageEvents from './page_events';

export interface SearchHandOver {
  text: string;
  serial: number;
  handled: number;
  handOver(text: string): void;
  // Hears every hand-over; answers the function that stops listening.
  subscribe(listener: () => void): () => void;
}

export function createSearchHandOver(page: Document = document): SearchHandOver {
  const listeners = new Set<() => void>();
  const handOver: SearchHandOver = {
    text: '',
    serial: 0,
    handled: 0,
    handOver(text) {
      handOver.text = text;
      handOver.serial += 1;
      for (const listener of [...listeners]) listener();
      pageEvents.send('study-open', 'search', page);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
  return handOver;
}
