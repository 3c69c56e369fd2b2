import { Editor } from '@tiptap/core';
import { EditorState } from '@tiptap/pm/state';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeProgram, type Passage, type Verse } from '../ipc';
import {
  createNoteEditor,
  countWords,
  pictureLimit,
  pictureRefusal,
  type EditorContent,
  type NoteEditor,
} from './editor';
import { clean } from './clean';
import { noteExtensions, noteHtml, sizesKey } from './extensions';

const verse = (n: number, text: string): Verse => ({
  reference: { book: 'JHN', chapter: 3, verse: n, part: '' },
  end_verse: n,
  markup: text,
  paragraph: false,
  notes: [],
  headings: [],
});

const chapter = [verse(1, 'There was a man.'), verse(2, 'The same came.'), verse(3, 'Jesus answered.')];

// jsdom measures nothing; the editor scrolls the selection into view.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();
Element.prototype.scrollIntoView ??= () => {};

describe('the note editor', () => {
  let editor: NoteEditor;
  let element: HTMLElement;
  let last: EditorContent | null;
  let program: ReturnType<typeof fakeProgram>;
  let location: { book: string; chapter: number; verse: number | null };
  let gone: Passage | null;
  let pending: Array<Promise<unknown>>;

  const make = (html: string) => {
    editor = createNoteEditor({
      element,
      html,
      identity: 'a',
      onchange: (content) => (last = content),
      host: {
        program,
        location: () => location,
        bible: () => ({ key: 'kjv', shortName: 'KJV' }),
        loaded: () => ({ book: 'JHN', chapter: 3, verses: chapter }),
        goTo: (passage) => (gone = passage),
        closing: () => false,
        track: (operation) => {
          pending.push(operation);
          return operation;
        },
        entry: async (number) => `<root>entry ${number}</root>`,
        plainText: (markup) => markup.replace(/<[^>]*>/g, ''),
      },
    });
  };

  beforeEach(() => {
    element = document.createElement('div');
    document.body.append(element);
    last = null;
    gone = null;
    pending = [];
    location = { book: 'JHN', chapter: 3, verse: null };
    program = fakeProgram({
      parse_reference: ({ text }) => {
        if (text === 'John 3:16' || text === 'John 3')
          return { book: 'JHN', chapter: 3, verse: text === 'John 3' ? null : 16, end_verse: null };
        if (text === 'Gen 1:2') return { book: 'GEN', chapter: 1, verse: 2, end_verse: null };
        throw 'Could not read the passage';
      },
      read_chapter: ({ book }) => [
        { ...verse(2, 'And the earth.'), reference: { book, chapter: 1, verse: 2, part: '' } },
      ],
      open_note_link: () => null,
    });
  });
  afterEach(() => {
    editor?.destroy();
    element.remove();
    vi.useRealTimers();
  });

  it('counts words in any white space', () => {
    expect(countWords('  one two\u00a0three\nfour ')).toBe(4);
    expect(countWords('')).toBe(0);
  });

  it('shows another note with an empty undo history', () => {
    make('<p>first note</p>');
    editor.tiptap.commands.insertContent(' typed');
    expect(editor.tiptap.can().undo()).toBe(true);
    editor.show('b', '<p>second note</p>');
    expect(editor.tiptap.can().undo()).toBe(false);
    expect(editor.tiptap.getText()).toBe('second note');
    expect(editor.view.words).toBe(2);
    expect(last?.html()).toContain('typed');
  });

  it('finds the next occurrence and replaces all, last first, in one step', () => {
    make('<p>a cat, a cat</p><p><strong>c</strong>at</p>');
    editor.findNext('cat');
    expect(editor.tiptap.state.selection.from).toBe(3);
    editor.findNext('cat');
    expect(editor.tiptap.state.selection.from).toBe(10);
    editor.findNext('cat');
    expect(editor.tiptap.state.selection.from).toBe(3);
    editor.findNext('dog');
    expect(editor.view.message).toBe('No matches.');
    editor.replaceAll('a cat', 'one dog');
    expect(editor.view.message).toBe('Replaced 2 matches.');
    expect(editor.tiptap.getText()).toBe('one dog, one dog\n\ncat');
    editor.tiptap.commands.undo();
    expect(editor.tiptap.getText()).toBe('a cat, a cat\n\ncat');
  });

  it('links confirmed passages at a pause and asks each candidate once', async () => {
    vi.useFakeTimers();
    make('<p>see John 3:16 today at 10:30</p>');
    editor.tiptap.commands.insertContent('!');
    await vi.advanceTimersByTimeAsync(900);
    await vi.waitFor(() => expect(last?.html()).toContain('href="orvane:John%203%3A16"'));
    const asked = program.argsOf('parse_reference').map((args) => args.text);
    expect(asked).toEqual(['John 3:16', 'at 10:30']);
    editor.tiptap.commands.insertContent('?');
    await vi.advanceTimersByTimeAsync(900);
    expect(program.argsOf('parse_reference')).toHaveLength(2);
  });

  it('links passages where they stand in every block, and a later pause only in what changed', async () => {
    vi.useFakeTimers();
    make('<p>one John 3:16</p><ul><li><p>two <strong>John 3:16</strong> at 10:30</p></li></ul><p>Gen 1:2 end</p>');
    const linked = () => {
      const texts: string[] = [];
      editor.tiptap.state.doc.descendants((node) => {
        if (node.isText && node.marks.some((mark) => mark.type.name === 'link')) texts.push(node.text!);
      });
      return texts;
    };
    editor.tiptap.commands.insertContentAt(1, 'x');
    await vi.advanceTimersByTimeAsync(900);
    await vi.waitFor(() => expect(linked()).toEqual(['John 3:16', 'John 3:16', 'Gen 1:2']));
    editor.tiptap.commands.insertContentAt(editor.tiptap.state.doc.content.size - 1, ' and Gen 1:2');
    await vi.advanceTimersByTimeAsync(900);
    await vi.waitFor(() => expect(linked()).toEqual(['John 3:16', 'John 3:16', 'Gen 1:2', 'Gen 1:2']));
    expect(program.argsOf('parse_reference').map((args) => args.text)).toEqual(['John 3:16', 'at 10:30', 'Gen 1:2']);
  });

  it('counts the words of the whole text after every kind of change', () => {
    vi.useFakeTimers();
    make(
      '<p>one two<br>three</p><ul><li><p>four</p><ul><li><p>five six</p></li></ul></li></ul>' +
        '<table><tbody><tr><td><p>seven</p></td><td><p>eight</p></td></tr></tbody></table><hr><img src="data:image/png;base64,iVBORw0KGgo=" alt="p"><p>nine</p>',
    );
    const tiptap = editor.tiptap;
    const whole = () => countWords(tiptap.state.doc.textBetween(0, tiptap.state.doc.content.size, ' ', ' '));
    const changes: Array<[string, () => unknown]> = [
      ['nothing yet', () => {}],
      ['a letter inside a word', () => tiptap.commands.insertContentAt(2, 'x')],
      ['a space inside a word', () => tiptap.commands.insertContentAt(3, ' ')],
      ['a block split', () => tiptap.chain().setTextSelection(5).splitBlock().run()],
      ['blocks joined', () => tiptap.commands.undo()],
      ['a deletion across blocks', () => tiptap.commands.deleteRange({ from: 4, to: 20 })],
      ['all text replaced', () => tiptap.commands.setContent('<p>a b</p><p>c</p>')],
    ];
    for (const [name, change] of changes) {
      change();
      vi.advanceTimersByTime(0);
      expect(editor.view.words, name).toBe(whole());
    }
    expect(editor.view.words).toBe(3);
  });

  it('inserts the whole chapter labelled verse 1 when no verse is chosen, and another chapter read', async () => {
    make('');
    await editor.insertPassage('');
    expect(editor.tiptap.getText()).toContain('1 There was a man. 2 The same came. 3 Jesus answered. — JHN 3:1 (KJV)');
    await editor.insertPassage('Gen 1:2');
    expect(editor.tiptap.getText()).toContain('2 And the earth. — GEN 1:2 (KJV)');
    expect(program.argsOf('read_chapter')).toEqual([{ key: 'kjv', book: 'GEN', chapter: 1 }]);
    expect(pending).toHaveLength(2);
    await editor.insertPassage('nowhere');
    expect(editor.view.message).toBe('Could not read the passage');
  });

  it('inserts Strong’s numbers and web links only in their forms', () => {
    make('<p>word</p>');
    editor.tiptap.commands.focus('end');
    editor.insertStrong('h7225');
    editor.insertStrong('H7225');
    editor.tiptap.commands.selectAll();
    editor.insertLink('ftp://x');
    expect(last?.html()).toBe('<p dir="auto">word<a href="strong:H7225">H7225</a></p>');
    editor.insertLink('HTTPS://example.org');
    expect(last?.html()).toContain('href="https://example.org"');
  });

  it('takes a picture of exactly 4 MiB and refuses one byte more', async () => {
    make('');
    await editor.insertPicture(new File([new Uint8Array(pictureLimit + 1)], 'big.png', { type: 'image/png' }));
    expect(editor.view.message).toBe(pictureRefusal);
    await editor.insertPicture(new File(['GIF89a'], 'a.gif', { type: 'image/gif' }));
    expect(editor.view.message).toBe(pictureRefusal);
    editor.view.message = '';
    await editor.insertPicture(new File([new Uint8Array(pictureLimit)], 'fits.png', { type: 'image/png' }));
    expect(editor.view.message).toBe('');
    const html = last!.html();
    expect(html.startsWith('<img dir="auto" src="data:image/png;base64,')).toBe(true);
    expect(html).toContain('alt="fits.png"');
  });

  it('keeps the document tree through its own HTML', () => {
    const html =
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked="checked"><span></span></label><div><p>done</p></div></li></ul>' +
      '<table><tbody><tr><th colspan="1" rowspan="1" colwidth="120"><p>h</p></th><td colspan="1" rowspan="1" colwidth="80"><p>c</p></td></tr></tbody></table>' +
      '<p dir="rtl" style="text-align: center; line-height: 2; margin-left: 48px"><mark data-color="#ffe08a" style="background-color: #ffe08a; color: inherit">hi</mark> <a href="strong:H1">H1</a> <a href="orvane:John%203%3A16">John 3:16</a> <span style="color: #ff0000; font-size: 24px">red</span> <span dir="rtl">rtl</span></p>' +
      '<img src="data:image/png;base64,iVBORw0KGgo=" alt="pic" width="240">';
    make(html);
    editor.tiptap.commands.setTextSelection(1);
    editor.tiptap.commands.insertContent('x');
    editor.tiptap.commands.undo();
    const tree = editor.tiptap.getJSON();
    const again = last!.html();
    editor.show('b', again);
    expect(JSON.stringify(editor.tiptap.getJSON())).toEqual(JSON.stringify(tree));
  });

  it('hands on the cleaning of the whole text, block by block, after every kind of change', () => {
    make(
      '<h2>Title &amp; more</h2><p>one <strong>bold <em>both</em></strong> <a href="HTTPS://x.org">x</a></p>' +
        '<ul data-type="taskList"><li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>task</p></div></li></ul>' +
        '<pre><code>\nindented &lt;code&gt;</code></pre><blockquote><p style="margin-left: 24px">quote\u00a0here</p></blockquote>' +
        '<table><tbody><tr><td colwidth="80"><p>cell</p></td></tr></tbody></table><img src="data:image/png;base64,iVBORw0KGgo=" alt="p"><hr>',
    );
    const whole = () => clean(noteHtml(editor.tiptap, editor.tiptap.state.doc));
    const changes: Array<() => unknown> = [
      () => editor.tiptap.commands.insertContentAt(2, 'A '),
      () => editor.tiptap.commands.insertContentAt(editor.tiptap.state.doc.content.size - 1, '<p>last</p>'),
      () => editor.tiptap.commands.selectAll() && editor.tiptap.commands.toggleBold(),
      () => editor.tiptap.commands.undo(),
      () => editor.tiptap.commands.setContent('<p>short</p><p>two</p>', { emitUpdate: true }),
      () => editor.tiptap.commands.insertContentAt(1, 'x'),
    ];
    for (const change of changes) {
      change();
      expect(last!.html()).toBe(whole());
    }
  });

  it('replaces only the blocks the source view changed, and gives the same document as the whole text', () => {
    const blocks = ['<h2>Title</h2>', '<p>one</p>', '<p>two <em>x</em></p>', '<ul><li><p>item</p></li></ul>'];
    const cases: Array<{ source: string[]; kept: number[] }> = [
      { source: blocks, kept: [0, 1, 2, 3] },
      { source: [blocks[0], '<p>changed</p>', blocks[2], blocks[3]], kept: [0, 2, 3] },
      { source: [...blocks, '<p>added</p>'], kept: [0, 1, 2, 3] },
      { source: blocks.slice(1), kept: [1, 2, 3] },
      { source: ['<p>one</p>', '<p>one</p>'], kept: [] },
      { source: ['<p>all new</p>'], kept: [] },
    ];
    for (const { source, kept } of cases) {
      make(blocks.join(''));
      const before = editor.tiptap.state.doc;
      editor.toggleSource();
      editor.editSource(source.join(''));
      editor.toggleSource();
      const after = editor.tiptap.state.doc;
      const whole = new Editor({ extensions: noteExtensions(), enableCoreExtensions: { textDirection: false } });
      whole.commands.setContent(clean(source.join('')));
      expect(after.toJSON()).toEqual(whole.state.doc.toJSON());
      whole.destroy();
      const same: number[] = [];
      before.forEach((block, _offset, index) => {
        let found = false;
        after.forEach((other) => (found ||= other === block));
        if (found) same.push(index);
      });
      expect(same, source.join('')).toEqual(kept);
      editor.destroy();
    }
  });

  it('shows stored font sizes in rem after every kind of change as a fresh start would', () => {
    make(
      '<p>plain <span style="font-size: 24px">big text</span> after</p><p>second <span style="font-size: 12pt">pt</span></p>',
    );
    const tiptap = editor.tiptap;
    const shown = (state: EditorState) =>
      sizesKey
        .getState(state)!
        .find()
        .map((d) => [d.from, d.to, (d as unknown as { type: { attrs: { style: string } } }).type.attrs.style]);
    const fresh = () =>
      shown(EditorState.create({ schema: tiptap.schema, doc: tiptap.state.doc, plugins: tiptap.state.plugins }));
    const changes: Array<[string, () => unknown]> = [
      ['typing plain text', () => tiptap.chain().setTextSelection(3).insertContent('x').run()],
      ['typing inside sized text', () => tiptap.chain().setTextSelection(12).insertContent('y').run()],
      ['typing at the end of sized text', () => tiptap.view.dispatch(tiptap.state.tr.insertText('z', 17))],
      [
        'plain text put into sized text',
        () => tiptap.view.dispatch(tiptap.state.tr.insert(13, tiptap.schema.text('P'))),
      ],
      ['a size set on plain text', () => tiptap.chain().setTextSelection({ from: 1, to: 4 }).setFontSize('18px').run()],
      ['a size removed', () => tiptap.chain().setTextSelection({ from: 1, to: 30 }).unsetFontSize().run()],
      ['a deletion across paragraphs', () => tiptap.chain().deleteRange({ from: 20, to: 36 }).run()],
      ['undo', () => tiptap.commands.undo()],
      ['undo again', () => tiptap.commands.undo()],
    ];
    expect(shown(tiptap.state).length).toBe(2);
    for (const [name, change] of changes) {
      change();
      expect(shown(tiptap.state), name).toEqual(fresh());
    }
  });

  it('opens links through the program and passages in the reading pane', async () => {
    make('<p><a href="HTTP://example.org">web</a> <a href="orvane:John%203%3A16">John</a></p>');
    const links = element.querySelectorAll('a');
    links[0].dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    links[1].dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    await vi.waitFor(() => expect(gone).toEqual({ book: 'JHN', chapter: 3, verse: 16, end_verse: null }));
    expect(program.argsOf('open_note_link')).toEqual([{ url: 'http://example.org' }]);
  });
});
