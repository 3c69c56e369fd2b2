// The Word study pane (and the "Words and meanings" section of the Verse
// inspector): the chapter's rows that cover the selected verse, and one
// item per Strong's number of their tagged words, with the number's
// lexicon entry as its tooltip (fetched once the items are looked at); an
// item pins its number.

import type { Verse } from '../ipc';
import { strongNumbers } from '../markup/render';
import { readXml, textContent, XmlError, type XmlNode } from '../markup/xml';
import { createLatest } from './request';
import { createFollower, createNotifier, type PartModel, type StudyParts } from './part';

export interface TaggedWord {
  word: string;
  number: string;
}

// The rows of a chapter that cover a verse (verse 1 when none is selected).
export function coveringRows(verses: readonly Verse[], verse: number | null): Verse[] {
  const wanted = verse ?? 1;
  return verses.filter((row) => row.reference.verse <= wanted && row.end_verse >= wanted);
}

// Every word of a stored text with Strong's numbers, once per number, in
// text order. A text that does not parse has none.
export function taggedWords(markup: string): TaggedWord[] {
  let root;
  try {
    if (/<!DOCTYPE|<!ENTITY/i.test(markup)) return [];
    root = readXml(`<root>${markup}</root>`);
  } catch (error) {
    if (error instanceof XmlError) return [];
    throw error;
  }
  const out: TaggedWord[] = [];
  const walk = (node: XmlNode) => {
    if (node.kind === 'text') return;
    if (node.namespace === null && node.local === 'w') {
      const numbers = strongNumbers(node.attributes.get('strong') ?? null);
      if (numbers.length > 0) {
        const word = textContent(node);
        for (const number of numbers) out.push({ word, number });
        return;
      }
    }
    for (const child of node.children) walk(child);
  };
  walk(root);
  return out;
}

export interface WordItem extends TaggedWord {
  label: string;
  // The plain text of the number's lexicon entry; empty until it arrives
  // or when an entry cannot be had.
  tooltip: string;
}

export interface WordsView {
  rows: Verse[];
  items: WordItem[];
}

export interface WordsModel extends PartModel {
  readonly view: WordsView;
  pin(number: string): void;
  // The items are about to be looked at (the pointer or the focus reached
  // them): their tooltips are fetched, once for the items shown.
  wantTooltips(): void;
}

export function createWords(parts: StudyParts): WordsModel {
  const { reading, markup } = parts;
  const notifier = createNotifier();
  const latest = createLatest();
  const view: WordsView = { rows: [], items: [] };
  // Whether the tooltips of the items shown were asked for.
  let asked = false;

  function run() {
    view.rows = coveringRows(reading.state.verses, reading.location.verse);
    const words = view.rows.flatMap((row) => taggedWords(row.markup));
    view.items = words.map((word) => ({ ...word, label: `${word.word} · ${word.number}`, tooltip: '' }));
    asked = false;
    latest.drop();
    notifier.changed();
  }

  // The entries come one call per number, each taking the library: asked
  // only when the items are looked at, so that a move of the location does
  // not wait behind them.
  function wantTooltips() {
    if (asked) return;
    asked = true;
    const numbers = [...new Set(view.items.map((item) => item.number))];
    if (numbers.length === 0) return;
    latest.settle(Promise.all(numbers.map((number) => markup.entry(number))), (entries) => {
      const tips = new Map(numbers.map((number, i) => [number, markup.plainText(entries[i])]));
      view.items = view.items.map((item) => ({ ...item, tooltip: tips.get(item.number) ?? '' }));
      notifier.changed();
    });
  }

  const follower = createFollower({
    sources: [reading],
    inputs: () => [reading.state.verses, reading.location.verse],
    run,
    drop: () => {
      asked = false;
      latest.drop();
    },
  });

  return {
    view,
    subscribe: notifier.subscribe,
    pin: (number) => void markup.pin(number),
    wantTooltips,
    setOpen: follower.setOpen,
    dispose: follower.dispose,
  };
}
