// The contents of the nine study panes: each pane's models made over the
// window's parts and its view mounted into the pane's body. A closed pane
// whose body the workspace keeps for an undo stops following the reading
// state; brought back, it follows again.

import './study.css';

import { mount, tick, unmount, type Component } from 'svelte';

import type { PaneId } from '../layout_rules';
import * as pageEvents from '../page_events';
import type { PaneContent } from '../workspace';
import { createCommentary } from './commentary';
import CommentaryPart from './CommentaryPart.svelte';
import { createComparison } from './comparison';
import ComparisonPart from './ComparisonPart.svelte';
import { createDictionary } from './dictionary';
import DictionaryPart from './DictionaryPart.svelte';
import { createMentions, type MentionsOptions } from './mentions';
import { createParallel } from './parallel';
import ParallelPane from './ParallelPane.svelte';
import type { PartModel, StudyParts } from './part';
import { createReferences } from './references';
import ReferencesPart from './ReferencesPart.svelte';
import type { StackKind, StackModels } from './stack';
import StudyStack from './StudyStack.svelte';
import { createWords } from './words';
import WordsPart from './WordsPart.svelte';

export type StudyPaneId = Extract<
  PaneId,
  | 'commentary'
  | 'dictionary'
  | 'references'
  | 'topics'
  | 'words'
  | 'comparison'
  | 'parallel'
  | 'resources'
  | 'inspector'
>;

// Runs once the page shows the change just made.
const afterDraw = (run: () => void) => void tick().then(run);

interface Mounted<Props extends Record<string, unknown>> {
  models: PartModel[];
  component: Component<Props>;
  props: Props;
}

function content<Props extends Record<string, unknown>>(make: () => Mounted<Props>): PaneContent {
  return (body) => {
    const { models, component, props } = make();
    const shown = mount(component, { target: body, props });
    const setOpen = (open: boolean) => {
      for (const model of models) model.setOpen(open);
    };
    const stops = [
      pageEvents.listen('pane-parked', () => setOpen(false), body),
      pageEvents.listen('pane-shown', () => setOpen(true), body),
    ];
    return () => {
      for (const stop of stops) stop();
      void unmount(shown);
      for (const model of models) model.dispose();
    };
  };
}

type PartProps<M> = { model: M; markup: StudyParts['markup']; reading: StudyParts['reading'] };

function part<M extends PartModel>(parts: StudyParts, make: () => M, component: Component<PartProps<M>>): PaneContent {
  return content(() => {
    const model = make();
    return { models: [model], component, props: { model, markup: parts.markup, reading: parts.reading } };
  });
}

function stack(parts: StudyParts, documents: MentionsOptions, kind: StackKind): PaneContent {
  return content(() => {
    const models: StackModels = {
      commentary: createCommentary(parts),
      references: createReferences(parts),
      topics: createDictionary(parts, { topics: true, afterDraw }),
      mentions: createMentions(parts, documents),
    };
    if (kind === 'inspector') {
      models.comparison = createComparison(parts);
      models.words = createWords(parts);
    } else {
      models.dictionary = createDictionary(parts, { topics: false, afterDraw });
    }
    return {
      models: Object.values(models) as PartModel[],
      component: StudyStack,
      props: { kind, models, markup: parts.markup, reading: parts.reading },
    };
  });
}

// `documents` opens a document of the library at a page, in the Document
// pane.
export function studyContents(parts: StudyParts, documents: MentionsOptions): Record<StudyPaneId, PaneContent> {
  return {
    commentary: part(parts, () => createCommentary(parts), CommentaryPart),
    comparison: part(parts, () => createComparison(parts), ComparisonPart),
    references: part(parts, () => createReferences(parts), ReferencesPart),
    words: part(parts, () => createWords(parts), WordsPart),
    dictionary: part(parts, () => createDictionary(parts, { topics: false, afterDraw }), DictionaryPart),
    topics: part(parts, () => createDictionary(parts, { topics: true, afterDraw }), DictionaryPart),
    parallel: part(parts, () => createParallel(parts), ParallelPane),
    resources: stack(parts, documents, 'resources'),
    inspector: stack(parts, documents, 'inspector'),
  };
}
