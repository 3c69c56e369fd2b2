import { describe, expect, it } from 'vitest';

import { memoryReviews } from './conversion_review';
import { createDocumentPane, libraryMissing, savingModule } from './document_pane';
import { fakeProgram, type Draft, type FakeCommands } from './ipc';
import { createOpenDocument } from './open_document';
import { tick } from './study/test_harness';

const settle = async () => {
  for (let i = 0; i < 8; i++) await tick();
};

type Answer = (action: string, args: Record<string, unknown>) => unknown;

const pages = (count: number) =>
  Array.from({ length: count }, (_, i) => ({ number: i + 1, text: `page ${i + 1}`, machine_read: i === 1 }));
const drafts = (count: number): Draft[] =>
  Array.from({ length: count }, (_, i) => ({
    page: 1,
    reference: `John 1:${i + 1}`,
    html: '<p>x</p>',
    doubtful: false,
  }));

function setUp(answer: Answer, more: { commands?: FakeCommands; path?: string } = {}) {
  window.localStorage.clear();
  const program = fakeProgram({
    library_action: ({ action, args }) => answer(action, args as Record<string, unknown>) as never,
    ...more.commands,
  });
  const open = createOpenDocument({ storage: window.localStorage, events: window, show: () => {} });
  if (more.path) open.open(more.path);
  const reviews = memoryReviews();
  const events: string[] = [];
  const timers: Array<() => void> = [];
  let catalogued = 0;
  const pane = createDocumentPane({
    program,
    open,
    reviews,
    reviewStarted: () => events.push('document-review'),
    reviewEnded: () => events.push('document-review-close'),
    refreshCatalogue: async () => void (catalogued += 1),
    later: (task) => {
      timers.push(task);
      return () => timers.splice(timers.indexOf(task), 1);
    },
  });
  const actions = (name: string) =>
    program
      .argsOf('library_action')
      .filter((call) => call.action === name)
      .map((call) => call.args as Record<string, unknown>);
  const runTimers = () => {
    for (const task of timers.splice(0)) task();
  };
  return { program, open, pane, reviews, events, actions, runTimers, catalogued: () => catalogued };
}

const basic: Answer = (action, args) => {
  if (action === 'pages') return pages(3);
  if (action === 'page-references') return [{ book: 'JHN', chapter: 3, verse: Number(args.page), part: '' }];
  if (action === 'image') return `data:image/png;base64,${args.page}`;
  if (action === 'draft') return drafts(3);
  if (action === 'convert') return '/data/modules/library-x.module';
  throw 'Unknown library action';
};

describe('showing a document', () => {
  it('a text document asks for no picture; a PDF asks for its page', async () => {
    const text = setUp(basic, { path: '/d/notes.txt' });
    await settle();
    expect(text.pane.view.record?.text).toBe('page 1');
    expect(text.pane.view.references).toHaveLength(1);
    expect(text.actions('image')).toEqual([]);
    expect(text.pane.view.picture).toBeNull();

    const pdf = setUp(basic, { path: '/d/Scan.PDF' });
    await settle();
    expect(pdf.pane.view.picture).toBe('data:image/png;base64,1');
    pdf.pane.setPage(2);
    await settle();
    expect(pdf.pane.view.record?.machine_read).toBe(true);
    expect(pdf.pane.view.picture).toBe('data:image/png;base64,2');
    expect(pdf.actions('page-references').map((a) => a.page)).toEqual([1, 2]);
  });

  it('asks one picture at a time, then the latest page', async () => {
    const answers: Array<() => void> = [];
    const t = setUp(
      (action, args) =>
        action === 'image'
          ? new Promise((resolve) => answers.push(() => resolve(`data:image/png;base64,${args.page}`)))
          : basic(action, args),
      { path: '/d/a.pdf' },
    );
    await settle();
    for (const page of [2, 3, 2, 3]) t.pane.setPage(page);
    await settle();
    expect(t.actions('image').map((a) => a.page)).toEqual([1]);
    answers.shift()!();
    await settle();
    expect(t.pane.view.picture).toBeNull();
    expect(t.actions('image').map((a) => a.page)).toEqual([1, 3]);
    answers.shift()!();
    await settle();
    expect(t.pane.view.picture).toBe('data:image/png;base64,3');
  });

  it('drops pages answered for a document no longer open', async () => {
    const late: Array<() => void> = [];
    const t = setUp((action, args) =>
      action === 'pages' && args.path === '/d/old.txt'
        ? new Promise((resolve) => late.push(() => resolve([{ number: 1, text: 'old', machine_read: false }])))
        : basic(action, args),
    );
    t.open.open('/d/old.txt');
    t.open.open('/d/new.txt');
    await settle();
    late.shift()!();
    await settle();
    expect(t.pane.view.record?.text).toBe('page 1');
  });

  it('reloads on "books-changed" for its document only; a missing library says so', async () => {
    const t = setUp(basic, { path: '/d/a.txt' });
    await settle();
    t.program.send('books-changed', { path: '/d/other.txt' });
    t.program.send('books-changed', null);
    await settle();
    expect(t.actions('pages')).toHaveLength(1);
    t.program.send('books-changed', { path: '/d/a.txt' });
    await settle();
    expect(t.actions('pages')).toHaveLength(2);

    window.localStorage.clear();
    const program = fakeProgram({});
    const open = createOpenDocument({ storage: window.localStorage, show: () => {} });
    open.open('/d/a.txt');
    const missing = createDocumentPane({
      program,
      open,
      reviews: memoryReviews(),
      reviewStarted: () => {},
      reviewEnded: () => {},
      refreshCatalogue: async () => {},
    });
    await settle();
    expect(missing.view.message).toBe(libraryMissing);
  });
});

describe('a conversion', () => {
  async function reviewing(answer: Answer = basic) {
    const t = setUp(answer, { path: '/d/kjv.txt' });
    await settle();
    await t.pane.convert('bible');
    return t;
  }

  it('goes from the draft through the review to the saved module', async () => {
    const t = await reviewing();
    const review = t.pane.view.review!;
    expect([review.step, review.kind, review.entries.length]).toEqual([1, 'bible', 3]);
    expect(t.events).toEqual(['document-review']);
    t.pane.startReview();
    expect(review.step).toBe(1);
    review.title = 'My KJV';
    t.pane.startReview();
    expect(review.step).toBe(2);
    t.pane.continueToSave();
    expect(review.step).toBe(3);

    const saving = t.pane.save();
    expect(t.pane.view.message).toBe(savingModule);
    await saving;
    expect(t.actions('convert')).toEqual([
      { path: '/d/kjv.txt', kind: 'bible', title: 'My KJV', scheme: 'eng', rows: drafts(3) },
    ]);
    expect(t.pane.view.message).toBe('Module saved: /data/modules/library-x.module');
    expect(t.pane.view.review).toBeNull();
    expect(t.events).toEqual(['document-review', 'document-review-close']);
    expect(t.catalogued()).toBe(1);
    expect(t.reviews.kept.size).toBe(0);
  });

  it('a refused save keeps the review open with the program’s sentence', async () => {
    const refusal = 'Review and confirm every doubtful entry before saving';
    const t = await reviewing((action, args) => {
      if (action === 'convert') throw refusal;
      return basic(action, args);
    });
    t.pane.view.review!.title = 'X';
    t.pane.startReview();
    await t.pane.save();
    expect(t.pane.view.message).toBe(refusal);
    expect(t.pane.view.review?.step).toBe(2);
    expect(t.pane.view.saving).toBe(false);
  });

  it('drops a draft answered after another document opened', async () => {
    const late: Array<() => void> = [];
    const t = setUp(
      (action, args) =>
        action === 'draft' ? new Promise((resolve) => late.push(() => resolve(drafts(2)))) : basic(action, args),
      { path: '/d/a.txt' },
    );
    await settle();
    const converting = t.pane.convert('commentary');
    t.open.open('/d/b.txt');
    await settle();
    late.shift()!();
    await converting;
    expect(t.pane.view.review).toBeNull();
    expect(t.events).toEqual([]);
  });

  it('keeps the review a second after a change and offers it at the next opening', async () => {
    const t = await reviewing();
    const review = t.pane.view.review!;
    review.title = 'Kept';
    t.pane.startReview();
    t.pane.selectEntry(2);
    expect(t.reviews.kept.size).toBe(0);
    t.runTimers();
    await settle();
    expect(t.reviews.kept.get('/d/kjv.txt')).toMatchObject({ title: 'Kept', step: 2, current: 2 });
    // A page going away keeps the last change at once.
    t.pane.selectEntry(1);
    t.pane.flush();
    await settle();
    expect(t.reviews.kept.get('/d/kjv.txt')?.current).toBe(1);
    t.pane.dispose();

    const again = createDocumentPane({
      program: t.program,
      open: t.open,
      reviews: t.reviews,
      reviewStarted: () => {},
      reviewEnded: () => {},
      refreshCatalogue: async () => {},
    });
    await settle();
    expect(again.view.offered?.title).toBe('Kept');
    again.resume();
    expect([again.view.review?.step, again.view.review?.current]).toEqual([2, 1]);
    again.cancel();
    await settle();
    expect(t.reviews.kept.size).toBe(0);
  });

  it('asks before following another document or reloading while a review runs', async () => {
    const t = await reviewing();
    t.open.open('/d/other.txt');
    expect(t.pane.view.question).toBe('open');
    expect(t.pane.view.path).toBe('/d/kjv.txt');
    t.pane.answer(false);
    expect([t.pane.view.question, t.open.state.path, t.pane.view.review?.step]).toEqual([null, '/d/kjv.txt', 1]);

    t.program.send('books-changed', { path: '/d/kjv.txt' });
    await settle();
    expect(t.pane.view.question).toBe('reload');
    expect(t.actions('pages')).toHaveLength(1);

    t.open.open('/d/other.txt');
    t.pane.answer(true);
    await settle();
    expect(t.pane.view.path).toBe('/d/other.txt');
    expect(t.pane.view.review).toBeNull();
    // Leaving keeps the review for the next opening of its document.
    expect(t.reviews.kept.has('/d/kjv.txt')).toBe(true);
  });
});
