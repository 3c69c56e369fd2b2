// The search history of a window: the last 20 distinct search texts, newest
// first, kept in the browser storage. Reading is defensive (what is not a
// text is dropped; an unreadable value is an empty history) and a failure to
// write is ignored: the history never fails a search.

export const historyKey = 'search-history';
export const historyLimit = 20;

export function readHistory(storage: Pick<Storage, 'getItem'> | null): string[] {
  try {
    const value: unknown = JSON.parse(storage?.getItem(historyKey) ?? '[]');
    if (!Array.isArray(value)) return [];
    return value.filter((item): item is string => typeof item === 'string').slice(0, historyLimit);
  } catch {
    return [];
  }
}

// The text first, an older equal entry removed, 20 kept.
export function withEntry(history: readonly string[], text: string): string[] {
  return [text, ...history.filter((item) => item !== text)].slice(0, historyLimit);
}

export function writeHistory(storage: Pick<Storage, 'setItem'> | null, history: readonly string[]): void {
  try {
    storage?.setItem(historyKey, JSON.stringify(history));
  } catch {
    // A full or refused storage only loses the suggestions.
  }
}
