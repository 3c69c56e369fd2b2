import { TextSelection } from '@tiptap/pm/state';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeProgram } from '../ipc';
import { createNoteEditor, type NoteEditor } from './editor';
import { spellingKey, spellingPauseMs } from './spell_check';

// jsdom measures nothing; the editor scrolls the selection into view.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();
Element.prototype.scrollIntoView ??= () => {};

const dictionary = new Set(['God', 'so', 'loved', 'the', 'world', 'and', 'one', 'first', 'second', 'x']);

describe('the note editor’s own spelling check', () => {
  let editor: NoteEditor;
  let element: HTMLElement;
  let changes: number;
  let program: ReturnType<typeof fakeProgram>;
  let hold: Promise<void> | null;
  let learnt: string[];

  const make = (html: string) => {
    editor = createNoteEditor({
      element,
      html,
      identity: 'a',
      onchange: () => changes++,
      host: {
        program,
        location: () => ({ book: 'JHN', chapter: 3, verse: null }),
        bible: () => null,
        loaded: () => ({ book: 'JHN', chapter: 3, verses: [] }),
        goTo: () => {},
        closing: () => false,
        track: (operation) => operation,
        entry: async () => '',
        plainText: (markup) => markup,
      },
    });
  };

  // The marked words, from the editor's marks and as drawn.
  const marked = () => {
    const state = editor.tiptap.state;
    return spellingKey
      .getState(state)!
      .find()
      .sort((a, b) => a.from - b.from)
      .map((mark) => state.doc.textBetween(mark.from, mark.to));
  };
  const drawn = () => [...element.querySelectorAll('.misspelt')].map((span) => span.textContent);
  const asked = () => program.argsOf('check_spelling').map((args) => args.words);
  const pause = () => vi.advanceTimersByTimeAsync(spellingPauseMs);
  const caretAt = (pos: number) =>
    editor.tiptap.view.dispatch(
      editor.tiptap.state.tr.setSelection(TextSelection.create(editor.tiptap.state.doc, pos)),
    );
  const type = (text: string) => editor.tiptap.view.dispatch(editor.tiptap.state.tr.insertText(text));

  beforeEach(() => {
    vi.useFakeTimers();
    element = document.createElement('div');
    document.body.append(element);
    changes = 0;
    hold = null;
    learnt = [];
    program = fakeProgram({
      check_spelling: async ({ words }) => {
        if (hold) await hold;
        // Words made up by the tests begin with "k".
        return words.map((word) => dictionary.has(word) || learnt.includes(word) || word.startsWith('k'));
      },
      spelling_suggestions: ({ word }) => (word === 'lovved' ? ['loved', 'lobbed'] : []),
      learn_spelling: ({ word }) => {
        learnt.push(word);
        return null;
      },
      ignore_spelling: () => null,
    });
  });
  afterEach(() => {
    editor?.destroy();
    element.remove();
    vi.useRealTimers();
  });

  it('checks a note when opened and marks only its misspelt words, changing nothing else', async () => {
    make('<p>God so lovved the wurld</p><ul><li><p>one <strong>tw</strong>oo H430</p></li></ul>');
    await pause();
    expect(marked()).toEqual(['lovved', 'wurld', 'twoo']);
    expect(drawn()).toEqual(['lovved', 'wurld', 'tw', 'oo']);
    expect(element.querySelector('.misspelt')?.getAttribute('aria-invalid')).toBe('spelling');
    expect(asked()).toEqual([['God', 'so', 'lovved', 'the', 'wurld', 'one', 'twoo']]);
    expect(changes).toBe(0);
    expect(editor.tiptap.can().undo()).toBe(false);
    expect(editor.tiptap.getHTML()).not.toContain('misspelt');
    expect(element.querySelector('.note-surface')?.getAttribute('spellcheck')).toBe('false');
  });

  it('asks nothing while typing, and at a pause only the new words of the blocks that changed', async () => {
    make('<p>God so lovved</p><p>the world</p>');
    await pause();
    const before = asked().length;
    caretAt(editor.tiptap.state.doc.content.size - 1);
    for (const letter of ' and wurld') {
      type(letter);
      await vi.advanceTimersByTimeAsync(spellingPauseMs - 1);
    }
    expect(asked()).toHaveLength(before);
    // The caret is still at the end of the word being typed.
    await vi.advanceTimersByTimeAsync(1);
    expect(asked().slice(before)).toEqual([['and', 'wurld']]);
    expect(marked()).toEqual(['lovved']);
    // Leaving the word marks it.
    caretAt(1);
    await pause();
    expect(marked()).toEqual(['lovved', 'wurld']);
    expect(asked()).toHaveLength(before + 1);
  });

  it('takes a changed word’s mark away at once and checks it again at the next pause', async () => {
    make('<p>God so lovvd the</p>');
    await pause();
    expect(marked()).toEqual(['lovvd']);
    // "lovv|d": the mark goes with the change.
    caretAt(12);
    type('e');
    expect(marked()).toEqual([]);
    caretAt(1);
    await pause();
    expect(marked()).toEqual(['lovved']);
    // A space typed right after a word leaves its mark.
    caretAt(14);
    type(' ');
    expect(marked()).toEqual(['lovved']);
  });

  it('places answers that come after a change where the words now are, or not at all', async () => {
    make('<p>first wurld</p><p>second lovved</p>');
    let release!: () => void;
    hold = new Promise((resolve) => (release = resolve));
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toHaveLength(1);
    // Text before both blocks moves them; the first block itself changes.
    editor.tiptap.view.dispatch(editor.tiptap.state.tr.insertText('and ', 1));
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(marked()).toEqual(['lovved']);
    hold = null;
    caretAt(1);
    await pause();
    expect(marked()).toEqual(['wurld', 'lovved']);
  });

  it('sends at most 5,000 words a call, each unknown word once', async () => {
    const letters = (n: number): string =>
      String.fromCharCode(97 + (n % 26)) + (n >= 26 ? letters(Math.floor(n / 26)) : '');
    const words = Array.from({ length: 6000 }, (_, i) => `k${letters(i)}`);
    make(`<p>${words.join(' ')} ${words.slice(0, 10).join(' ')} wurld</p><p>${words.slice(0, 100).join(' ')}</p>`);
    await vi.advanceTimersByTimeAsync(10);
    const calls = asked();
    expect(calls.every((call) => call.length <= 5000)).toBe(true);
    expect(calls.flat().sort()).toEqual([...words, 'wurld'].sort());
    expect(marked()).toEqual(['wurld']);
  });

  it('marks nothing when the program cannot check, and asks again at the next change', async () => {
    program = fakeProgram({ check_spelling: () => Promise.reject('Spelling is not available.') });
    make('<p>lovved</p>');
    await pause();
    expect(marked()).toEqual([]);
    type('x ');
    await pause();
    expect(asked()).toHaveLength(2);
  });

  describe('the menu of a misspelt word', () => {
    const openAt = async (word: string) => {
      const span = [...element.querySelectorAll('.misspelt')].find((s) => s.textContent === word)!;
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 6 });
      span.dispatchEvent(event);
      await vi.advanceTimersByTimeAsync(0);
      return event;
    };

    it('offers the suggestions and replaces the word in one undoable change, keeping its marks', async () => {
      make('<p>God so <strong><a href="https://x.example">lovved</a></strong> the</p>');
      await pause();
      const event = await openAt('lovved');
      expect(event.defaultPrevented).toBe(true);
      expect(editor.view.menu).toMatchObject({ word: 'lovved', x: 5, y: 6, suggestions: ['loved', 'lobbed'] });
      editor.chooseSpelling('loved');
      expect(editor.view.menu).toBeNull();
      expect(editor.tiptap.getHTML()).toMatch(/<a [^>]*href="https:\/\/x.example"[^>]*><strong>loved<\/strong><\/a>/);
      expect(marked()).toEqual([]);
      expect(changes).toBe(1);
      editor.tiptap.commands.undo();
      expect(editor.tiptap.getText()).toBe('God so lovved the');
    });

    it('leaves the web view’s menu alone away from a mark', async () => {
      make('<p>God so lovved</p>');
      await pause();
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      element.querySelector('p')!.dispatchEvent(event);
      await vi.advanceTimersByTimeAsync(0);
      expect(event.defaultPrevented).toBe(false);
      expect(editor.view.menu).toBeNull();
    });

    it('opens from the menu key with the caret in the word', async () => {
      make('<p>God so wurld</p>');
      await pause();
      caretAt(10);
      const key = new KeyboardEvent('keydown', { key: 'ContextMenu', bubbles: true, cancelable: true });
      editor.tiptap.view.dom.dispatchEvent(key);
      await vi.advanceTimersByTimeAsync(0);
      expect(key.defaultPrevented).toBe(true);
      expect(editor.view.menu).toMatchObject({ word: 'wurld', suggestions: [] });
      editor.closeSpellingMenu();
      expect(editor.view.menu).toBeNull();
    });

    it.each([
      ['learn', 'learn_spelling'],
      ['ignore', 'ignore_spelling'],
    ] as const)('takes the word’s marks from the whole note after %s', async (choice, command) => {
      make('<p>wurld lovved</p><p>the wurld</p>');
      await pause();
      await openAt('wurld');
      await (choice === 'learn' ? editor.learnSpelling() : editor.ignoreSpelling());
      expect(program.argsOf(command)).toEqual([{ word: 'wurld' }]);
      expect(marked()).toEqual(['lovved']);
      // Typed again later, it is known without asking.
      caretAt(editor.tiptap.state.doc.content.size - 1);
      type(' wurld ');
      const before = asked().length;
      await pause();
      expect(asked()).toHaveLength(before);
      expect(marked()).toEqual(['lovved']);
    });
  });

  it('checks the whole of another note shown', async () => {
    make('<p>same wurld</p>');
    await pause();
    expect(marked()).toEqual(['same', 'wurld']);
    editor.show('b', '<p>same wurld</p><p>lovved</p>');
    await pause();
    expect(marked()).toEqual(['same', 'wurld', 'lovved']);
  });
});
