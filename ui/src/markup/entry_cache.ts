// The lexicon entries of Strong's numbers as the program answers them: one
// call per number, shared by every caller while it is under way, kept until
// the cache is emptied (the catalogue changed, or built-in books were shown
// or hidden). A failed answer is forgotten, so the next caller asks again.

import type { Program } from '../ipc';

export interface EntryCache {
  entry(number: string): Promise<string>;
  clear(): void;
}

export function createEntryCache(program: Program): EntryCache {
  const entries = new Map<string, Promise<string>>();
  return {
    entry(number) {
      const known = entries.get(number);
      if (known) return known;
      const asked = program.invoke('strong_entry', { number });
      entries.set(number, asked);
      asked.catch(() => {
        if (entries.get(number) === asked) entries.delete(number);
      });
      return asked;
    },
    clear: () => entries.clear(),
  };
}
