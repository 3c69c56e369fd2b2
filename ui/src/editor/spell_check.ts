// The note editor's own spelling check. The web view's checker would send
// the whole current paragraph to the program at the keys around a word's
// end; instead the editor checks at a pause, reading only the top-level
// blocks that changed since the last check (blocks are never changed in
// place: a change makes new ones and keeps the rest), asks the program
// about the words it has no answer for, and draws its own marks as
// decorations. A key only maps the marks and restarts the pause timer.
//
// A whole note (on opening, or when another note is shown) is checked in
// slices of a few milliseconds, from the caret's block on, yielding between
// them; a change meanwhile ends the round, and the next pause goes on.

import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';

import type { Program } from '../ipc';
import { batches, beingTyped, blockWords, checkOrder, SpellingAnswers, type Word } from './spelling';

export const spellingPauseMs = 400;
// How long one slice of a long note's check may read words.
const sliceMs = 4;

export const spellingKey = new PluginKey<DecorationSet>('spelling');

// What the checker's own transactions carry: the ranges whose marks are
// replaced and the new marks, or a word whose marks all go.
type SpellingMeta = { ranges: { from: number; to: number }[]; add: Decoration[] } | { accepted: string };

export interface Misspelt {
  from: number;
  to: number;
  word: string;
}

export interface SpellCheckHost {
  program: Program;
  // The window is answering a close request: nothing more is asked.
  closing(): boolean;
}

export interface SpellChecker {
  readonly plugin: Plugin<DecorationSet>;
  // The marked word at a position (touching it counts), if any.
  at(state: EditorState, pos: number): Misspelt | null;
  // The word is correct from now on: its marks go from the whole note.
  accept(word: string): void;
  destroy(): void;
}

const wordCharacter = /[\p{L}\p{M}\p{N}'’]/u;

// Whether a change joined text to a mark's word: a letter now stands right
// before or after it, so the word it marks is not the word there any more.
function joined(doc: PmNode, mark: Decoration): boolean {
  const before = mark.from > 0 ? doc.textBetween(mark.from - 1, mark.from, '\n', '\n') : '';
  const after = mark.to < doc.content.size ? doc.textBetween(mark.to, mark.to + 1, '\n', '\n') : '';
  return wordCharacter.test(before) || wordCharacter.test(after);
}

// The marks mapped through a transaction; the marks a change touched go at
// once (the word is checked again at the next pause).
export function mapMarks(tr: Transaction, marks: DecorationSet): DecorationSet {
  let next = marks.map(tr.mapping, tr.doc);
  if (tr.docChanged && next !== DecorationSet.empty) {
    const gone: Decoration[] = [];
    tr.mapping.maps.forEach((map, i) => {
      const rest = tr.mapping.slice(i + 1);
      map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
        const from = rest.map(newStart, -1);
        const to = rest.map(newEnd, 1);
        for (const mark of next.find(from, to)) {
          if ((mark.from < to && mark.to > from) || joined(tr.doc, mark)) gone.push(mark);
        }
      });
    });
    if (gone.length > 0) next = next.remove(gone);
  }
  const meta = tr.getMeta(spellingKey) as SpellingMeta | undefined;
  if (meta === undefined) return next;
  if ('accepted' in meta) return next.remove(next.find(undefined, undefined, (spec) => spec.word === meta.accepted));
  for (const range of meta.ranges) next = next.remove(next.find(range.from, range.to));
  return next.add(tr.doc, meta.add);
}

export function createSpellChecker(host: SpellCheckHost): SpellChecker {
  let view: EditorView | null = null;
  let destroyed = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running = false;
  let again = false;
  // Raised when another document is shown: a round of the one before stops.
  let generation = 0;
  // The top-level blocks whose marks are drawn. A block holding a misspelt
  // word that is still being typed is not among them.
  let checked = new WeakSet<PmNode>();
  let waiting = false;
  const wordsOf = new WeakMap<PmNode, Word[]>();
  const answers = new SpellingAnswers();

  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const schedule = (ms: number) => {
    stopTimer();
    timer = setTimeout(start, ms);
  };

  function start() {
    timer = null;
    if (destroyed || host.closing()) return;
    if (running) {
      again = true;
      return;
    }
    running = true;
    void round(generation).finally(() => {
      running = false;
      if (again && !destroyed) {
        again = false;
        start();
      }
    });
  }

  const stale = (since: number) => destroyed || since !== generation || view === null || host.closing();

  const words = (block: PmNode): Word[] => {
    let found = wordsOf.get(block);
    if (found === undefined) {
      found = blockWords(block);
      wordsOf.set(block, found);
    }
    return found;
  };

  // The next blocks to check, read for a few milliseconds at most, and the
  // words among them that have no answer yet.
  function slice(state: EditorState, taken: Set<PmNode>): { blocks: Set<PmNode>; unknown: string[] } | null {
    const doc = state.doc;
    const began = performance.now();
    const blocks = new Set<PmNode>();
    const unknown = new Set<string>();
    const caretBlock = doc.resolve(state.selection.head).index(0);
    for (const index of checkOrder(doc.childCount, caretBlock)) {
      const block = doc.child(index);
      if (checked.has(block) || taken.has(block)) continue;
      taken.add(block);
      blocks.add(block);
      for (const word of words(block)) if (answers.correct(word.text) === undefined) unknown.add(word.text);
      if (unknown.size >= 5000 || performance.now() - began > sliceMs) break;
    }
    return blocks.size === 0 ? null : { blocks, unknown: [...unknown] };
  }

  async function round(since: number) {
    const taken = new Set<PmNode>();
    waiting = false;
    for (;;) {
      if (stale(since)) return;
      const doc = view!.state.doc;
      const next = slice(view!.state, taken);
      if (next === null) return;
      for (const batch of batches(next.unknown)) {
        let answer: boolean[];
        try {
          answer = await host.program.invoke('check_spelling', { words: batch });
        } catch {
          // Nothing is marked; the next pause asks again.
          return;
        }
        if (stale(since)) return;
        if (!Array.isArray(answer) || answer.length !== batch.length) return;
        answers.record(batch, answer);
      }
      draw(next.blocks);
      // Typing again: the next pause goes on from here.
      if (view!.state.doc !== doc) return;
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  }

  // Replaces the marks of the blocks that are still in the document, in
  // one transaction that changes nothing else.
  function draw(blocks: Set<PmNode>) {
    const state = view!.state;
    const caret = state.selection.empty ? state.selection.head : null;
    const ranges: { from: number; to: number }[] = [];
    const add: Decoration[] = [];
    state.doc.forEach((block, pos) => {
      if (!blocks.has(block) || checked.has(block)) return;
      const found = words(block);
      if (found.some((word) => answers.correct(word.text) === undefined)) return;
      let typed = false;
      for (const word of found) {
        if (answers.correct(word.text)) continue;
        const range = { from: pos + word.from, to: pos + word.to };
        if (beingTyped(range, caret)) {
          typed = true;
          continue;
        }
        add.push(
          Decoration.inline(
            range.from,
            range.to,
            { class: 'misspelt', 'aria-invalid': 'spelling' },
            { word: word.text },
          ),
        );
      }
      ranges.push({ from: pos, to: pos + block.nodeSize });
      if (typed) waiting = true;
      else {
        checked.add(block);
        // A checked block is not read again while it stands.
        wordsOf.delete(block);
      }
    });
    // Blocks that had no marks and get none need no transaction.
    const marks = spellingKey.getState(state)!;
    if (add.length === 0 && ranges.every((range) => marks.find(range.from, range.to).length === 0)) return;
    const meta: SpellingMeta = { ranges, add };
    view!.dispatch(state.tr.setMeta(spellingKey, meta).setMeta('addToHistory', false));
  }

  const plugin = new Plugin<DecorationSet>({
    key: spellingKey,
    state: {
      init: () => DecorationSet.empty,
      apply: (tr, marks) => mapMarks(tr, marks),
    },
    props: {
      decorations: (state) => spellingKey.getState(state),
    },
    // A new state with its own plugins (another note shown) makes a new
    // plugin view: the whole document is checked again.
    view(shown) {
      view = shown;
      generation++;
      checked = new WeakSet();
      waiting = false;
      if (!destroyed) schedule(0);
      return {
        update(current, previous) {
          if (current.state.doc !== previous.doc) schedule(spellingPauseMs);
          else if (waiting && !current.state.selection.eq(previous.selection)) schedule(spellingPauseMs);
        },
        destroy() {
          stopTimer();
        },
      };
    },
  });

  return {
    plugin,
    at(state, pos) {
      const marks = spellingKey.getState(state);
      if (!marks) return null;
      const mark = marks.find(pos, pos).find((found) => found.from <= pos && pos <= found.to);
      return mark ? { from: mark.from, to: mark.to, word: (mark.spec as { word: string }).word } : null;
    },
    accept(word) {
      answers.accept(word);
      if (destroyed || view === null) return;
      const meta: SpellingMeta = { accepted: word };
      view.dispatch(view.state.tr.setMeta(spellingKey, meta).setMeta('addToHistory', false));
    },
    destroy() {
      destroyed = true;
      stopTimer();
      view = null;
    },
  };
}
