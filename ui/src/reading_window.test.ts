import { mount, unmount } from 'svelte';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import { createFrame } from './frame';
import { fakeProgram, type FakeCommands, type Installed, type Verse } from './ipc';
import { createNotesStore } from './notes/store';
import ReadingControls from './ReadingControls.svelte';
import { createReadingWindow, type ReadingWindow } from './reading_window';
import { fallbackSettings } from './settings_store';
import WorkspaceDialog from './WorkspaceDialog.svelte';

beforeAll(() => {
  (globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
  Element.prototype.scrollIntoView ??= () => {};
});

const cleanups: Array<() => void> = [];
afterEach(() => {
  for (const cleanup of cleanups.splice(0)) cleanup();
  document.body.innerHTML = '';
});

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
const settle = async () => {
  for (let i = 0; i < 6; i++) await tick();
};

function bible(id: string, short: string, books: Array<[string, string, number]>): Installed {
  return {
    key: `/m/bibles/${id}.bible`,
    metadata: {
      id,
      kind: 'bible',
      title: `${short} Bible`,
      short_name: short,
      language: 'en',
      direction: 'ltr',
      versification: 'kjv',
    },
    books: books.map(([code, name, chapters]) => ({ code, name, chapters })),
  };
}

const kjv = bible('crosswire-kjv', 'KJV', [
  ['GEN', 'Genesis', 50],
  ['1SA', '1 Samuel', 31],
  ['2SA', '2 Samuel', 24],
  ['PSA', 'Psalms', 150],
  ['JHN', 'John', 21],
]);
const other = bible('other', 'OTH', [
  ['GEN', 'Genesis', 50],
  ['1SA', '1 Samuel', 31],
  ['PSA', 'Psalms', 150],
  ['JHN', 'John', 21],
]);

function chapterOf(book: string, chapter: number): Verse[] {
  const count = book === 'PSA' && chapter >= 118 ? 176 : 3;
  return Array.from({ length: count }, (_, i) => ({
    reference: { book, chapter, verse: i + 1, part: '' },
    end_verse: i + 1,
    markup: i === 0 ? '<w strong="G2316">God</w> so <red>loved</red> the world' : `verse <b>${i + 1}</b>`,
    paragraph: i === 0,
    notes: i === 1 ? [{ marker: '', kind: 'footnote', markup: 'a <i>note</i>' }] : [],
    headings: i === 0 ? ['<h>Heading</h>'] : [],
  }));
}

async function openMain(extra: FakeCommands = {}) {
  const settings = { ...fallbackSettings(), layout: null, reader: null };
  const handlers: FakeCommands = {
    load_settings: () => JSON.parse(JSON.stringify(settings)),
    save_settings: () => null,
    screen_width: () => 1920,
    notes_action: () => [],
    notes_close_pending: () => false,
    module_catalog: () => ({
      built_in: [],
      modules: [kjv, other],
      refused: [{ path: '/m/bad.bible', message: 'Not a module' }],
    }),
    publish_session: () => null,
    session_state: () => null,
    returned_panes: () => [],
    startup_elapsed: () => 321,
    read_chapter: ({ book, chapter }) => chapterOf(book, chapter),
    map_reference: ({ reference }) => ({ references: [{ ...reference, verse: reference.verse + 1 }], message: null }),
    parse_reference: ({ text }) => {
      if (text.trim() === 'jn 3 16') return { book: 'JHN', chapter: 3, verse: 16, end_verse: null };
      throw 'Use a book and chapter, for example John 3:16.';
    },
    strong_entry: ({ number }) => `<b>${number}</b> God`,
    ...extra,
  };
  const program = fakeProgram(handlers);
  const root = document.createElement('div');
  const header = document.createElement('div');
  const element = document.createElement('div');
  document.body.append(root, header, element);
  const commands: Record<string, () => void> = {};
  let reading!: ReadingWindow;
  const frame = createFrame({
    program,
    search: '',
    root,
    autoResize: false,
    systemDark: () => false,
    navigator: (body, context) => reading.navigator(body, context),
    contents: { bible: (body) => reading.bible(body) },
    commands,
  });
  reading = createReadingWindow(frame, program, createNotesStore({ program }));
  Object.assign(commands, reading.commands);
  const controls = mount(ReadingControls, { target: header, props: { parts: reading } });
  const dialog = mount(WorkspaceDialog, { target: header, props: { parts: reading } });
  cleanups.push(() => {
    void unmount(controls);
    void unmount(dialog);
    frame.dispose();
    reading.dispose();
  });
  await frame.start(element);
  await settle();
  return { frame, reading, program, root, element };
}

const pane = (id: string) => document.querySelector<HTMLElement>(`section[data-pane="${id}"]`)!;
const verses = () => Array.from(pane('bible').querySelectorAll<HTMLElement>('.verse'));
const button = (text: string, within: ParentNode = document) =>
  Array.from(within.querySelectorAll<HTMLButtonElement>('button')).find((b) => b.textContent?.trim() === text)!;

describe('the Bible pane in the workspace', () => {
  it('shows the KJV at the first start with its tabs and the chapter drawn from its markup', async () => {
    const { frame, root } = await openMain();
    expect(frame.reading.state.key).toBe(kjv.key);
    const tabs = Array.from(pane('bible').querySelectorAll('.bible-tab [role=tab]')).map((t) => t.textContent);
    expect(tabs).toEqual(['KJV', 'OTH']);
    expect(pane('bible').querySelector('[role=tablist]')!.getAttribute('aria-label')).toBe('Installed Bibles');
    expect(pane('bible').querySelector('.compact-bible-tabs')!.getAttribute('aria-label')).toBe('Other open Bibles');
    expect(verses()).toHaveLength(3);
    const first = verses()[0];
    expect(first.classList.contains('paragraph')).toBe(true);
    expect(first.querySelector('.verse-number')!.textContent).toBe('1\u00a0');
    expect(first.querySelector('.markup-red')!.textContent).toBe('loved');
    expect(pane('bible').querySelector('h3 .markup-h')!.textContent).toBe('Heading');
    expect(pane('bible').querySelector('[aria-label="Bible chapter"]')!.getAttribute('dir')).toBe('ltr');
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(root.dataset.firstChapterMs).toBe('321');
  });

  it('selects a verse on click, pins a word on click and shows footnotes', async () => {
    const { frame } = await openMain();
    verses()[2].click();
    await settle();
    expect(frame.reading.location.verse).toBe(3);
    expect(verses()[2].classList.contains('selected')).toBe(true);
    expect(frame.reading.state.history.places.at(-1)?.verse).toBe(3);
    verses()[0].querySelector<HTMLElement>('[data-strong]')!.click();
    await settle();
    expect(frame.reading.state.strong).toBe('G2316');
    expect(frame.reading.location.verse).toBe(3);
    pane('bible').querySelector<HTMLButtonElement>('[aria-label="Footnote 1"]')!.click();
    await settle();
    expect(pane('bible').querySelector('.note-card')!.textContent).toContain('a note');
  });

  it('shows the Strong’s card for a word of the chapter with its hint', async () => {
    await openMain();
    const word = verses()[0].querySelector<HTMLElement>('[data-strong]')!;
    word.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    await settle();
    const card = pane('bible').querySelector('.strong-card')!;
    expect(card.textContent).toContain('G2316');
    expect(card.textContent).toContain('Click the word to pin it in Dictionary.');
    word.dispatchEvent(new PointerEvent('pointerout', { bubbles: true }));
    await settle();
    expect(pane('bible').querySelector('.strong-card')).toBeNull();
  });

  it('switches the Bible with its mapping and closes a tab with undo', async () => {
    const { frame } = await openMain();
    verses()[0].click();
    await settle();
    button('OTH', pane('bible')).click();
    await settle();
    expect(frame.reading.state.key).toBe(other.key);
    expect(frame.reading.location.verse).toBe(2);
    pane('bible').querySelector<HTMLButtonElement>('[aria-label="Close OTH Bible"]')!.click();
    await settle();
    expect(frame.reading.state.tabs).toEqual([kjv.key]);
    expect(frame.undo.shown?.label).toBe('OTH tab closed');
  });

  it('draws a long chapter in steps, each new chapter from its first rows', async () => {
    const { frame } = await openMain();
    // Animation frames come when the test says.
    const waiting: FrameRequestCallback[] = [];
    const real = window.requestAnimationFrame;
    window.requestAnimationFrame = (run) => waiting.push(run);
    cleanups.push(() => void (window.requestAnimationFrame = real));
    const frames = async (n: number) => {
      for (let i = 0; i < n; i++) {
        for (const run of waiting.splice(0)) run(performance.now());
        await settle();
      }
    };
    frame.reading.goTo({ book: 'PSA', chapter: 119 });
    await settle();
    expect(verses()).toHaveLength(40);
    expect(verses()[0].dataset.verse).toBe('1');
    await frames(1);
    expect(verses()).toHaveLength(100);
    await frames(3);
    expect(verses()).toHaveLength(176);
    // Selecting a verse reads the chapter again and keeps every row.
    verses()[150].click();
    await settle();
    expect(verses()).toHaveLength(176);
    frame.reading.goTo({ book: 'PSA', chapter: 118, verse: null });
    await settle();
    expect(verses()).toHaveLength(40);
    await frames(4);
    expect(verses()).toHaveLength(176);
  });

  it('copies the selected verse in the copy format', async () => {
    await openMain();
    verses()[1].click();
    await settle();
    const data = new Map<string, string>();
    const event = new Event('copy', { bubbles: true, cancelable: true }) as ClipboardEvent;
    Object.defineProperty(event, 'clipboardData', {
      value: { setData: (type: string, text: string) => data.set(type, text) },
    });
    document.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(data.get('text/plain')).toBe('2 verse 2\nGenesis 1:2 — KJV Bible');
  });
});

describe('the reading controls', () => {
  const input = () => document.querySelector<HTMLInputElement>('input[aria-label="Go to passage"]')!;
  function type(text: string) {
    input().value = text;
    input().dispatchEvent(new Event('input', { bubbles: true }));
  }

  it('proposes and goes to a typed passage, and offers a search for a word', async () => {
    const { frame } = await openMain();
    expect(document.querySelector('.goto-key')!.textContent).toBe('Control K');
    type('jn 3 16');
    await settle();
    expect(button('Go to John 3:16')).toBeDefined();
    input().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect([frame.reading.location.book, frame.reading.location.chapter, frame.reading.location.verse]).toEqual([
      'JHN',
      3,
      16,
    ]);
    type('grace');
    await settle();
    expect(button('Search for “grace”')).toBeDefined();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    expect(document.querySelector('.goto-list')).toBeNull();
  });

  it('lists modules and refusals in the modules panel, opened by its command', async () => {
    const { frame } = await openMain();
    await frame.run('modules');
    await settle();
    const panel = document.querySelector('.modules-status')!;
    expect(panel.querySelectorAll('.module-line')).toHaveLength(2);
    expect(panel.querySelector('.refusal')!.textContent).toBe('Could not open /m/bad.bible: Not a module');
  });
});

describe('the navigator', () => {
  it('filters the books and opens a chapter', async () => {
    const { frame } = await openMain();
    const nav = pane('navigator');
    const filter = nav.querySelector<HTMLInputElement>('[aria-label="Filter books"]')!;
    filter.value = 'sam';
    filter.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    expect(Array.from(nav.querySelectorAll('.book span')).map((b) => b.textContent)).toEqual(['1 Samuel', '2 Samuel']);
    nav.querySelector<HTMLElement>('.book[data-book="2SA"]')!.click();
    await settle();
    expect(frame.reading.location.book).toBe('2SA');
    button('5', nav.querySelector('[aria-label="Chapters"]')!).click();
    await settle();
    expect(frame.reading.location.chapter).toBe(5);
    filter.value = 'zz';
    filter.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    expect(nav.querySelector('.book-list .hint')!.textContent).toBe('No book matches “zz”.');
  });
});

describe('the workspace dialog', () => {
  it('runs a palette command and rebinds a key', async () => {
    const { frame } = await openMain();
    await frame.run('palette');
    await settle();
    const find = document.querySelector<HTMLInputElement>('[aria-label="Find an action"]')!;
    expect(document.activeElement).toBe(find);
    expect(frame.view.dialogs).toBe(1);
    find.value = 'show bib';
    find.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    const names = Array.from(document.querySelectorAll('[aria-label="Commands"] li span')).map((s) => s.textContent);
    expect(names).toEqual(['Show or hide Bible', 'Show or hide Parallel Bibles', 'Show or hide Comparison Bible']);
    find.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    find.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(frame.view.dialogs).toBe(0);
    expect(frame.workspace!.present('parallel')).toBe(true);

    await frame.run('shortcuts');
    await settle();
    const row = Array.from(document.querySelectorAll('.shortcut-list li')).find((li) =>
      li.textContent?.startsWith('Next Bible'),
    )!;
    row.querySelector('button')!.click();
    await settle();
    expect(row.querySelector('button')!.textContent).toBe('Press new keys…');
    row.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }));
    await settle();
    expect(document.querySelector('[role=alert]')!.textContent).toBe('Already used by Go to passage.');
    row.dispatchEvent(new KeyboardEvent('keydown', { key: 'F4', bubbles: true }));
    await settle();
    expect(frame.settings.working.shortcuts).toEqual({ 'next-bible': 'F4' });
    row.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    expect(document.querySelector('.workspace-dialog')).toBeNull();
  });
});
