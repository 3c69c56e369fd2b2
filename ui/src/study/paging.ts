// Long lists shown a page at a time.

export interface Paged<T> {
  // From 1.
  page: number;
  pages: number;
  total: number;
  items: T[];
}

export function paged<T>(all: readonly T[], page: number, size: number): Paged<T> {
  const pages = Math.max(1, Math.ceil(all.length / size));
  const shown = Math.min(Math.max(1, page), pages);
  return { page: shown, pages, total: all.length, items: all.slice((shown - 1) * size, shown * size) };
}
