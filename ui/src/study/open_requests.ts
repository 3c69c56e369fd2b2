// The window's two open requests: another part of the interface asks the
// Dictionary or Topics pane to open an entry of a module, or the Commentary
// pane to choose a module, by setting the request and raising its serial.
// A pane acts on a serial above 0 when it is created and on every raise.

export interface DictionaryOpen {
  key: string;
  title: string;
  serial: number;
}

export interface CommentaryOpen {
  key: string;
  serial: number;
}

export interface OpenRequests {
  readonly dictionary: Readonly<DictionaryOpen>;
  readonly commentary: Readonly<CommentaryOpen>;
  openDictionary(key: string, title: string): void;
  openCommentary(key: string): void;
  subscribe(listener: () => void): () => void;
}

export function createOpenRequests(): OpenRequests {
  const listeners = new Set<() => void>();
  let dictionary: DictionaryOpen = { key: '', title: '', serial: 0 };
  let commentary: CommentaryOpen = { key: '', serial: 0 };
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  return {
    get dictionary() {
      return dictionary;
    },
    get commentary() {
      return commentary;
    },
    openDictionary(key, title) {
      dictionary = { key, title, serial: dictionary.serial + 1 };
      changed();
    },
    openCommentary(key) {
      commentary = { key, serial: commentary.serial + 1 };
      changed();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}
