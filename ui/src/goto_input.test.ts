import { describe, expect, it, vi } from 'vitest';

import { fakeProgram, type ModuleBook, type Passage } from './ipc';
import { bookSuggestions, createGoTo, passageProposal } from './goto_input';
import { createSearchHandOver } from './search_handover';

const books: ModuleBook[] = [
  { code: 'JHN', name: 'John', chapters: 21 },
  { code: 'TOB', name: 'Tobit', chapters: 14 },
  { code: 'JUB', name: '', chapters: 50 },
];

describe('suggestions', () => {
  it.each([
    ['jo', ['Joshua', 'Job', 'Joel', 'Jonah', 'John']],
    ['  1   SAM', ['1 Samuel']],
    ['to', ['Tobit']],
    ['jub', ['JUB']],
    ['j', ['Joshua', 'Judges', 'Job', 'Jeremiah', 'Joel', 'Jonah']],
    ['   ', []],
  ])('%j suggests %j', (typed, names) => expect(bookSuggestions(typed, books)).toEqual(names));
});

describe('proposals', () => {
  it.each([
    [{ book: 'JHN', chapter: 3, verse: 16, end_verse: null }, 'Go to John 3:16'],
    [{ book: 'JHN', chapter: 3, verse: 16, end_verse: 18 }, 'Go to John 3:16–18'],
    [{ book: 'JHN', chapter: 3, verse: null, end_verse: null }, 'Go to John 3'],
    [{ book: 'ROM', chapter: 8, verse: 1, end_verse: null }, 'Go to ROM 8:1'],
  ])('%j', (passage, text) => expect(passageProposal(passage as Passage, books)).toBe(text));
});

function setup() {
  const program = fakeProgram({
    parse_reference: ({ text }) => {
      if (/^jn 3 16$/.test(text.trim())) return { book: 'JHN', chapter: 3, verse: 16, end_verse: null };
      throw 'Use a book and chapter, for example John 3:16.';
    },
  });
  const go = vi.fn();
  const handOver = createSearchHandOver();
  const goTo = createGoTo({
    program,
    books: () => books,
    go,
    search: (text) => handOver.handOver(text),
    changed: () => {},
  });
  return { program, go, handOver, goTo };
}

describe('the Go-to input', () => {
  it('proposes a passage, else a search, and clears on a blank input', async () => {
    const { goTo } = setup();
    await goTo.input('jn 3 16');
    expect(goTo.view.proposal).toBe('Go to John 3:16');
    await goTo.input('grace');
    expect(goTo.view.proposal).toBe('Search for “grace”');
    await goTo.input('  ');
    expect(goTo.view).toEqual({ suggestions: [], proposal: '' });
  });

  it('drops an answer that a later input overtook', async () => {
    const { goTo } = setup();
    const first = goTo.input('jn 3 16');
    const second = goTo.input('grace');
    await Promise.all([first, second]);
    expect(goTo.view.proposal).toBe('Search for “grace”');
  });

  it('goes to a passage on Enter, else hands the text to the Search pane', async () => {
    const { goTo, go, handOver } = setup();
    const opened = vi.fn();
    document.addEventListener('study-open', opened);
    expect(await goTo.enter('jn 3 16')).toBe(true);
    expect(go).toHaveBeenCalledWith({ book: 'JHN', chapter: 3, verse: 16, end_verse: null });
    expect(await goTo.enter('  grace ')).toBe(false);
    expect([handOver.text, handOver.serial]).toEqual(['grace', 1]);
    expect((opened.mock.calls[0][0] as CustomEvent).detail).toBe('search');
    expect(await goTo.enter('   ')).toBe(false);
    expect(handOver.serial).toBe(1);
    document.removeEventListener('study-open', opened);
  });

  it('keeps a pending evaluation from showing after Enter', async () => {
    const { goTo } = setup();
    const typing = goTo.input('grace');
    const entering = goTo.enter('jn 3 16');
    await Promise.all([typing, entering]);
    expect(goTo.view.proposal).toBe('');
  });
});
