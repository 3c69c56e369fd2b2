// The Bible pane's Passage output panel: a range of verses of the chapter
// shown, copied to the clipboard, sent to the print and export overlay, or
// exported for study with the user's study notes and a commentary on them.

import { referenceLabel } from '../books';
import { copyText } from '../copy_text';
import { htmlToText } from '../html_text';
import { failureText, type CommentaryItem, type NoteItem, type Verse, type VerseRef } from '../ipc';
import type { StudyDocument } from '../page_events';
import type { Reading } from '../reading_state';
import type { Study } from '../study/request';

export const tooLarge = 'The verse range is too large to export.';
// Most verses one row may cover in an export.
const rowLimit = 1000;

export interface PassageView {
  open: boolean;
  first: number;
  last: number;
  includeNotes: boolean;
  commentary: string;
  busy: boolean;
  status: string;
}

// What the panel reads of the notes store.
export interface PassageNotes {
  flushAll(): Promise<void>;
  list(): Promise<NoteItem[]>;
  matching(kind: string, scheme: string, passage: VerseRef): Promise<NoteItem[]>;
  get(id: string): Promise<NoteItem>;
}

export interface PassageOptions {
  reading: Reading;
  study: Study;
  notes: PassageNotes;
  // A stored text as plain text, and as one line of single-spaced words.
  plainText(markup: string): string;
  lineText(markup: string): string;
  writeClipboard(text: string): Promise<void>;
  output(document: StudyDocument): void;
}

export interface PassagePanel {
  readonly view: PassageView;
  toggle(): void;
  set(patch: Partial<Pick<PassageView, 'first' | 'last' | 'includeNotes' | 'commentary'>>): void;
  // The highest verse of the chapter's rows (1 when there are none).
  maxVerse(): number;
  rows(): Verse[];
  // Whether the action buttons may act.
  canAct(): boolean;
  copy(): Promise<void>;
  print(): void;
  exportStudy(): Promise<void>;
  subscribe(listener: () => void): () => void;
}

// The chapter's rows that touch the range first..last.
export function rowsInRange(verses: readonly Verse[], first: number, last: number): Verse[] {
  return verses.filter((row) => row.end_verse >= first && row.reference.verse <= last);
}

// One reference per verse of the rows, the first of each row keeping its
// part, without repeats. Fails (as an Error) on a row of more than 1000
// verses.
export function expandRows(rows: readonly Verse[]): VerseRef[] {
  const seen = new Set<string>();
  const out: VerseRef[] = [];
  for (const row of rows) {
    const { book, chapter, verse, part } = row.reference;
    if (row.end_verse - verse > rowLimit) throw new Error(tooLarge);
    for (let v = verse; v <= Math.max(verse, row.end_verse); v += 1) {
      const reference = { book, chapter, verse: v, part: v === verse ? part : '' };
      const key = `${book} ${chapter}:${v}${reference.part}`;
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(reference);
    }
  }
  return out;
}

export function createPassagePanel(options: PassageOptions): PassagePanel {
  const { reading, study, notes } = options;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  const view: PassageView = {
    open: false,
    first: 1,
    last: 1,
    includeNotes: true,
    commentary: '',
    busy: false,
    status: '',
  };

  const verses = () => reading.state.verses;
  const rows = () => rowsInRange(verses(), view.first, view.last);
  const maxVerse = () => {
    const all = verses();
    return all.length === 0 ? 1 : all[all.length - 1].end_verse;
  };
  const current = () => reading.module(reading.state.key);
  const bookName = () => {
    const code = reading.location.book;
    return current()?.books.find((book) => book.code === code)?.name || code;
  };

  function documentOf(shown: Verse[]): StudyDocument {
    const { chapter } = reading.location;
    const end = view.last > view.first ? `–${view.last}` : '';
    return {
      title: `${bookName()} ${chapter}:${view.first}${end}`,
      rows: [
        [current()?.metadata.title || 'Bible'],
        ...shown.map((row) => [`${referenceLabel(row.reference)}\n${options.plainText(row.markup).trim()}`]),
      ],
    };
  }

  async function noteRows(references: VerseRef[]): Promise<string[][]> {
    await notes.flushAll();
    const listed = await notes.list();
    const scheme = current()?.metadata.versification || 'eng';
    const answers = await Promise.all(references.map((verse) => notes.matching('study', scheme, verse)));
    const matched = new Set(answers.flatMap((found) => found.map((note) => note.id)));
    const out: string[][] = [];
    for (const note of listed) {
      if (note.deleted || !matched.has(note.id)) continue;
      const full = await notes.get(note.id);
      out.push([`Note: ${full.title}\n${htmlToText(full.html)}`]);
    }
    return out;
  }

  async function commentaryRows(references: VerseRef[], bible: string): Promise<string[][]> {
    const key = view.commentary;
    const out: string[][] = [[reading.module(key)?.metadata.title || 'Commentary']];
    const answers = await Promise.all(references.map((verse) => study('commentary', key, verse, bible)));
    const added = new Set<string>();
    for (const item of answers.flat() as CommentaryItem[]) {
      const whole = JSON.stringify(item);
      if (added.has(whole)) continue;
      added.add(whole);
      out.push([`${referenceLabel(item.start)}\n${htmlToText(item.markup)}`]);
    }
    return out;
  }

  return {
    view,
    toggle() {
      view.open = !view.open;
      if (view.open) {
        const all = verses();
        const selected = reading.location.verse;
        view.first = selected ?? all[0]?.reference.verse ?? 1;
        view.last = selected ?? all[all.length - 1]?.end_verse ?? view.first;
        view.status = '';
      }
      changed();
    },
    set(patch) {
      Object.assign(view, patch);
      changed();
    },
    maxVerse,
    rows,
    canAct: () => !view.busy && view.first <= view.last && rows().length > 0,
    async copy() {
      const text = copyText(
        rows(),
        bookName(),
        current()?.metadata.title ?? '',
        reading.state.copyFormat,
        options.lineText,
      );
      try {
        await options.writeClipboard(text);
        view.status = 'Verses copied';
      } catch (reason) {
        view.status = `Could not copy verses: ${failureText(reason)}`;
      }
      changed();
    },
    print() {
      options.output(documentOf(rows()));
    },
    async exportStudy() {
      if (view.busy) return;
      view.busy = true;
      view.status = '';
      changed();
      const bible = reading.state.key;
      try {
        const shown = rows();
        const built = documentOf(shown);
        const references = expandRows(shown);
        if (view.includeNotes) built.rows.push(...(await noteRows(references)));
        if (view.commentary !== '') built.rows.push(...(await commentaryRows(references, bible)));
        options.output(built);
      } catch (reason) {
        view.status = reason instanceof Error ? String(reason) : failureText(reason);
      }
      view.busy = false;
      changed();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}
