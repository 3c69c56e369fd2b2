// The note editor: a Tiptap editor over the note document model, with the
// identity it shows (a new identity loads its text and forgets the undo
// history), the word count, the formatting actions, the source view, the
// insertions (links, passages, Strong's numbers, pictures), find and
// replace, automatic passage links, the spelling check with its menu, and
// the handling of link clicks and Strong's tooltips. Its view (NoteEditor.svelte) shows the state and calls
// these operations.

import { createDocument, Editor, Extension } from '@tiptap/core';
import { DOMSerializer, Fragment, type Node as PmNode } from '@tiptap/pm/model';
import { EditorState, NodeSelection, TextSelection, type Transaction } from '@tiptap/pm/state';

import { failureText, type Json, type Passage, type Program, type Verse } from '../ipc';
import { candidates, passageHref } from './autolink';
import { clean, cleanBody, lowerPrefix } from './clean';
import { noteExtensions, noteSerializer } from './extensions';
import { nextOccurrence, occurrences } from './find';
import { createSpellChecker, spellingKey, type Misspelt } from './spell_check';

export const autoLinkMs = 900;
export const pictureLimit = 4 * 1024 * 1024;
export const noteLimit = 16 * 1024 * 1024;
export const pictureRefusal = 'Choose a PNG, JPEG or WebP picture under four megabytes.';
export const pictureTooLarge =
  'This picture would make the note too large. Put it in a separate note or use a smaller picture.';
const pictureTypes = ['image/png', 'image/jpeg', 'image/webp'];
const webLink = /^(?:https?:\/\/|mailto:)/i;

// What the editor hands on after a change. Serialising and cleaning a long
// note takes a while, so they wait until the text is saved.
export interface EditorContent {
  html(): string;
  document(): Json;
}

// The location and the current Bible, as the editor needs them.
export interface EditorHost {
  program: Program;
  location(): { book: string; chapter: number; verse: number | null };
  // The current Bible: its key and short name; null when none.
  bible(): { key: string; shortName: string } | null;
  // The verses the reading pane has loaded, and of which chapter.
  loaded(): { book: string; chapter: number; verses: readonly Verse[] };
  goTo(passage: Passage): void;
  // The window is answering a close request.
  closing(): boolean;
  // Keeps an operation that will change the note among the pending ones.
  track<T>(operation: Promise<T>): Promise<T>;
  // A Strong's article (stored markup) and the plain text of stored markup.
  entry(number: string): Promise<string>;
  plainText(markup: string): string;
}

export const formattingActions = [
  'Bold', 'Italic', 'Underline', 'Strikethrough', 'Superscript', 'Subscript', 'Paragraph',
  'Heading 1', 'Heading 2', 'Heading 3', 'Heading 4', 'Heading 5', 'Heading 6',
  'Quote', 'Bulleted list', 'Numbered list', 'Check list',
  'Align left', 'Align center', 'Align right', 'Align justify',
  'Line spacing 1', 'Line spacing 1.5', 'Line spacing 2', 'Line spacing 3', 'Indent', 'Outdent',
  'Insert table', 'Add row', 'Remove row', 'Add column', 'Remove column', 'Merge cells', 'Split cell', 'Remove table',
  'Horizontal line', 'Clear formatting', 'Undo', 'Redo',
] as const; // prettier-ignore
export type FormattingAction = (typeof formattingActions)[number];

export const fontSizes = [12, 14, 16, 18, 24, 32, 48];

// The menu of a misspelt word: where it opened and what it offers.
export interface SpellingMenu extends Misspelt {
  x: number;
  y: number;
  suggestions: string[];
}

export interface EditorView {
  words: number;
  message: string;
  source: boolean;
  sourceText: string;
  fullScreen: boolean;
  menu: SpellingMenu | null;
}

// Words of a text: runs of non-blank characters.
export function countWords(text: string): number {
  let words = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    const blank =
      code === 32 ||
      (code >= 9 && code <= 13) ||
      code === 0xa0 ||
      code === 0x1680 ||
      (code >= 0x2000 && code <= 0x200a) ||
      code === 0x2028 ||
      code === 0x2029 ||
      code === 0x202f ||
      code === 0x205f ||
      code === 0x3000 ||
      code === 0x85;
    if (blank) inWord = false;
    else if (!inWord) {
      inWord = true;
      words++;
    }
  }
  return words;
}

export function wordCountText(words: number): string {
  return `${words} words · Spell check enabled · Alt+F10 opens formatting; Tab reaches every action.`;
}

export interface NoteEditor {
  readonly view: EditorView;
  readonly tiptap: Editor;
  subscribe(listener: () => void): () => void;
  // Shows another note: its text, a fresh undo history, the start.
  show(identity: unknown, html: string): void;
  apply(action: FormattingAction): void;
  setFont(font: string): void;
  setFontSize(size: number): void;
  setTextColor(colour: string): void;
  toggleHighlight(colour: string): void;
  rightToLeft(): void;
  automaticDirection(): void;
  toggleSource(): void;
  editSource(text: string): void;
  setFullScreen(on: boolean): void;
  insertLink(address: string): void;
  insertPassage(text: string): Promise<void>;
  insertStrong(number: string): void;
  insertPicture(file: File): Promise<void>;
  setPictureWidth(width: number): void;
  findNext(text: string): void;
  replaceAll(find: string, replace: string): void;
  // The spelling menu's choices; each closes the menu and goes back to the
  // note.
  chooseSpelling(suggestion: string): void;
  ignoreSpelling(): Promise<void>;
  learnSpelling(): Promise<void>;
  closeSpellingMenu(): void;
  destroy(): void;
}

export interface NoteEditorOptions {
  element: HTMLElement;
  html: string;
  identity: unknown;
  onchange(content: EditorContent): void;
  host: EditorHost;
}

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error?.message ?? 'The picture could not be read');
    reader.readAsDataURL(file);
  });
}

export function createNoteEditor(options: NoteEditorOptions): NoteEditor {
  const { host } = options;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  const view: EditorView = { words: 0, message: '', source: false, sourceText: '', fullScreen: false, menu: null };
  let identity = options.identity;
  let destroyed = false;
  let linkTimer: ReturnType<typeof setTimeout> | null = null;
  let countTimer: ReturnType<typeof setTimeout> | null = null;
  // Each candidate's answer, kept for the editor's life: a refused one is
  // not asked again at every pause.
  const answers = new Map<string, boolean>();

  const setMessage = (text: string) => {
    view.message = text;
    changed();
  };

  // The words of each top-level block, kept while the block is (a change
  // makes new blocks and keeps the rest). The text of the note puts a space
  // before each block after the first, so its count is the sum of its
  // blocks' counts.
  const blockWords = new WeakMap<PmNode, number>();
  const recount = () => {
    if (countTimer !== null) clearTimeout(countTimer);
    countTimer = null;
    let words = 0;
    editor.state.doc.forEach((block) => {
      let count = blockWords.get(block);
      if (count === undefined) {
        count = countWords(block.textBetween(0, block.content.size, ' ', ' '));
        blockWords.set(block, count);
      }
      words += count;
    });
    view.words = words;
    changed();
  };
  // A long note is counted once typing pauses a moment, not at every key.
  const scheduleCount = () => {
    if (countTimer !== null) clearTimeout(countTimer);
    countTimer = setTimeout(recount, editor.state.doc.content.size > 20_000 ? 250 : 0);
  };

  const stopLinkTimer = () => {
    if (linkTimer !== null) clearTimeout(linkTimer);
    linkTimer = null;
  };

  const content = (): EditorContent => {
    const state = editor.state;
    let html: string | null = null;
    let document: Json | null = null;
    return {
      html: () => (html ??= editor.isDestroyed ? '' : cleanedHtml(state)),
      document: () => (document ??= state.doc.toJSON() as Json),
    };
  };

  // The cleaned HTML of each top-level block of the document. Blocks are
  // never changed in place: a change makes new ones and keeps the rest, so
  // the blocks a key did not touch are not written out and cleaned again.
  // Each block's HTML stands alone (its elements close inside it, and
  // cleaning changes each element by itself), so the note's cleaned HTML is
  // the cleaned HTML of its blocks one after the other.
  const cleanedBlocks = new WeakMap<PmNode, string>();
  const cleanedHtml = (state: EditorState): string => {
    serializer ??= noteSerializer(editor.schema);
    const blockSerializer = serializer;
    let html = '';
    state.doc.forEach((block) => {
      let cleaned = cleanedBlocks.get(block);
      if (cleaned === undefined) {
        const container = document.createElement('div');
        container.append(blockSerializer.serializeNode(block));
        cleaned = cleanBody(container);
        cleanedBlocks.set(block, cleaned);
      }
      html += cleaned;
    });
    return html;
  };

  // The HTML of a state of the document (a state, not the editor, so that a
  // later change does not reach what was handed on).
  let serializer: DOMSerializer | null = null;
  const treeOf = (state: EditorState): HTMLElement => {
    serializer ??= noteSerializer(editor.schema);
    const container = document.createElement('div');
    container.append(serializer.serializeFragment(state.doc.content));
    return container;
  };
  const htmlOf = (state: EditorState): string => treeOf(state).innerHTML;

  // The note's spelling, checked by the editor itself at pauses; the web
  // view's own checker is off on the surface.
  const spelling = createSpellChecker({ program: host.program, closing: () => host.closing() });
  const spellingMarks = Extension.create({
    name: 'spelling',
    addProseMirrorPlugins: () => [spelling.plugin],
  });

  const onUpdate = ({ transaction }: { transaction: Transaction }) => {
    if (destroyed || transaction.getMeta(spellingKey) !== undefined) return;
    scheduleCount();
    options.onchange(content());
    stopLinkTimer();
    linkTimer = setTimeout(() => void autoLink(), autoLinkMs);
  };

  const editor: Editor = new Editor({
    element: options.element,
    // The note's own text-direction mark stands in place of the package's;
    // nothing listens for the package's deletion events, which would replay
    // every change's steps over the document at every key.
    enableCoreExtensions: { textDirection: false, delete: false },
    extensions: [...noteExtensions(), spellingMarks],
    content: clean(options.html),
    editorProps: {
      attributes: {
        role: 'textbox',
        'aria-label': 'Note text',
        'aria-multiline': 'true',
        spellcheck: 'false',
        dir: 'auto',
        class: 'note-surface',
      },
      transformPastedHTML: (html) => clean(html),
      handlePaste: (_view, event) => {
        const file = [...(event.clipboardData?.files ?? [])].find((f) => f.type.startsWith('image/'));
        if (!file) return false;
        void insertPicture(file);
        return true;
      },
      handleKeyDown: (_view, event) => spellingMenuKey(event),
      handleDOMEvents: {
        click: (_view, event) => linkClick(event),
        mouseover: (_view, event) => strongTooltip(event),
        contextmenu: (_view, event) => spellingClick(event),
      },
    },
    onUpdate,
  });
  recount();

  function linkClick(event: MouseEvent): boolean {
    const link = (event.target as Element | null)?.closest?.('a');
    if (!link) return false;
    event.preventDefault();
    const href = link.getAttribute('href') ?? '';
    if (webLink.test(href)) {
      const url = lowerPrefix(href, webLink);
      host.program.invoke('open_note_link', { url }).catch((reason) => setMessage(failureText(reason)));
    } else if (/^orvane:/i.test(href)) {
      let text: string;
      try {
        text = decodeURIComponent(href.slice('orvane:'.length));
      } catch {
        text = href.slice('orvane:'.length);
      }
      host.program
        .invoke('parse_reference', { text })
        .then((passage) => host.goTo(passage))
        .catch((reason) => setMessage(failureText(reason)));
    }
    return true;
  }

  // The spelling menu opens on a marked word, by the mouse or by the menu
  // key (or Shift+F10) with the caret in it; elsewhere the web view's own
  // menu stays.
  let menuRequest = 0;
  let menuOpening = false;
  function spellingClick(event: MouseEvent): boolean {
    if (menuOpening || view.menu !== null) {
      event.preventDefault();
      return true;
    }
    const target = event.target as Element | null;
    const marked = target?.closest?.('.misspelt');
    if (!marked) return false;
    const found = spelling.at(editor.state, editor.view.posAtDOM(marked, 0));
    if (!found) return false;
    event.preventDefault();
    void openMenu(found, event.clientX, event.clientY);
    return true;
  }

  function spellingMenuKey(event: KeyboardEvent): boolean {
    const menuKey = event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey && !event.altKey);
    if (!menuKey || !editor.state.selection.empty) return false;
    const found = spelling.at(editor.state, editor.state.selection.head);
    if (!found) return false;
    const place = editor.view.coordsAtPos(found.from);
    void openMenu(found, place.left, place.bottom);
    return true;
  }

  async function openMenu(word: Misspelt, x: number, y: number) {
    const request = ++menuRequest;
    menuOpening = true;
    let suggestions: string[] = [];
    try {
      suggestions = await host.program.invoke('spelling_suggestions', { word: word.word });
    } catch {
      suggestions = [];
    }
    if (destroyed || request !== menuRequest) return;
    menuOpening = false;
    // The word may have been changed meanwhile.
    const still = spelling.at(editor.state, word.from);
    if (!still || still.word !== word.word) return;
    view.menu = { ...still, x, y, suggestions: suggestions.filter((s) => s !== '').slice(0, 10) };
    changed();
  }

  // Closes the menu, answering the word it was opened on while it is
  // still marked there.
  const takeMenu = (): Misspelt | null => {
    const menu = view.menu;
    view.menu = null;
    changed();
    if (destroyed) return null;
    editor.view.focus();
    if (!menu) return null;
    const still = spelling.at(editor.state, menu.from);
    return still && still.from === menu.from && still.word === menu.word ? still : null;
  };

  async function acceptWord(command: 'ignore_spelling' | 'learn_spelling') {
    const word = takeMenu();
    if (!word) return;
    try {
      await host.program.invoke(command, { word: word.word });
    } catch (reason) {
      setMessage(failureText(reason));
      return;
    }
    if (!destroyed) spelling.accept(word.word);
  }

  function strongTooltip(event: MouseEvent): boolean {
    const link = (event.target as Element | null)?.closest?.('a');
    const href = link?.getAttribute('href') ?? '';
    if (!link || !/^strong:/i.test(href)) return false;
    const number = href.slice('strong:'.length);
    host
      .entry(number)
      .then((markup) => host.plainText(markup))
      .catch(() => 'Definition unavailable')
      .then((text) => link.setAttribute('title', text || 'Definition unavailable'));
    return false;
  }

  // The candidates of each top-level block, from the start of its content,
  // kept while the block is: a pause in a long note reads only the blocks
  // changed since the last.
  type Found = { from: number; to: number; text: string };
  const blockCandidates = new WeakMap<PmNode, Found[]>();

  async function autoLink() {
    linkTimer = null;
    if (destroyed || host.closing()) return;
    const doc = editor.state.doc;
    const found: Found[] = [];
    const linkType = editor.schema.marks.link;
    doc.forEach((block, offset) => {
      let inBlock = blockCandidates.get(block);
      if (inBlock === undefined) {
        const list: Found[] = [];
        block.descendants((node, pos) => {
          if (!node.isText || !node.text) return true;
          if (node.marks.some((mark) => mark.type === linkType)) return false;
          for (const candidate of candidates(node.text)) {
            list.push({ from: pos + candidate.start, to: pos + candidate.end, text: candidate.text });
          }
          return false;
        });
        blockCandidates.set(block, list);
        inBlock = list;
      }
      const start = offset + 1;
      for (const candidate of inBlock) {
        found.push({ from: start + candidate.from, to: start + candidate.to, text: candidate.text });
      }
    });
    for (const candidate of found) {
      if (answers.has(candidate.text)) continue;
      try {
        await host.program.invoke('parse_reference', { text: candidate.text });
        answers.set(candidate.text, true);
      } catch {
        answers.set(candidate.text, false);
      }
      if (destroyed) return;
    }
    if (destroyed || host.closing() || editor.state.doc !== doc) return;
    const confirmed = found.filter((candidate) => answers.get(candidate.text) === true);
    if (confirmed.length === 0) return;
    const tr = editor.state.tr;
    for (const candidate of confirmed) {
      tr.addMark(candidate.from, candidate.to, linkType.create({ href: passageHref(candidate.text) }));
    }
    editor.view.dispatch(tr);
  }

  // Sets the note's text from HTML, replacing only the top-level blocks that
  // differ from the ones shown. The view keeps the nodes it last drew and
  // compares each block with the document's by identity first: a block
  // replaced by an equal copy would be compared character by character at
  // every later key, so a long note edited in the source view would slow
  // typing for good.
  function setContent(html: string, emitUpdate: boolean) {
    const next = createDocument(
      clean(html),
      editor.schema,
      {},
      {
        errorOnInvalidContent: editor.options.enableContentCheck,
      },
    );
    const shown = editor.state.doc.content;
    const wanted = next.content;
    let first = 0;
    let from = 0;
    while (first < shown.childCount && first < wanted.childCount && shown.child(first).eq(wanted.child(first))) {
      from += shown.child(first).nodeSize;
      first++;
    }
    let endShown = shown.childCount;
    let endWanted = wanted.childCount;
    let to = shown.size;
    while (endShown > first && endWanted > first && shown.child(endShown - 1).eq(wanted.child(endWanted - 1))) {
      endShown--;
      endWanted--;
      to -= shown.child(endShown).nodeSize;
    }
    // The same text still makes a transaction, so that the plugins that
    // complete a document (a paragraph after a final list or table) see one.
    let tr = editor.state.tr;
    if (first < endShown || first < endWanted) {
      const blocks: PmNode[] = [];
      for (let i = first; i < endWanted; i++) blocks.push(wanted.child(i));
      tr.replaceWith(from, to, Fragment.from(blocks));
      if (!tr.doc.eq(next)) tr = editor.state.tr.replaceWith(0, shown.size, wanted);
    }
    editor.view.dispatch(tr.setMeta('preventUpdate', !emitUpdate));
  }

  function freshState(html: string) {
    setContent(html, false);
    const state = EditorState.create({
      schema: editor.schema,
      doc: editor.state.doc,
      plugins: editor.state.plugins,
    });
    editor.view.updateState(state);
  }

  const chain = () => editor.chain().focus();

  const actions: Record<FormattingAction, () => void> = {
    Bold: () => chain().toggleBold().run(),
    Italic: () => chain().toggleItalic().run(),
    Underline: () => chain().toggleUnderline().run(),
    Strikethrough: () => chain().toggleStrike().run(),
    Superscript: () => chain().toggleSuperscript().run(),
    Subscript: () => chain().toggleSubscript().run(),
    Paragraph: () => chain().setParagraph().run(),
    'Heading 1': () => chain().toggleHeading({ level: 1 }).run(),
    'Heading 2': () => chain().toggleHeading({ level: 2 }).run(),
    'Heading 3': () => chain().toggleHeading({ level: 3 }).run(),
    'Heading 4': () => chain().toggleHeading({ level: 4 }).run(),
    'Heading 5': () => chain().toggleHeading({ level: 5 }).run(),
    'Heading 6': () => chain().toggleHeading({ level: 6 }).run(),
    Quote: () => chain().toggleBlockquote().run(),
    'Bulleted list': () => chain().toggleBulletList().run(),
    'Numbered list': () => chain().toggleOrderedList().run(),
    'Check list': () => chain().toggleTaskList().run(),
    'Align left': () => chain().setTextAlign('left').run(),
    'Align center': () => chain().setTextAlign('center').run(),
    'Align right': () => chain().setTextAlign('right').run(),
    'Align justify': () => chain().setTextAlign('justify').run(),
    'Line spacing 1': () => chain().setBlockAttributes({ lineHeight: '1' }).run(),
    'Line spacing 1.5': () => chain().setBlockAttributes({ lineHeight: '1.5' }).run(),
    'Line spacing 2': () => chain().setBlockAttributes({ lineHeight: '2' }).run(),
    'Line spacing 3': () => chain().setBlockAttributes({ lineHeight: '3' }).run(),
    Indent: () => chain().shiftIndent(24).run(),
    Outdent: () => chain().shiftIndent(-24).run(),
    'Insert table': () => chain().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run(),
    'Add row': () => chain().addRowAfter().run(),
    'Remove row': () => chain().deleteRow().run(),
    'Add column': () => chain().addColumnAfter().run(),
    'Remove column': () => chain().deleteColumn().run(),
    'Merge cells': () => chain().mergeCells().run(),
    'Split cell': () => chain().splitCell().run(),
    'Remove table': () => chain().deleteTable().run(),
    'Horizontal line': () => chain().setHorizontalRule().run(),
    'Clear formatting': () => chain().unsetAllMarks().clearNodes().run(),
    Undo: () => chain().undo().run(),
    Redo: () => chain().redo().run(),
  };

  async function insertPicture(file: File): Promise<void> {
    const run = async () => {
      if (!pictureTypes.includes(file.type) || file.size > pictureLimit) {
        setMessage(pictureRefusal);
        return;
      }
      const url = lowerPrefix(await readDataUrl(file), /^data:image\/[a-z]+;base64,/i);
      if (destroyed) return;
      const bytes = new TextEncoder().encode(htmlOf(editor.state)).length;
      if (bytes + url.length + 1024 >= noteLimit) {
        setMessage(pictureTooLarge);
        return;
      }
      chain().setImage({ src: url, alt: file.name }).run();
    };
    await host.track(run().catch((reason) => setMessage(failureText(reason))));
  }

  const noteEditor: NoteEditor = {
    view,
    tiptap: editor,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    show(next, html) {
      if (next === identity) return;
      stopLinkTimer();
      identity = next;
      menuRequest++;
      menuOpening = false;
      view.menu = null;
      freshState(html);
      view.source = false;
      view.message = '';
      recount();
    },
    apply(action) {
      actions[action]();
    },
    setFont(font) {
      if (font === '') chain().unsetFontFamily().run();
      else chain().setFontFamily(font).run();
    },
    setFontSize(size) {
      chain().setFontSize(`${size}px`).run();
    },
    setTextColor(colour) {
      chain().setColor(colour).run();
    },
    toggleHighlight(colour) {
      chain().toggleHighlight({ color: colour }).run();
    },
    rightToLeft() {
      chain().setTextDirection('rtl').run();
    },
    automaticDirection() {
      chain().unsetTextDirection().setBlockAttributes({ dir: 'auto' }).run();
    },
    toggleSource() {
      if (!view.source) {
        view.sourceText = htmlOf(editor.state);
        view.source = true;
      } else {
        setContent(view.sourceText, true);
        view.source = false;
      }
      changed();
    },
    editSource(text) {
      view.sourceText = text;
      setContent(text, true);
      changed();
    },
    setFullScreen(on) {
      view.fullScreen = on;
      changed();
    },
    insertLink(address) {
      const trimmed = address.trim();
      if (!webLink.test(trimmed)) return;
      chain()
        .extendMarkRange('link')
        .setLink({ href: lowerPrefix(trimmed, webLink) })
        .run();
    },
    async insertPassage(text) {
      const run = async () => {
        const location = host.location();
        const passage: Passage =
          text.trim() === ''
            ? { book: location.book, chapter: location.chapter, verse: location.verse, end_verse: null }
            : await host.program.invoke('parse_reference', { text: text.trim() });
        const loaded = host.loaded();
        const bible = host.bible();
        const verses =
          passage.book === loaded.book && passage.chapter === loaded.chapter
            ? loaded.verses
            : await host.program.invoke('read_chapter', {
                key: bible?.key ?? '',
                book: passage.book,
                chapter: passage.chapter,
              });
        const first = passage.verse;
        const last = passage.end_verse ?? passage.verse;
        const chosen =
          first === null ? verses : verses.filter((v) => v.end_verse >= first && v.reference.verse <= (last ?? first));
        const words = chosen.map((v) => `${v.reference.verse} ${host.plainText(v.markup)}`).join(' ');
        const label = `${passage.book} ${passage.chapter}:${first ?? 1}`;
        const paragraph = `${words} — ${label} (${bible?.shortName ?? ''})`;
        if (destroyed) return;
        chain()
          .insertContent({ type: 'paragraph', content: [{ type: 'text', text: paragraph }] })
          .run();
      };
      await host.track(run().catch((reason) => setMessage(failureText(reason))));
    },
    insertStrong(number) {
      const text = number.trim();
      if (!/^[HG][0-9]+$/.test(text)) return;
      chain()
        .insertContent({ type: 'text', text, marks: [{ type: 'link', attrs: { href: `strong:${text}` } }] })
        .run();
    },
    insertPicture,
    setPictureWidth(width) {
      const selection = editor.state.selection;
      if (!(selection instanceof NodeSelection) || selection.node.type.name !== 'image') return;
      chain().updateAttributes('image', { width }).run();
    },
    chooseSpelling(suggestion) {
      const word = takeMenu();
      if (!word || suggestion === '') return;
      // The replacement keeps the marks of the word's first letter (bold,
      // a link); it is an ordinary change, undone as one.
      const marks = editor.state.doc.nodeAt(word.from)?.marks;
      const tr = editor.state.tr.replaceWith(word.from, word.to, editor.schema.text(suggestion, marks));
      editor.view.dispatch(tr);
    },
    ignoreSpelling: () => acceptWord('ignore_spelling'),
    learnSpelling: () => acceptWord('learn_spelling'),
    closeSpellingMenu() {
      menuRequest++;
      menuOpening = false;
      if (view.menu === null) return;
      view.menu = null;
      changed();
      if (!destroyed) editor.view.focus();
    },
    findNext(text) {
      if (text === '') return;
      const found = occurrences(editor.state.doc, text);
      const next = nextOccurrence(found, editor.state.selection.to);
      if (!next) {
        setMessage('No matches.');
        return;
      }
      const tr = editor.state.tr.setSelection(TextSelection.create(editor.state.doc, next.from, next.to));
      editor.view.dispatch(tr.scrollIntoView());
      editor.view.focus();
      setMessage('');
    },
    replaceAll(find, replace) {
      if (find === '') return;
      const found = occurrences(editor.state.doc, find);
      if (found.length > 0) {
        const tr = editor.state.tr;
        for (const occurrence of [...found].reverse()) {
          if (replace === '') tr.delete(occurrence.from, occurrence.to);
          else tr.insertText(replace, occurrence.from, occurrence.to);
        }
        editor.view.dispatch(tr);
      }
      setMessage(`Replaced ${found.length} matches.`);
    },
    destroy() {
      if (destroyed) return;
      destroyed = true;
      stopLinkTimer();
      if (countTimer !== null) clearTimeout(countTimer);
      spelling.destroy();
      editor.destroy();
      listeners.clear();
    },
  };
  return noteEditor;
}
