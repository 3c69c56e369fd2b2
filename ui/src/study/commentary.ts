// The Commentary pane (and the Commentary section of the study stacks): the
// commentaries that cover the current reference in the module chosen, the
// module choice with its open request, and the texts shown when none does.

import { referenceLabel } from '../books';
import type { CommentaryItem, Installed } from '../ipc';
import { createLatest } from './request';
import {
  builtInTitle,
  createFollower,
  createNotifier,
  moduleChoices,
  verseInputs,
  usedModule,
  type ModuleChoice,
  type PartModel,
  type StudyParts,
} from './part';

export const noCommentary = 'No commentary covers this verse.';
// The built-in concise commentary, named when no commentary is installed.
export const builtInCommentaryId = 'scofield';
const builtInCommentaryFallback = 'The built-in commentary';
const crossReferenceTitle = 'Treasury of Scripture Knowledge';

// The commentaries shown: every installed commentary but the cross-reference
// source (the Treasury of Scripture Knowledge), which the Cross references
// pane reads.
export function commentaryModules(modules: readonly Installed[]): Installed[] {
  return modules.filter(
    (m) =>
      m.metadata.kind === 'commentary' &&
      m.metadata.title !== crossReferenceTitle &&
      m.metadata.short_name.toLowerCase() !== 'tsk',
  );
}

export function articleHeading(item: CommentaryItem): string {
  return `${referenceLabel(item.start)} – ${referenceLabel(item.end)}`;
}

export function hiddenCommentaryMessage(title: string): string {
  return `${title} explains passages and is hidden. Show it again in Library → Built-in books.`;
}

export interface CommentaryView {
  modules: ModuleChoice[];
  // The select's value: the chosen module while installed, else empty
  // ("Choose commentary").
  selected: string;
  label: string;
  articles: Array<{ heading: string; markup: string }>;
  // Shown when there are no articles: the empty or the hidden-book text.
  empty: string;
  error: string;
}

export interface CommentaryModel extends PartModel {
  readonly view: CommentaryView;
  choose(key: string): void;
}

export function createCommentary(parts: StudyParts): CommentaryModel {
  const { reading, study, requests } = parts;
  const notifier = createNotifier();
  const latest = createLatest();
  let chosen = '';
  let handled = 0;
  const view: CommentaryView = { modules: [], selected: '', label: '', articles: [], empty: '', error: '' };

  const modules = () => commentaryModules(reading.state.modules);

  function run() {
    const listed = modules();
    const module = usedModule(listed, chosen);
    const bible = reading.state.key;
    const reference = reading.currentReference();
    view.modules = moduleChoices(listed);
    view.selected = listed.some((m) => m.key === chosen) ? chosen : '';
    view.label = referenceLabel(reference);
    view.articles = [];
    view.error = '';
    view.empty =
      module === ''
        ? hiddenCommentaryMessage(builtInTitle(reading, builtInCommentaryId, builtInCommentaryFallback))
        : '';
    if (module !== '' && bible === '') view.empty = noCommentary;
    latest.drop();
    notifier.changed();
    if (module === '' || bible === '') return;
    latest.settle(
      study('commentary', module, reference, bible),
      (items) => {
        view.articles = items.map((item) => ({ heading: articleHeading(item), markup: item.markup }));
        view.empty = items.length === 0 ? noCommentary : '';
        notifier.changed();
      },
      (text) => {
        view.error = text;
        notifier.changed();
      },
    );
  }

  // The open request: its module becomes the chosen one.
  function takeRequest() {
    const request = requests.commentary;
    if (request.serial <= 0 || request.serial === handled) return;
    handled = request.serial;
    chosen = request.key;
  }
  takeRequest();

  const follower = createFollower({
    sources: [reading],
    inputs: () => [...verseInputs(reading), chosen],
    run,
    drop: () => latest.drop(),
  });
  const stopRequests = requests.subscribe(() => {
    takeRequest();
    follower.check();
  });

  return {
    view,
    subscribe: notifier.subscribe,
    choose(key) {
      chosen = key;
      follower.check();
    },
    setOpen: follower.setOpen,
    dispose() {
      stopRequests();
      follower.dispose();
    },
  };
}
