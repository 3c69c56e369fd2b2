// The Parallel Bibles pane: the current chapter aligned across two to six
// Bibles (the reading state's comparisons), its columns added, changed and
// removed (with an undo), and the grid as a study document to print or
// save.

import { referenceLabel } from '../books';
import { shownBookName } from '../bible_pane';
import type { AlignedRow, Installed, Verse, VerseRef } from '../ipc';
import { sendOutput, type StudyDocument } from '../page_events';
import { createLatest } from './request';
import {
  createFollower,
  createNotifier,
  createWatch,
  type ModuleChoice,
  type PartModel,
  type StudyParts,
} from './part';

export const maxColumns = 6;
export const minColumns = 2;
export const numberingNote = 'Numbering correspondence is not known; showing the same printed references.';
export const noHeading = 'No heading in this Bible.';
export const noCorrespondingVerse = 'No corresponding verse';
const knownNumberings = ['eng', 'org', 'lxx', 'vul', 'rsc', 'rso'];

// The keys shown: a stored key that is not an installed Bible is replaced
// by the Bible at the same position, modulo the number of Bibles (empty
// when there is none).
export function shownKeys(comparisons: readonly string[], bibles: readonly Installed[]): string[] {
  return comparisons.map((key, position) => {
    if (bibles.some((bible) => bible.key === key)) return key;
    return bibles.length > 0 ? bibles[position % bibles.length].key : '';
  });
}

const knownNumbering = (scheme: string) => knownNumberings.includes(scheme) || scheme.startsWith('vrs:');

// Whether a column shows the note that its numbering cannot be related to
// the current Bible's.
export function showsNumberingNote(column: Installed | undefined, current: Installed | undefined): boolean {
  if (!column || !current || column.key === current.key) return false;
  const a = column.metadata.versification;
  const b = current.metadata.versification;
  if (!a || !b) return false;
  return !knownNumbering(a) || !knownNumbering(b);
}

export type Direction = 'ltr' | 'rtl';

export interface ParallelColumn {
  position: number;
  key: string;
  title: string;
  direction: Direction;
  language: string;
  note: boolean;
}

export interface ParallelCell {
  direction: Direction;
  verses: Verse[];
  message: string;
}

export interface ParallelRow {
  reference: VerseRef;
  label: string;
  cells: ParallelCell[];
}

export interface ParallelView {
  columns: ParallelColumn[];
  bibles: ModuleChoice[];
  rows: ParallelRow[];
  // The location's verse: the rows of that reference are marked selected.
  selected: VerseRef | null;
  error: string;
  canAdd: boolean;
  canRemove: boolean;
}

export interface ParallelModel extends PartModel {
  readonly view: ParallelView;
  add(): void;
  remove(position: number): void;
  setKey(position: number, key: string): void;
  print(): void;
}

export function isSelected(row: ParallelRow, selected: VerseRef | null): boolean {
  const at = row.reference;
  return !!selected && at.book === selected.book && at.chapter === selected.chapter && at.verse === selected.verse;
}

const rowLabel = (reference: VerseRef) => (reference.verse === 0 ? 'Chapter heading' : referenceLabel(reference));

// The grid as a study document: the column Bibles' titles, then per row
// and column the row's label and the column's verses as plain text (else
// its message, else that it has none).
export function parallelDocument(
  bookName: string,
  chapter: number,
  titles: readonly string[],
  rows: readonly AlignedRow[],
  plainText: (markup: string) => string,
): StudyDocument {
  return {
    title: `${bookName} ${chapter} — Parallel Bibles`,
    rows: [
      [...titles],
      ...rows.map((row) =>
        titles.map((_, index) => {
          const column = row.columns[index];
          const text =
            column && column.verses.length > 0
              ? column.verses.map((verse) => plainText(verse.markup)).join('\n')
              : column?.message || noCorrespondingVerse;
          return `${rowLabel(row.reference)}\n${text}`;
        }),
      ),
    ],
  };
}

export function createParallel(
  parts: StudyParts,
  output: (document: StudyDocument) => void = sendOutput,
): ParallelModel {
  const { reading, study, undo, markup } = parts;
  const notifier = createNotifier();
  const latest = createLatest();
  let answer: AlignedRow[] = [];
  const view: ParallelView = {
    columns: [],
    bibles: [],
    rows: [],
    selected: null,
    error: '',
    canAdd: false,
    canRemove: false,
  };

  const keys = () => shownKeys(reading.state.comparisons, reading.bibles());
  const saveChange = () => {
    reading.changed();
    reading.requestSave();
  };

  function select() {
    const { book, chapter, verse } = reading.location;
    view.selected = verse === null ? null : { book, chapter, verse, part: '' };
  }

  function derive() {
    const state = reading.state;
    const current = reading.module(state.key);
    const shown = keys();
    view.bibles = reading.bibles().map((bible) => ({ key: bible.key, title: bible.metadata.title || bible.key }));
    view.columns = shown.map((key, position) => {
      const bible = reading.module(key);
      return {
        position,
        key,
        title: bible?.metadata.title || key,
        direction: bible?.metadata.direction === 'rtl' ? 'rtl' : 'ltr',
        language: bible?.metadata.language ?? '',
        note: showsNumberingNote(bible, current),
      };
    });
    view.rows = answer.map((row) => ({
      reference: row.reference,
      label: rowLabel(row.reference),
      cells: view.columns.map((column, index) => {
        const cell = row.columns[index];
        const message = cell?.message ? (row.reference.verse === 0 ? noHeading : cell.message) : '';
        return { direction: column.direction, verses: cell?.verses ?? [], message };
      }),
    }));
    view.canAdd = state.comparisons.length < maxColumns;
    view.canRemove = state.comparisons.length > minColumns;
    select();
    notifier.changed();
  }

  function run() {
    const bible = reading.state.key;
    const shown = keys();
    answer = [];
    view.error = '';
    latest.drop();
    derive();
    if (bible === '' || shown.some((key) => key === '')) return;
    const { book, chapter } = reading.location;
    latest.settle(
      study('align', bible, { book, chapter, verse: 1, part: '' }, JSON.stringify(shown)),
      (rows) => {
        answer = rows;
        derive();
      },
      (text) => {
        view.error = text;
        notifier.changed();
      },
    );
  }

  const follower = createFollower({
    sources: [reading],
    inputs: () => [reading.state.key, reading.location.book, reading.location.chapter, keys().join('\u0000')],
    run,
    drop: () => latest.drop(),
  });
  // The columns' titles and buttons follow the catalogue and the stored
  // keys, the marked rows the location's verse.
  const columnsWatch = createWatch(() => [reading.state.modules, reading.state.comparisons, reading.state.key]);
  const verseWatch = createWatch(() => [reading.location.book, reading.location.chapter, reading.location.verse]);
  columnsWatch.changed();
  verseWatch.changed();
  const stopDeriving = reading.subscribe(() => {
    if (!follower.open) return;
    const columns = columnsWatch.changed();
    const verse = verseWatch.changed();
    if (columns) derive();
    else if (verse) {
      select();
      notifier.changed();
    }
  });

  return {
    view,
    subscribe: notifier.subscribe,
    add() {
      if (reading.state.comparisons.length >= maxColumns) return;
      reading.state.comparisons = [...reading.state.comparisons, ''];
      saveChange();
    },
    remove(position) {
      const state = reading.state;
      if (state.comparisons.length <= minColumns || position < 0 || position >= state.comparisons.length) return;
      const key = state.comparisons[position];
      const short = reading.module(key)?.metadata.short_name;
      state.comparisons = state.comparisons.filter((_, index) => index !== position);
      undo.push({
        key: `comparison:${position}:${key}`,
        label: short ? `${short} column closed` : 'Comparison column closed',
        restore() {
          const now = reading.state.comparisons;
          if (now.length >= maxColumns) return;
          const restored = [...now];
          restored.splice(Math.min(position, restored.length), 0, key);
          reading.state.comparisons = restored;
          saveChange();
        },
      });
      saveChange();
    },
    setKey(position, key) {
      const state = reading.state;
      if (position < 0 || position >= state.comparisons.length) return;
      state.comparisons = state.comparisons.map((stored, index) => (index === position ? key : stored));
      saveChange();
    },
    print() {
      if (answer.length === 0) return;
      output(
        parallelDocument(
          shownBookName(reading),
          reading.location.chapter,
          view.columns.map((column) => column.title),
          answer,
          markup.plainText,
        ),
      );
    },
    setOpen: follower.setOpen,
    dispose() {
      stopDeriving();
      follower.dispose();
    },
  };
}
