// The documents panes' costly moments, in Node (jsdom): on a review of
// 40,000 entries, an add, a remove, a merge and a group change, each with
// what the view then computes (the group's 200 lines and whether the
// review may continue); and the Library folders pane's 2-second refresh
// with 5,000 indexed documents when nothing changed, with and without
// reading the answer's JSON.
import { bench, describe } from 'vitest';

import { createReview, entryLabel, type Review } from './conversion_review';
import { fakeProgram, type Draft, type LibraryList } from './ipc';
import { createLibraryPane } from './library_pane';
import { createOpenDocument } from './open_document';

const entries: Draft[] = Array.from({ length: 40_000 }, (_, i) => ({
  page: 1 + Math.floor(i / 30),
  reference: `Psalm ${1 + Math.floor(i / 200)}:${1 + (i % 200)}`,
  html: `<p>Entry ${i} of the document, a verse of ordinary length with some words in it.</p>`,
  doubtful: i % 97 === 0,
}));
const review = createReview({ path: '/d/big.pdf', kind: 'bible', entries, title: 'Big', step: 2, current: 20_000 });

// What the view draws after a change.
function shown(r: Review) {
  const group = r.group();
  return {
    labels: r.entries.slice(group.start, group.end).map((entry, i) => entryLabel(entry, group.start + i)),
    ready: r.canContinue(),
    group,
  };
}

describe('a review of 40,000 entries', () => {
  bench('add', () => {
    review.add(3);
    shown(review);
    review.remove(3);
  });
  bench('remove', () => {
    review.select(20_000);
    review.remove(3);
    shown(review);
    review.add(3);
  });
  bench('merge', () => {
    review.select(20_000);
    review.merge();
    shown(review);
    review.add(3);
  });
  bench('group change', () => {
    review.select(20_000);
    review.nextGroup();
    shown(review);
  });
});

const list: LibraryList = {
  built_in: [],
  options: {
    folders: ['/home/reader/Documents/Library'],
    files: [],
    never_share: [],
    kinds: ['pdf', 'epub', 'txt'],
    recognition: true,
    languages: 'eng',
    priority: 'low',
    paused: false,
  },
  copies: [],
  documents: Array.from({ length: 5000 }, (_, i) => ({
    path: `/home/reader/Documents/Library/folder-${Math.floor(i / 100)}/document number ${i}.pdf`,
    status: 'Ready',
    pages: 1 + (i % 300),
  })),
  status: 'Library checked',
};
const text = JSON.stringify(list);
const parsed = Array.from({ length: 8 }, () => JSON.parse(text) as LibraryList);
let next = 0;

function paneWith(answer: () => LibraryList) {
  const program = fakeProgram({
    library_action: ({ action }) => (action === 'list' ? answer() : []) as never,
  });
  const open = createOpenDocument({ storage: null, show: () => {} });
  return createLibraryPane({
    program,
    open,
    refreshCatalogue: async () => {},
    clearLexicon: () => {},
    later: () => () => {},
  });
}

const withParse = paneWith(() => JSON.parse(text));
const refreshOnly = paneWith(() => parsed[next++ % parsed.length]);
await withParse.refresh();
await refreshOnly.refresh();

describe(`an unchanged refresh with 5,000 documents (answer ${Math.round(text.length / 1024)} KiB)`, () => {
  bench("with the answer's parse", async () => {
    await withParse.refresh();
  });
  bench('refresh only', async () => {
    await refreshOnly.refresh();
  });
});
