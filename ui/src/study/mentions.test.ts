import { describe, expect, it } from 'vitest';

import type { Mentions } from '../ipc';
import { createMentions, fileName, mentionLabel, noMentions } from './mentions';
import { harness, installed, kjv } from './test_harness';

describe('a mention’s line', () => {
  const cases: Array<[string, string, boolean, string]> = [
    ['a Unix path', '/home/u/Study/Romans notes.pdf', false, 'Romans notes.pdf · page 3'],
    ['a Windows path, read by text recognition', 'C:\\Books\\scan.png', true, 'scan.png · page 3 · Machine-read'],
    ['a bare name', 'sermon.txt', false, 'sermon.txt · page 3'],
  ];
  for (const [name, path, machine, expected] of cases) {
    it(name, () => expect(mentionLabel({ path, page: 3, machine_read: machine })).toBe(expected));
  }
  it('takes the last part of a path', () => expect(fileName('a/b\\c')).toBe('c'));
});

describe('the mentions part', () => {
  const org = installed('/m/bibles/org.bible', 'bible', 'Original', { versification: 'org' });

  async function mentions(answer: (args: { reference: unknown; scheme: string }) => Mentions | Promise<Mentions>) {
    const opened: Array<[string, number]> = [];
    const t = await harness(
      [org, kjv],
      {},
      { commands: { library_action: ({ args }) => answer(args as { reference: unknown; scheme: string }) } },
    );
    const part = createMentions(t.parts, { openDocument: (path, page) => opened.push([path, page]) });
    await t.settle();
    return { t, part, opened };
  }

  it('asks for the current reference in the current Bible’s numbering and opens a hit', async () => {
    const { t, part, opened } = await mentions(() => ({
      hits: [{ path: '/d/a.pdf', page: 2, machine_read: false }],
      message: 'Some documents are still being read.',
    }));
    expect(t.program.argsOf('library_action')).toEqual([
      { action: 'mentions', args: { reference: { book: 'GEN', chapter: 1, verse: 1, part: '' }, scheme: 'eng' } },
    ]);
    expect(part.view.message).toBe('Some documents are still being read.');
    expect(part.view.hits.map((h) => h.label)).toEqual(['a.pdf · page 2']);
    part.open(part.view.hits[0]);
    expect(opened).toEqual([['/d/a.pdf', 2]]);

    await t.parts.reader.showBible(org.key);
    await t.settle();
    expect((t.program.argsOf('library_action').at(-1)?.args as { scheme: string }).scheme).toBe('org');
  });

  it('says when no document cites the verse, or why the question failed', async () => {
    const none = await mentions(() => ({ hits: [], message: null }));
    expect(none.part.view.empty).toBe(noMentions);
    const failed = await mentions(() => {
      throw 'Unknown library action';
    });
    expect(failed.part.view.empty).toBe('Unknown library action');
  });
});
