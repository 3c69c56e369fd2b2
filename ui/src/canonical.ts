// The canonical text of a JSON value: the keys of every object, at every
// depth, sorted by locale comparison, written as compact JSON. Two shared
// reading sessions are the same when their canonical texts are equal.

function sorted(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sorted);
  if (typeof value === 'object' && value !== null) {
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(value).sort((a, b) => a.localeCompare(b))) {
      out[key] = sorted((value as Record<string, unknown>)[key]);
    }
    return out;
  }
  return value;
}

export function canonicalText(value: unknown): string {
  return JSON.stringify(sorted(value)) ?? 'null';
}

// A deep copy of a JSON value.
export function deepCopy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}
