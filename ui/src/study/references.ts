// The Cross references pane (and its section of the study stacks): the
// verses the installed cross-reference sources give for the current
// reference, twelve a page, each opening its place.

import { referenceLabel } from '../books';
import type { BuiltIn, CrossReference, Installed, Verse, VerseRef } from '../ipc';
import { createLatest } from './request';
import { paged } from './paging';
import { createFollower, createNotifier, verseInputs, type PartModel, type StudyParts } from './part';

export const referencesPerPage = 12;
export const noReferences = 'No cross references cover this verse.';
export const hiddenReferences =
  'Cross references come from the Treasury of Scripture Knowledge, which is hidden. Show it again in Library → Built-in books.';
const sourceId = 'crosswire-tsk';

// The text shown when no reference covers the verse: the hidden built-in
// source is explained unless another copy of it is installed.
export function emptyReferences(builtIn: readonly BuiltIn[], modules: readonly Installed[]): string {
  const hidden = builtIn.some((book) => book.id === sourceId && book.hidden);
  return hidden && !modules.some((m) => m.key.includes(sourceId)) ? hiddenReferences : noReferences;
}

export interface ShownReference {
  reference: VerseRef;
  label: string;
  verses: Verse[];
}

export interface ReferencesView {
  heading: string;
  page: number;
  pages: number;
  total: number;
  shown: ShownReference[];
  // Shown when the answer has none.
  empty: string;
  error: string;
}

export interface ReferencesModel extends PartModel {
  readonly view: ReferencesView;
  step(by: -1 | 1): void;
  open(reference: VerseRef): void;
}

export function createReferences(parts: StudyParts): ReferencesModel {
  const { reading, study } = parts;
  const notifier = createNotifier();
  const latest = createLatest();
  let answer: CrossReference[] = [];
  let page = 1;
  const view: ReferencesView = { heading: '', page: 1, pages: 1, total: 0, shown: [], empty: '', error: '' };

  function show() {
    const shown = paged(answer, page, referencesPerPage);
    page = shown.page;
    view.page = shown.page;
    view.pages = shown.pages;
    view.total = shown.total;
    view.shown = shown.items.map((item) => ({
      reference: item.reference,
      label: referenceLabel(item.reference),
      verses: item.verses,
    }));
    notifier.changed();
  }

  function run() {
    const reference = reading.currentReference();
    const bible = reading.state.key;
    view.heading = `Cross references · ${referenceLabel(reference)}`;
    view.error = '';
    view.empty = '';
    answer = [];
    page = 1;
    latest.drop();
    show();
    if (bible === '') return;
    latest.settle(
      study('references', bible, reference),
      (items) => {
        answer = items;
        view.empty = items.length === 0 ? emptyReferences(reading.state.builtIn, reading.state.modules) : '';
        show();
      },
      (text) => {
        view.error = text;
        notifier.changed();
      },
    );
  }

  const follower = createFollower({
    sources: [reading],
    inputs: () => verseInputs(reading),
    run,
    drop: () => latest.drop(),
  });

  return {
    view,
    subscribe: notifier.subscribe,
    step(by) {
      page += by;
      show();
    },
    open(reference) {
      reading.goTo({ book: reference.book, chapter: reference.chapter, verse: reference.verse });
    },
    setOpen: follower.setOpen,
    dispose: follower.dispose,
  };
}
