// The Study companions and Verse inspector panes: one scrolling stack of
// foldable sections, headed by the current reference, each section one of
// the study parts.

import type { CommentaryModel } from './commentary';
import type { ComparisonModel } from './comparison';
import type { DictionaryModel } from './dictionary';
import type { MentionsModel } from './mentions';
import type { ReferencesModel } from './references';
import type { WordsModel } from './words';

export type StackKind = 'resources' | 'inspector';

export type SectionPart =
  'comparison' | 'commentary' | 'words' | 'dictionary' | 'references' | 'topics' | 'notes' | 'mentions';

export interface StackSection {
  part: SectionPart;
  title: string;
}

export const notesSectionText = 'Your notes on this verse are in the Notes pane.';

// The sections in their order; the pages of the user's documents that cite
// the verse come last in both stacks.
export function stackSections(kind: StackKind): StackSection[] {
  const inspector = kind === 'inspector';
  const sections: StackSection[] = [];
  if (inspector) sections.push({ part: 'comparison', title: 'Across your Bibles' });
  sections.push({ part: 'commentary', title: 'Commentary' });
  sections.push(
    inspector ? { part: 'words', title: 'Words and meanings' } : { part: 'dictionary', title: 'Dictionary' },
  );
  sections.push({ part: 'references', title: 'Cross references' });
  sections.push({ part: 'topics', title: 'Topics' });
  if (inspector) sections.push({ part: 'notes', title: 'Your notes' });
  sections.push({ part: 'mentions', title: 'Mentioned in your library' });
  return sections;
}

// The models of a stack's parts.
export interface StackModels {
  comparison?: ComparisonModel;
  commentary: CommentaryModel;
  words?: WordsModel;
  dictionary?: DictionaryModel;
  references: ReferencesModel;
  topics: DictionaryModel;
  mentions: MentionsModel;
}
