// The Dictionary and Topics panes, one model with a topics flag (also the
// Dictionary and Topics sections of the study stacks): the modules of the
// pane, the keys of the module used (a hundred a page, filtered), the entry
// opened, the open request; for Topics the topics that cite the current
// reference; for Dictionary the pinned Strong's number with its word study
// or every occurrence, a hundred verses a page per Bible.

import { referenceLabel } from '../books';
import type { Installed, VerseRef, WordStudyBible } from '../ipc';
import { createLatest } from './request';
import { paged } from './paging';
import {
  builtInTitle,
  createNotifier,
  createWatch,
  moduleChoices,
  referenceInputs,
  usedModule,
  type ModuleChoice,
  type PartModel,
  type StudyParts,
} from './part';

export const keysPerPage = 100;
export const versesPerPage = 100;
export const readingIndex = 'Reading word index…';
export const hiddenLexicons =
  'Strong’s Hebrew and Greek lexicons explain word meanings and are hidden. Show them again in Library → Built-in books.';
export const noTopics = 'No topics cite this verse.';
export const noWordTags = 'This Bible has no word tags.';
export const noLemmas = 'Not supplied by this Bible; see the lexicon entry above.';
// The built-in topical Bible: its id, and the file name its key ends in (it
// is a dictionary, listed among the topics by this name).
export const builtInTopicsId = 'nave';
const builtInTopicsName = 'nave.dictionary';
const builtInTopicsFallback = 'The built-in topical Bible';
const keysReference: VerseRef = { book: 'GEN', chapter: 1, verse: 1, part: '' };

export function dictionaryModules(modules: readonly Installed[], topics: boolean): Installed[] {
  if (!topics) return modules.filter((m) => m.metadata.kind === 'dictionary' || m.metadata.kind === 'lexicon');
  return modules.filter(
    (m) =>
      m.metadata.kind === 'topics' || m.metadata.kind === 'book' || m.key.toLowerCase().includes(builtInTopicsName),
  );
}

export function hiddenTopicsMessage(title: string): string {
  return `${title} groups passages by topic and is hidden. Show them again in Library → Built-in books.`;
}

export function pinnedHeading(number: string): string {
  return `${number} · ${number.startsWith('H') ? 'Hebrew' : 'Greek'}`;
}

export interface StudiedBible {
  key: string;
  title: string;
  tagged: boolean;
  lemmas: string;
  forms: Array<{ form: string; count: number }>;
  count: number;
  page: number;
  pages: number;
  references: Array<{ reference: VerseRef; label: string }>;
}

// One Bible of a word study as shown, at a page of its verses.
export function studiedBible(bible: WordStudyBible, page: number): StudiedBible {
  const shown = paged(bible.references, page, versesPerPage);
  return {
    key: bible.key,
    title: bible.title,
    tagged: bible.tagged,
    lemmas: bible.lemmas.length > 0 ? `Root or lemma: ${bible.lemmas.join(', ')}` : noLemmas,
    forms: Object.entries(bible.forms).map(([form, count]) => ({ form: form === '' ? '(untranslated)' : form, count })),
    count: bible.references.length,
    page: shown.page,
    pages: shown.pages,
    references: shown.items.map((reference) => ({ reference, label: referenceLabel(reference) })),
  };
}

export type WordStudyKind = 'words' | 'occurrences';

export interface WordStudyView {
  kind: WordStudyKind;
  heading: string;
  loading: boolean;
  error: string;
  bibles: StudiedBible[];
}

export interface DictionaryView {
  topics: boolean;
  heading: string;
  modules: ModuleChoice[];
  // The select's value: the chosen module while listed, else empty.
  selected: string;
  // The text shown when the pane has no module.
  hidden: string;
  pinned: { number: string; heading: string; entry: string } | null;
  study: WordStudyView | null;
  related: { heading: string; keys: string[]; empty: string; error: string } | null;
  filter: string;
  keys: { page: number; pages: number; total: number; items: string[]; error: string };
  // The key chosen in the list, and the entry opened.
  chosenKey: string;
  entry: { key: string; markup: string } | null;
  entryError: string;
}

export interface DictionaryModel extends PartModel {
  readonly view: DictionaryView;
  choose(key: string): void;
  setFilter(filter: string): void;
  stepKeys(by: -1 | 1): void;
  openEntry(key: string): void;
  runStudy(kind: WordStudyKind): void;
  stepVerses(bible: string, by: -1 | 1): void;
  openReference(bible: string, reference: VerseRef): void;
}

export interface DictionaryOptions {
  topics: boolean;
  // Runs once the page shows the last change (the view's next update).
  afterDraw?: (run: () => void) => void;
}

export function createDictionary(parts: StudyParts, options: DictionaryOptions): DictionaryModel {
  const { reading, study, requests, reader } = parts;
  const { topics } = options;
  const afterDraw = options.afterDraw ?? ((run: () => void) => void setTimeout(run, 0));
  const notifier = createNotifier();
  const keysLatest = createLatest();
  const entryLatest = createLatest();
  const relatedLatest = createLatest();
  const studyLatest = createLatest();
  const drop = () => [keysLatest, entryLatest, relatedLatest, studyLatest].forEach((latest) => latest.drop());

  let open = true;
  // A request let the pinned number go: the other parts hear of it once
  // this one has followed its own change.
  let unpinned = false;
  // The entry a request opens, once this part's own change is drawn.
  let opening: { key: string; title: string; serial: number } | null = null;
  let chosen = '';
  let handled = 0;
  let keys: string[] = [];
  let keysPage = 1;
  let studied: { kind: WordStudyKind; bibles: WordStudyBible[] } | null = null;
  const versePages = new Map<string, number>();

  const view: DictionaryView = {
    topics,
    heading: topics ? 'Topics' : 'Dictionary and lexicons',
    modules: [],
    selected: '',
    hidden: '',
    pinned: null,
    study: null,
    related: null,
    filter: '',
    keys: { page: 1, pages: 1, total: 0, items: [], error: '' },
    chosenKey: '',
    entry: null,
    entryError: '',
  };

  const listed = () => dictionaryModules(reading.state.modules, topics);
  const module = () => usedModule(listed(), chosen);

  function showKeys() {
    const shown = paged(keys, keysPage, keysPerPage);
    keysPage = shown.page;
    view.keys = {
      page: shown.page,
      pages: shown.pages,
      total: shown.total,
      items: shown.items,
      error: view.keys.error,
    };
  }

  function showStudy() {
    if (!view.study || !studied) return;
    view.study.bibles = studied.bibles.map((bible) => studiedBible(bible, versePages.get(bible.key) ?? 1));
  }

  function askKeys() {
    const used = module();
    keys = [];
    keysPage = 1;
    view.keys.error = '';
    showKeys();
    keysLatest.drop();
    if (used === '') return;
    keysLatest.settle(
      study('keys', used, keysReference, view.filter),
      (answer) => {
        keys = answer;
        showKeys();
        notifier.changed();
      },
      (text) => {
        view.keys.error = text;
        notifier.changed();
      },
    );
  }

  function askRelated() {
    const used = module();
    const reference = reading.currentReference();
    relatedLatest.drop();
    view.related = { heading: `Topics mentioning ${referenceLabel(reference)}`, keys: [], empty: '', error: '' };
    if (used === '') return;
    relatedLatest.settle(
      study('related-topics', used, reference, reading.state.key),
      (answer) => {
        if (!view.related) return;
        view.related.keys = answer;
        view.related.empty = answer.length === 0 ? noTopics : '';
        notifier.changed();
      },
      (text) => {
        if (!view.related) return;
        view.related.error = text;
        notifier.changed();
      },
    );
  }

  function openEntry(key: string) {
    const used = module();
    view.chosenKey = key;
    view.entry = null;
    view.entryError = '';
    entryLatest.drop();
    notifier.changed();
    if (used === '') return;
    entryLatest.settle(
      study('entry', used, reading.currentReference(), key),
      (markup) => {
        view.entry = { key, markup };
        notifier.changed();
      },
      (text) => {
        view.entryError = text;
        notifier.changed();
      },
    );
  }

  function showPinned() {
    const { strong, dictionary } = reading.state;
    view.pinned =
      !topics && strong !== '' ? { number: strong, heading: pinnedHeading(strong), entry: dictionary } : null;
  }

  // The open request: a module of this pane is chosen, the pinned number
  // let go, and once that is drawn the entry named by the request opens.
  function takeRequest(): boolean {
    const request = requests.dictionary;
    if (request.serial <= 0 || request.serial === handled) return false;
    if (!listed().some((m) => m.key === request.key)) return false;
    handled = request.serial;
    chosen = request.key;
    if (reading.state.strong !== '' || reading.state.dictionary !== '') {
      reading.state.strong = '';
      reading.state.dictionary = '';
      unpinned = true;
    }
    opening = { key: request.key, title: request.title, serial: request.serial };
    return true;
  }

  const modulesWatch = createWatch(() => [reading.state.modules, chosen]);
  const usedWatch = createWatch(() => [module()]);
  const keysWatch = createWatch(() => [module(), view.filter]);
  const relatedWatch = createWatch(() => [module(), ...referenceInputs(reading), reading.state.key]);
  const pinWatch = createWatch(() => [reading.state.strong, reading.state.dictionary]);
  const numberWatch = createWatch(() => [reading.state.strong]);
  const watches = [modulesWatch, usedWatch, keysWatch, relatedWatch, pinWatch, numberWatch];

  function check() {
    if (!open) return;
    let changed = false;
    if (modulesWatch.changed()) {
      const list = listed();
      view.modules = moduleChoices(list);
      view.selected = list.some((m) => m.key === chosen) ? chosen : '';
      view.hidden =
        list.length > 0
          ? ''
          : topics
            ? hiddenTopicsMessage(builtInTitle(reading, builtInTopicsId, builtInTopicsFallback))
            : hiddenLexicons;
      changed = true;
      if (takeRequest()) modulesWatch.changed();
      view.selected = listed().some((m) => m.key === chosen) ? chosen : '';
    }
    if (usedWatch.changed()) {
      // Another module: nothing of it opened yet.
      view.chosenKey = '';
      view.entry = null;
      view.entryError = '';
      entryLatest.drop();
      changed = true;
    }
    if (keysWatch.changed()) {
      askKeys();
      changed = true;
    }
    if (topics && relatedWatch.changed()) {
      askRelated();
      changed = true;
    }
    if (numberWatch.changed()) {
      // Another number pinned: its word study is asked anew.
      studyLatest.drop();
      studied = null;
      versePages.clear();
      view.study = null;
      changed = true;
    }
    if (pinWatch.changed()) {
      showPinned();
      changed = true;
    }
    if (changed) notifier.changed();
    if (opening) {
      const { key, title, serial } = opening;
      opening = null;
      afterDraw(() => {
        // A request without an entry (a module with none) only chooses the module.
        if (open && handled === serial && module() === key && title !== '') openEntry(title);
      });
    }
    if (unpinned) {
      unpinned = false;
      reading.changed();
    }
  }

  const stops = [
    reading.subscribe(check),
    requests.subscribe(() => {
      if (open && takeRequest()) check();
    }),
  ];
  check();

  return {
    view,
    subscribe: notifier.subscribe,
    choose(key) {
      chosen = key;
      check();
    },
    setFilter(filter) {
      view.filter = filter;
      check();
    },
    stepKeys(by) {
      keysPage += by;
      showKeys();
      notifier.changed();
    },
    openEntry,
    runStudy(kind) {
      const number = reading.state.strong;
      const bible = reading.state.key;
      if (number === '' || topics) return;
      studied = null;
      versePages.clear();
      view.study = {
        kind,
        heading: kind === 'words' ? 'Word study' : 'Every occurrence',
        loading: true,
        error: '',
        bibles: [],
      };
      notifier.changed();
      studyLatest.settle(
        study(kind, bible, reading.currentReference(), number),
        (answer) => {
          if (reading.state.strong !== number || !view.study) return;
          const bibles = kind === 'words' ? answer.bibles : answer.bibles.filter((b) => b.key === bible);
          studied = { kind, bibles };
          view.study.loading = false;
          showStudy();
          notifier.changed();
        },
        (text) => {
          if (reading.state.strong !== number || !view.study) return;
          view.study.loading = false;
          view.study.error = text;
          notifier.changed();
        },
      );
    },
    stepVerses(bible, by) {
      const shown = view.study?.bibles.find((b) => b.key === bible);
      if (!shown) return;
      versePages.set(bible, Math.min(Math.max(1, shown.page + by), shown.pages));
      showStudy();
      notifier.changed();
    },
    openReference(bible, reference) {
      reader.openAt(bible, reference.book, reference.chapter);
      reading.goTo({ verse: reference.verse });
    },
    setOpen(next) {
      if (next === open) return;
      open = next;
      if (open) {
        check();
        return;
      }
      for (const watch of watches) watch.forget();
      drop();
    },
    dispose() {
      open = false;
      for (const stop of stops) stop();
      drop();
    },
  };
}
