// A window's study parts over the in-memory program, for the study tests:
// a catalogue of modules, chapters, and the study actions answered by one
// function per action (a thrown text fails that request).

import {
  fakeProgram,
  type BuiltIn,
  type FakeCommands,
  type FakeProgramOf,
  type Installed,
  type StudyAction,
  type StudyRequest,
  type Verse,
} from '../ipc';
import { createMarkup } from '../markup/markup';
import { createReader } from '../reader';
import { createReading, type Reading } from '../reading_state';
import { createUndoList, type UndoList } from '../undo_list';
import { createOpenRequests } from './open_requests';
import type { StudyParts } from './part';
import { createStudy } from './request';

export function installed(
  key: string,
  kind: string,
  title: string,
  more: { short?: string; versification?: string; id?: string; direction?: string; books?: string[] } = {},
): Installed {
  return {
    key,
    metadata: {
      id: more.id ?? key.replace(/^.*\/|\..*$/g, ''),
      kind,
      title,
      short_name: more.short ?? title.slice(0, 3).toUpperCase(),
      language: 'en',
      direction: more.direction ?? 'ltr',
      versification: more.versification ?? 'eng',
    },
    books: (more.books ?? (kind === 'bible' ? ['GEN', 'JHN'] : [])).map((code) => ({
      code,
      name: code === 'GEN' ? 'Genesis' : code === 'JHN' ? 'John' : code,
      chapters: kind === 'bible' ? 50 : 0,
    })),
  };
}

export const kjv = installed('/m/bibles/crosswire-kjv.bible', 'bible', 'King James Version', { short: 'KJV' });
export const web = installed('/m/bibles/web.bible', 'bible', 'World English Bible', { short: 'WEB' });

export function verse(book: string, chapter: number, number: number, markup = `${book} ${chapter}:${number}`): Verse {
  return {
    reference: { book, chapter, verse: number, part: '' },
    end_verse: number,
    markup,
    paragraph: false,
    notes: [],
    headings: [],
  };
}

export type StudyHandlers = { [A in StudyAction]?: (request: StudyRequest) => unknown };

export const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

export interface Harness {
  parts: StudyParts;
  program: FakeProgramOf;
  reading: Reading;
  undo: UndoList;
  // Every study request sent, batched or alone, in order.
  requests(): StudyRequest[];
  // The study_batch calls, each its requests.
  batches(): StudyRequest[][];
  settle(): Promise<void>;
  saves(): number;
  setCatalogue(modules: Installed[], builtIn?: BuiltIn[]): Promise<void>;
}

export async function harness(
  modules: Installed[],
  study: StudyHandlers,
  options: { builtIn?: BuiltIn[]; commands?: FakeCommands; chapter?: (book: string, chapter: number) => Verse[] } = {},
): Promise<Harness> {
  let catalogue = { built_in: options.builtIn ?? [], modules, refused: [] };
  const answer = async (request: StudyRequest) => {
    const handler = study[request.action];
    if (!handler) throw `No ${request.action} here`;
    return handler(request);
  };
  const program = fakeProgram({
    module_catalog: () => catalogue,
    read_chapter: ({ book, chapter }) =>
      options.chapter?.(book, chapter) ?? [verse(book, chapter, 1), verse(book, chapter, 2), verse(book, chapter, 3)],
    map_reference: ({ reference }) => ({ references: [reference], message: null }),
    strong_entry: ({ number }) => `<b>${number}</b> entry`,
    study_batch: async ({ requests }) =>
      Promise.all(
        requests.map((request) =>
          answer(request).then(
            (value) => ({ value: value as never, error: null }),
            (reason) => ({ value: null, error: String(reason) }),
          ),
        ),
      ),
    study_query: async (request) => (await answer(request)) as never,
    ...options.commands,
  });
  const reading = createReading({ program });
  const undo = createUndoList();
  const reader = createReader({ reading, program, undo });
  const markup = createMarkup({ program, reading });
  let saves = 0;
  const settle = async () => {
    for (let i = 0; i < 6; i++) {
      await tick();
      await reader.settled();
    }
  };
  await reading.restore(null, () => (saves += 1));
  await settle();
  const parts: StudyParts = {
    reading,
    reader,
    markup,
    study: createStudy(program),
    requests: createOpenRequests(),
    undo,
    program,
  };
  return {
    parts,
    program,
    reading,
    undo,
    requests: () =>
      program.calls.flatMap((call) =>
        call.cmd === 'study_batch'
          ? (call.args as { requests: StudyRequest[] }).requests
          : call.cmd === 'study_query'
            ? [call.args as StudyRequest]
            : [],
      ),
    batches: () => program.argsOf('study_batch').map((args) => args.requests),
    settle,
    saves: () => saves,
    async setCatalogue(next, builtIn = catalogue.built_in) {
      catalogue = { built_in: builtIn, modules: next, refused: [] };
      await reading.refreshCatalogue(true);
      await settle();
    },
  };
}
