// The Comparison Bible pane (and the "Across your Bibles" section of the
// Verse inspector): the current reference in every installed Bible, and,
// when asked, the word differences between two of them.

import { referenceLabel } from '../books';
import type { ComparedBible } from '../ipc';
import { createLatest } from './request';
import {
  createFollower,
  createNotifier,
  verseInputs,
  type ModuleChoice,
  type PartModel,
  type StudyParts,
} from './part';
import { wordDifferences, type Segment } from './word_differences';

export interface ComparedVerse {
  label: string;
  markup: string;
  // The verse as plain text with its differences marked, for the two
  // Bibles compared; null for the others.
  segments: Segment[] | null;
}

export interface ComparedItem {
  key: string;
  title: string;
  message: string | null;
  verses: ComparedVerse[];
}

export interface ComparisonView {
  heading: string;
  items: ComparedItem[];
  error: string;
  marking: boolean;
  // The two Bibles compared (item keys) and what each select offers.
  first: string;
  second: string;
  firstOptions: ModuleChoice[];
  secondOptions: ModuleChoice[];
}

export interface ComparisonModel extends PartModel {
  readonly view: ComparisonView;
  setMarking(on: boolean): void;
  chooseFirst(key: string): void;
  chooseSecond(key: string): void;
}

// The two items compared: the first is the chosen one while present, else
// the current Bible's, else the first; the second the chosen one while
// present and not the first, else the first other item.
export function comparedPair(
  items: readonly { key: string }[],
  chosenFirst: string,
  chosenSecond: string,
  current: string,
): { first: string; second: string } {
  const has = (key: string) => items.some((item) => item.key === key);
  const first = has(chosenFirst) ? chosenFirst : has(current) ? current : (items[0]?.key ?? '');
  const second =
    chosenSecond !== first && has(chosenSecond) ? chosenSecond : (items.find((item) => item.key !== first)?.key ?? '');
  return { first, second };
}

export function createComparison(parts: StudyParts): ComparisonModel {
  const { reading, study, markup } = parts;
  const notifier = createNotifier();
  const latest = createLatest();
  let answer: ComparedBible[] = [];
  let chosenFirst = '';
  let chosenSecond = '';
  const view: ComparisonView = {
    heading: '',
    items: [],
    error: '',
    marking: false,
    first: '',
    second: '',
    firstOptions: [],
    secondOptions: [],
  };

  function derive() {
    const { first, second } = comparedPair(answer, chosenFirst, chosenSecond, reading.state.key);
    view.first = first;
    view.second = second;
    view.firstOptions = answer.map((item) => ({ key: item.key, title: item.title }));
    view.secondOptions = view.firstOptions.filter((item) => item.key !== first);
    const plainOf = (key: string) =>
      (answer.find((item) => item.key === key)?.verses ?? []).map((verse) => markup.plainText(verse.markup));
    const against = new Map<string, string>();
    if (view.marking && first !== '' && second !== '') {
      against.set(first, plainOf(second).join(' '));
      against.set(second, plainOf(first).join(' '));
    }
    view.items = answer.map((item) => {
      const other = against.get(item.key);
      return {
        key: item.key,
        title: item.title,
        message: item.message,
        verses: item.verses.map((verse) => ({
          label: referenceLabel(verse.reference),
          markup: verse.markup,
          segments: other === undefined ? null : wordDifferences(markup.plainText(verse.markup), other),
        })),
      };
    });
    notifier.changed();
  }

  function run() {
    const reference = reading.currentReference();
    const bible = reading.state.key;
    view.heading = `Compare this verse · ${referenceLabel(reference)}`;
    view.error = '';
    answer = [];
    latest.drop();
    derive();
    if (bible === '') return;
    latest.settle(
      study('compare', bible, reference),
      (items) => {
        answer = items;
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
    inputs: () => verseInputs(reading),
    run,
    drop: () => latest.drop(),
  });

  return {
    view,
    subscribe: notifier.subscribe,
    setMarking(on) {
      view.marking = on;
      derive();
    },
    chooseFirst(key) {
      chosenFirst = key;
      derive();
    },
    chooseSecond(key) {
      chosenSecond = key;
      derive();
    },
    setOpen: follower.setOpen,
    dispose: follower.dispose,
  };
}
