import { describe, expect, it } from 'vitest';

import { createOpenDocument, documentKey, readPlace } from './open_document';

function setUp(stored?: string) {
  const storage = window.localStorage;
  storage.clear();
  if (stored !== undefined) storage.setItem(documentKey, stored);
  const events = new EventTarget();
  const shown: string[] = [];
  const open = createOpenDocument({ storage, events, show: (pane) => shown.push(pane) });
  const fromOtherWindow = (value: string | null, key = documentKey) =>
    events.dispatchEvent(new StorageEvent('storage', { key, newValue: value }));
  const stored_ = () => storage.getItem(documentKey);
  return { open, shown, fromOtherWindow, stored: stored_ };
}

describe('the stored record', () => {
  const cases: Array<[string, string | null, { path: string; page: number } | null]> = [
    ['a record', '{"path":"/d/a.pdf","page":3}', { path: '/d/a.pdf', page: 3 }],
    ['a page that is no page number', '{"path":"/d/a.pdf","page":0.5}', { path: '/d/a.pdf', page: 1 }],
    ['no path', '{"page":3}', null],
    ['not JSON', '{path', null],
    ['an array', '["/d/a.pdf",3]', null],
    ['nothing', null, null],
  ];
  for (const [name, text, place] of cases) it(name, () => expect(readPlace(text)).toEqual(place));

  it('is read at start; an unreadable one is ignored', () => {
    expect(setUp('{"path":"/d/a.pdf","page":3}').open.state).toEqual({ path: '/d/a.pdf', page: 3 });
    expect(setUp('nonsense').open.state).toEqual({ path: '', page: 1 });
  });
});

describe('the open document', () => {
  it('opening writes the record and shows the Document pane', () => {
    const t = setUp();
    t.open.open('/d/a.pdf', 4);
    expect(t.open.state).toEqual({ path: '/d/a.pdf', page: 4 });
    expect(JSON.parse(t.stored()!)).toEqual({ path: '/d/a.pdf', page: 4 });
    expect(t.shown).toEqual(['document']);
  });

  it('writes page changes and follows other windows only while a pane exists', () => {
    const t = setUp();
    t.open.open('/d/a.pdf');
    t.open.setPage(2);
    expect(JSON.parse(t.stored()!).page).toBe(1);
    t.fromOtherWindow('{"path":"/d/b.pdf","page":5}');
    expect(t.open.state.path).toBe('/d/a.pdf');

    const detach = t.open.attach();
    t.open.setPage(3);
    expect(JSON.parse(t.stored()!).page).toBe(3);
    t.fromOtherWindow('{"path":"/d/b.pdf","page":5}');
    expect(t.open.state).toEqual({ path: '/d/b.pdf', page: 5 });
    t.fromOtherWindow('{"path":"/d/c.pdf","page":1}', 'search-history');
    t.fromOtherWindow('broken');
    expect(t.open.state.path).toBe('/d/b.pdf');
    detach();
  });

  it('a guard holds another document back until the pane answers', () => {
    const t = setUp();
    t.open.attach();
    t.open.open('/d/a.pdf');
    let held = true;
    t.open.guard(() => held);
    t.open.setPage(2);
    expect(t.open.state.page).toBe(2);
    t.open.open('/d/b.pdf');
    expect(t.open.state.path).toBe('/d/a.pdf');
    expect(t.open.pending).toEqual({ path: '/d/b.pdf', page: 1 });
    t.open.decline();
    expect([t.open.state.path, t.open.pending]).toEqual(['/d/a.pdf', null]);

    t.fromOtherWindow('{"path":"/d/c.pdf","page":2}');
    expect(t.open.pending).toEqual({ path: '/d/c.pdf', page: 2 });
    t.open.accept();
    expect(t.open.state).toEqual({ path: '/d/c.pdf', page: 2 });

    // A document that is gone is cleared whatever holds.
    t.open.clear();
    expect(t.open.state.path).toBe('');
    expect(JSON.parse(t.stored()!).path).toBe('');
    held = false;
  });
});
