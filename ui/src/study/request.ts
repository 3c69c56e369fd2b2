// The study request function of a window: every pane asks the program
// through it. Requests made in one turn of the page (one change of the
// location reaches every pane in the same turn) go together as one
// study_batch call, sent once the running code has finished; the answers
// come back by position. The two word-study actions may have to build a
// word index first, so they go alone as study_query.
//
// Beside it, `createLatest`: how a pane numbers its requests of one
// purpose, so that only the answer of the latest one is used.

import {
  failureText,
  type Program,
  type StudyAction,
  type StudyAnswers,
  type StudyBatchEntry,
  type StudyRequest,
  type VerseRef,
} from '../ipc';

export const missingResponse = 'Study response is missing';

export type Study = <A extends StudyAction>(
  action: A,
  key: string,
  reference: VerseRef,
  query?: string,
) => Promise<StudyAnswers[A]>;

interface Pending {
  request: StudyRequest;
  resolve(value: unknown): void;
  reject(reason: string): void;
}

export function isWordStudy(action: StudyAction): boolean {
  return action === 'words' || action === 'occurrences';
}

// `atTurnEnd` runs its task after the running code and before the next
// event of the page.
export function createStudy(program: Program, atTurnEnd: (task: () => void) => void = queueMicrotask): Study {
  let pending: Pending[] = [];

  async function send() {
    const batch = pending;
    pending = [];
    let answers: StudyBatchEntry[];
    try {
      answers = await program.invoke('study_batch', { requests: batch.map((item) => item.request) });
    } catch (reason) {
      const text = failureText(reason);
      for (const item of batch) item.reject(text);
      return;
    }
    batch.forEach((item, index) => {
      const entry = Array.isArray(answers) ? answers[index] : undefined;
      if (entry === undefined || entry === null || typeof entry !== 'object') item.reject(missingResponse);
      else if (typeof entry.error === 'string' && entry.error !== '') item.reject(entry.error);
      else item.resolve(entry.value);
    });
  }

  return <A extends StudyAction>(action: A, key: string, reference: VerseRef, query = '') => {
    const request: StudyRequest = { action, key, reference: { ...reference }, query };
    if (isWordStudy(action)) {
      return program.invoke('study_query', request).then(
        (value) => value as unknown as StudyAnswers[A],
        (reason) => Promise.reject(failureText(reason)),
      );
    }
    return new Promise<StudyAnswers[A]>((resolve, reject) => {
      if (pending.length === 0) atTurnEnd(() => void send());
      pending.push({ request, resolve: resolve as (value: unknown) => void, reject });
    });
  };
}

// Numbers the requests of one purpose: `take()` starts a request and
// answers whether it is still the latest; `drop()` makes every request
// under way stale (the inputs changed, or the pane was closed); `settle`
// takes a number for a request and hands on its outcome only while it is
// the latest: its value to `use`, a failure's text to `failed`.
export interface Latest {
  take(): () => boolean;
  drop(): void;
  settle<T>(asked: Promise<T>, use: (value: T) => void, failed?: (text: string) => void): void;
}

export function createLatest(): Latest {
  let serial = 0;
  const take = () => {
    const mine = ++serial;
    return () => mine === serial;
  };
  return {
    take,
    drop() {
      serial += 1;
    },
    settle(asked, use, failed = () => {}) {
      const current = take();
      asked.then(
        (value) => {
          if (current()) use(value);
        },
        (reason) => {
          if (current()) failed(failureText(reason));
        },
      );
    },
  };
}
