import { mount, unmount } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';

import { memoryReviews } from './conversion_review';
import { createDocumentPane, libraryMissing } from './document_pane';
import DocumentPane from './DocumentPane.svelte';
import type { EditorHost } from './editor/editor';
import { fakeProgram, type FakeCommands } from './ipc';
import { createLibraryPane } from './library_pane';
import LibraryPane from './LibraryPane.svelte';
import { createMarkup } from './markup/markup';
import { createOpenDocument } from './open_document';
import { createOtherBooks } from './other_books';
import { createReading } from './reading_state';
import { createStudy } from './study/request';
import { tick } from './study/test_harness';

const settle = async () => {
  for (let i = 0; i < 10; i++) await tick();
};
const cleanups: Array<() => void> = [];
afterEach(() => {
  for (const cleanup of cleanups.splice(0)) cleanup();
  document.body.innerHTML = '';
  window.localStorage.clear();
});
const button = (text: string) =>
  Array.from(document.querySelectorAll<HTMLButtonElement>('button')).find((b) => b.textContent?.trim() === text)!;
const byLabel = <T extends HTMLElement>(label: string) => document.querySelector<T>(`[aria-label="${label}"]`)!;
const input = (element: HTMLInputElement | HTMLSelectElement, value: string, event = 'input') => {
  element.value = value;
  element.dispatchEvent(new Event(event, { bubbles: true }));
};

async function showLibrary(commands: FakeCommands) {
  const program = fakeProgram({ module_catalog: () => ({ built_in: [], modules: [], refused: [] }), ...commands });
  const reading = createReading({ program });
  await reading.restore(null, () => {});
  const markup = createMarkup({ program, reading });
  const open = createOpenDocument({ storage: window.localStorage, show: () => {} });
  const pane = createLibraryPane({ program, open, refreshCatalogue: async () => {}, clearLexicon: () => {} });
  const books = createOtherBooks({ reading, study: createStudy(program) });
  const target = document.createElement('div');
  document.body.append(target);
  const view = mount(LibraryPane, { target, props: { pane, books, reading, markup } });
  cleanups.push(() => {
    void unmount(view);
    pane.dispose();
    books.dispose();
    markup.dispose();
  });
  await settle();
  return { program, pane };
}

describe('the Library folders pane', () => {
  it('imports, and says plainly when the program has no documents library', async () => {
    await showLibrary({
      import_source: () => ({ path: '/d/x.module', title: 'Tyndale', warnings: ['Verse 2 repeated'] }),
    });
    expect(document.body.textContent).toContain(libraryMissing);
    expect(button('Choose folder…')).toBeUndefined();
    expect(button('Import').disabled).toBe(true);
    input(byLabel<HTMLInputElement>('Import source path'), '/home/u/tyndale.bbli');
    await settle();
    button('Import').click();
    await settle();
    expect(byLabel('Import results').textContent).toContain('Imported Tyndale');
    expect(byLabel('Import results').textContent).toContain('Verse 2 repeated');
  });

  it('lists the documents with the status and the languages as installed', async () => {
    const options = {
      folders: ['/home/u/Docs'],
      files: [],
      never_share: [],
      kinds: ['pdf'],
      recognition: true,
      languages: 'eng',
      priority: 'low',
      paused: false,
    };
    await showLibrary({
      library_action: ({ action }) => {
        if (action === 'languages') return ['eng'];
        if (action !== 'list') throw 'Unknown library action';
        return {
          built_in: [],
          options,
          copies: [],
          status: 'Library checked',
          documents: [
            { path: '/home/u/Docs/a.txt', status: 'Ready', pages: 1 },
            { path: '/home/u/Docs/b.epub', status: 'Ready', pages: 12 },
            { path: '/home/u/Docs/c.pdf', status: 'No text found', pages: 0 },
          ],
        } as never;
      },
    });
    expect(document.body.textContent).toContain('Library checked · 3 documents');
    expect(document.body.textContent).toContain('b.epub · 12 pages · Ready');
    expect(button('c.pdf').disabled).toBe(true);
    expect(document.body.textContent).toContain('Latin — language pack not installed');
    expect(document.body.textContent).toContain('Folders read where they are');

    // An edit shows at once, before any save.
    input(byLabel<HTMLInputElement>('Library folder path'), '/srv/books');
    await settle();
    button('Add folder').click();
    await settle();
    expect(document.body.textContent).toContain('/srv/books');
    button('Remove folder').click();
    await settle();
    expect(document.body.textContent).not.toContain('/home/u/Docs');
  });
});

describe('the Document pane', () => {
  it('reviews a long draft in groups', async () => {
    const rows = Array.from({ length: 450 }, (_, i) => ({
      page: 1,
      reference: `Psalm 119:${(i % 176) + 1}`,
      html: '<p>x</p>',
      doubtful: false,
    }));
    const program = fakeProgram({
      library_action: ({ action }) => {
        if (action === 'pages') return [{ number: 1, text: 'Blessed are the undefiled', machine_read: false }] as never;
        if (action === 'page-references') return [] as never;
        if (action === 'draft') return rows as never;
        throw 'Unknown library action';
      },
    });
    const open = createOpenDocument({ storage: window.localStorage, show: () => {} });
    open.open('/home/u/psalms.txt');
    const events: string[] = [];
    const pane = createDocumentPane({
      program,
      open,
      reviews: memoryReviews(),
      reviewStarted: () => events.push('start'),
      reviewEnded: () => events.push('end'),
      refreshCatalogue: async () => {},
    });
    const target = document.createElement('div');
    document.body.append(target);
    const host = { program } as unknown as EditorHost;
    const view = mount(DocumentPane, { target, props: { pane, host, goTo: () => {} } });
    cleanups.push(() => {
      void unmount(view);
      pane.dispose();
    });
    await settle();
    expect(document.body.textContent).toContain('Blessed are the undefiled');
    button('Convert to Bible').click();
    await settle();
    expect(button('Review entries').disabled).toBe(true);
    input(byLabel<HTMLInputElement>('Module title'), 'Psalms');
    await settle();
    button('Review entries').click();
    await settle();
    input(byLabel<HTMLSelectElement>('Conversion entry'), '150', 'change');
    await settle();
    button('Next group').click();
    await settle();
    expect(byLabel('Conversion review').textContent).toContain('Entries 201–400 of 450 ');
    expect(byLabel<HTMLSelectElement>('Conversion entry').options).toHaveLength(200);
    expect(button('Continue to save').disabled).toBe(false);
    button('Merge with previous entry').click();
    await settle();
    expect(button('Continue to save').disabled).toBe(true);
    expect(byLabel<HTMLSelectElement>('Conversion entry').selectedOptions[0].textContent).toBe(
      '200. Psalm 119:24 — check',
    );
    button('Cancel conversion').click();
    await settle();
    expect(events).toEqual(['start', 'end']);
  });
});
