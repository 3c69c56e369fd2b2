// The mentions part of the study stacks: the pages of the user's indexed
// documents that cite the current reference, each opening its document at
// that page.

import { libraryAction, type Mention } from '../ipc';
import { createLatest } from './request';
import { createFollower, createNotifier, referenceInputs, type PartModel, type StudyParts } from './part';

export const noMentions = 'No indexed documents cite this verse.';

// The last part of a path, split at "/" or "\".
export function fileName(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1];
}

export function mentionLabel(hit: Mention): string {
  const label = `${fileName(hit.path)} · page ${hit.page}`;
  return hit.machine_read ? `${label} · Machine-read` : label;
}

export interface MentionsView {
  message: string;
  hits: Array<Mention & { label: string }>;
  // Shown when there are no hits: the failure's text, else the empty text.
  empty: string;
  loaded: boolean;
}

export interface MentionsModel extends PartModel {
  readonly view: MentionsView;
  open(hit: Mention): void;
}

export interface MentionsOptions {
  // Opens a document at a page in the Document pane.
  openDocument(path: string, page: number): void;
}

export function createMentions(parts: StudyParts, options: MentionsOptions): MentionsModel {
  const { reading, program } = parts;
  const notifier = createNotifier();
  const latest = createLatest();
  const view: MentionsView = { message: '', hits: [], empty: '', loaded: false };

  function run() {
    const reference = reading.currentReference();
    const scheme = reading.module(reading.state.key)?.metadata.versification || 'eng';
    view.message = '';
    view.hits = [];
    view.empty = '';
    view.loaded = false;
    latest.drop();
    notifier.changed();
    latest.settle(
      libraryAction(program, 'mentions', { reference, scheme }),
      (answer) => {
        view.message = answer.message ?? '';
        view.hits = answer.hits.map((hit) => ({ ...hit, label: mentionLabel(hit) }));
        view.empty = answer.hits.length === 0 ? noMentions : '';
        view.loaded = true;
        notifier.changed();
      },
      (text) => {
        view.empty = text;
        view.loaded = true;
        notifier.changed();
      },
    );
  }

  const follower = createFollower({
    sources: [reading],
    inputs: () => [...referenceInputs(reading), reading.state.key],
    run,
    drop: () => latest.drop(),
  });

  return {
    view,
    subscribe: notifier.subscribe,
    open: (hit) => options.openDocument(hit.path, hit.page),
    setOpen: follower.setOpen,
    dispose: follower.dispose,
  };
}
