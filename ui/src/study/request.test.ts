import { describe, expect, it } from 'vitest';

import { fakeProgram, type StudyBatchEntry, type VerseRef } from '../ipc';
import { createLatest, createStudy, missingResponse } from './request';

const at: VerseRef = { book: 'JHN', chapter: 3, verse: 16, part: '' };
const settled = <T>(promise: Promise<T>) =>
  promise.then(
    (value) => ({ value }),
    (reason: unknown) => ({ reason }),
  );

describe('the study request function', () => {
  it('sends the requests of one turn as one study_batch and answers them by position', async () => {
    const program = fakeProgram({
      study_batch: ({ requests }) => requests.map((r) => ({ value: `${r.action} of ${r.key}`, error: null })),
    });
    const study = createStudy(program);
    const answers = [study('commentary', 'c', at, 'b'), study('compare', 'b', at), study('references', 'b', at)];
    expect(program.calls).toHaveLength(0);
    expect(await Promise.all(answers)).toEqual(['commentary of c', 'compare of b', 'references of b']);
    expect(program.argsOf('study_batch')).toEqual([
      {
        requests: [
          { action: 'commentary', key: 'c', reference: at, query: 'b' },
          { action: 'compare', key: 'b', reference: at, query: '' },
          { action: 'references', key: 'b', reference: at, query: '' },
        ],
      },
    ]);
    await study('keys', 'd', at, 'x');
    expect(program.argsOf('study_batch')).toHaveLength(2);
  });

  it('sends a word study alone, at once, as study_query', async () => {
    const program = fakeProgram({
      study_query: (request) => ({ entry: request.query, bibles: [] }),
      study_batch: ({ requests }) => requests.map(() => ({ value: [], error: null })),
    });
    const study = createStudy(program);
    const words = study('words', 'b', at, 'H430');
    const keys = study('keys', 'd', at);
    const occurrences = study('occurrences', 'b', at, 'G26');
    expect(program.calls.map((call) => call.cmd)).toEqual(['study_query', 'study_query']);
    expect((await words).entry).toBe('H430');
    expect((await occurrences).entry).toBe('G26');
    await keys;
    expect(program.argsOf('study_batch')[0].requests.map((r) => r.action)).toEqual(['keys']);
  });

  const cases: Array<{ name: string; answer: () => unknown; expected: Array<{ value?: unknown; reason?: unknown }> }> =
    [
      {
        name: 'an answer shorter than the requests rejects the rest as missing',
        answer: () => [{ value: 'one', error: null }],
        expected: [{ value: 'one' }, { reason: missingResponse }, { reason: missingResponse }],
      },
      {
        name: 'an entry with an error text rejects that request only; an empty error does not',
        answer: (): StudyBatchEntry[] => [
          { value: null, error: 'This module is no longer installed' },
          { value: 'two', error: '' },
          { value: null, error: null },
        ],
        expected: [{ reason: 'This module is no longer installed' }, { value: 'two' }, { value: null }],
      },
      {
        name: 'a failed call rejects every request of the batch with its sentence',
        answer: () => {
          throw 'poisoned lock: another task failed inside';
        },
        expected: Array(3).fill({ reason: 'poisoned lock: another task failed inside' }),
      },
      {
        name: 'an answer that is not a list leaves every request missing',
        answer: () => ({ value: 1 }),
        expected: Array(3).fill({ reason: missingResponse }),
      },
    ];
  for (const { name, answer, expected } of cases) {
    it(name, async () => {
      const program = fakeProgram({ study_batch: answer as never });
      const study = createStudy(program);
      const all = ['entry', 'keys', 'compare'].map((action) => settled(study(action as 'keys', 'k', at)));
      expect(await Promise.all(all)).toEqual(expected);
    });
  }

  it('rejects a failed word study with the program’s sentence', async () => {
    const program = fakeProgram({
      study_query: () => {
        throw 'Invalid Strong’s number';
      },
    });
    await expect(createStudy(program)('words', 'b', at, 'X1')).rejects.toBe('Invalid Strong’s number');
  });
});

describe('latest requests', () => {
  it('keeps only the newest request current, and none after a drop', () => {
    const latest = createLatest();
    const first = latest.take();
    const second = latest.take();
    expect([first(), second()]).toEqual([false, true]);
    latest.drop();
    expect(second()).toBe(false);
  });
});
