import { describe, expect, it } from 'vitest';

import {
  codeRefusedText,
  createAssistantPane,
  limitQuestion,
  modelChoices,
  notListedSuffix,
  questionLimit,
  signedInText,
  signInEveryMs,
  signInForMs,
} from './assistant_pane';
import { fakeProgram, type AssistantReport } from './ipc';
import { tick } from './study/test_harness';

function report(company: 'openai' | 'anthropic', more: Partial<AssistantReport['connection']> = {}): AssistantReport {
  return {
    company,
    connection: { acknowledged: true, enabled: true, mode: 'key', model: '', ...more },
    program_present: true,
    sign_in: 'Not signed in',
    subscription: company === 'anthropic',
    subscription_note: '',
  };
}

// A clock and an interval the test moves by hand.
function clock() {
  let now = 0;
  const runs: Array<() => void> = [];
  return {
    timers: {
      now: () => now,
      every(run: () => void) {
        runs.push(run);
        return () => void runs.splice(runs.indexOf(run), 1);
      },
    },
    async advance(ms: number) {
      now += ms;
      for (const run of [...runs]) run();
      await tick();
      await tick();
    },
    get running() {
      return runs.length;
    },
  };
}

function setUp(answers: Record<string, (args: any) => unknown>) {
  const program = fakeProgram({
    assistant_action: ({ action, args }) => {
      const answer = answers[action];
      if (!answer) throw `no ${action}`;
      return answer(args) as never;
    },
  });
  const opened: string[] = [];
  const time = clock();
  const pane = createAssistantPane(
    program,
    {
      openVerse: (key, reference) =>
        void opened.push(`verse ${key} ${reference.book} ${reference.chapter}:${reference.verse}`),
      openNote: (id) => void opened.push(`note ${id}`),
      openDocument: (path, page) => void opened.push(`document ${path} ${page}`),
      openLink: async (url) => void opened.push(url),
    },
    time.timers,
  );
  const actions = () => program.argsOf('assistant_action').map((args) => `${args.company} ${args.action}`);
  return { program, pane, opened, time, actions };
}

it('offers a saved model the list lacks first, marked when the list is not empty', () => {
  const list = [{ id: 'a', name: 'A' }];
  expect(modelChoices(list, 'a')).toEqual(list);
  expect(modelChoices(list, '')).toEqual(list);
  expect(modelChoices(list, 'old')).toEqual([{ id: 'old', name: `old${notListedSuffix}` }, ...list]);
  expect(modelChoices([], 'old')).toEqual([{ id: 'old', name: 'old' }]);
});

it('holds the question to 8,000 UTF-8 bytes as typed, never cutting a character', () => {
  expect(limitQuestion('a'.repeat(questionLimit))).toHaveLength(questionLimit);
  expect(limitQuestion('a'.repeat(questionLimit + 1))).toHaveLength(questionLimit);
  // Hebrew letters are two bytes each, so 3,000 fit; three-byte ones cut at
  // 2,666.
  expect(limitQuestion('ש'.repeat(3000))).toHaveLength(3000);
  expect(limitQuestion('愛'.repeat(3000))).toHaveLength(2666);
  const emoji = limitQuestion('a'.repeat(questionLimit - 2) + '😀');
  expect(emoji).toBe('a'.repeat(questionLimit - 2));
});

describe('the connection', () => {
  it('loads the models with the mode and typed key, and in subscription mode takes the first for a missing saved one', async () => {
    const { pane, program } = setUp({
      settings: () => [report('openai'), report('anthropic', { mode: 'subscription', model: 'gone' })],
      models: () => ({ models: [{ id: 'm1', name: 'Model 1' }], note: 'From your account' }),
    });
    await pane.start();
    expect(pane.state.modelStatus).toBe('From your account');
    await pane.setCompany('anthropic');
    expect(pane.record()?.connection.model).toBe('m1');
    pane.setTypedKey('sk-typed');
    await pane.keyChanged();
    expect(program.argsOf('assistant_action').at(-1)).toEqual({
      action: 'models',
      company: 'anthropic',
      args: { mode: 'subscription', key: 'sk-typed' },
    });
  });

  it('saves the whole connection with the typed key, clears the field and loads the models again, also after a failure', async () => {
    let fail = false;
    const { pane, program, actions } = setUp({
      settings: () => [report('openai', { model: 'gpt' })],
      models: () => ({ models: [], note: '' }),
      save: () => {
        if (fail) throw 'Could not save the key';
        return 'Connection saved';
      },
    });
    await pane.start();
    pane.setTypedKey('sk-1');
    await pane.save();
    expect(pane.state).toMatchObject({ typedKey: '', status: 'Connection saved', busy: false });
    expect(program.argsOf('assistant_action').find((args) => args.action === 'save')?.args).toEqual({
      connection: { acknowledged: true, enabled: true, mode: 'key', model: 'gpt' },
      key: 'sk-1',
    });
    fail = true;
    await pane.save();
    expect(pane.state.status).toBe('Could not save the key');
    expect(actions().slice(-2)).toEqual(['openai save', 'openai models']);
  });

  it('turns the connection off and saves it when the caution is unticked', async () => {
    const { pane, program } = setUp({
      settings: () => [report('openai')],
      models: () => ({ models: [], note: '' }),
      save: () => 'Saved',
    });
    await pane.start();
    pane.setTypedKey('sk-half-typed');
    await pane.setAcknowledged(false);
    const saved = program.argsOf('assistant_action').find((args) => args.action === 'save');
    expect(saved?.args).toEqual({
      connection: { acknowledged: false, enabled: false, mode: 'key', model: '' },
      key: '',
    });
    expect(pane.canAsk()).toBe(false);
  });

  it('shows only what it can when the settings fail', async () => {
    const { pane } = setUp({ settings: () => Promise.reject('poisoned lock: another task failed inside') });
    await pane.start();
    expect(pane.record()).toBeUndefined();
    expect(pane.state.status).toBe('poisoned lock: another task failed inside');
    await pane.loadModels();
    expect(pane.state.modelStatus).toBe('');
  });
});

describe('the Claude sign-in', () => {
  const answers = (status: () => string) => ({
    settings: () => [report('openai'), report('anthropic', { mode: 'subscription' })],
    models: () => ({ models: [], note: '' }),
    sign_in: () => 'Sign in in the browser that opened.',
    sign_in_status: status,
    sign_in_code: ({ code }: { code: string }) => (code === 'good' ? 'Signed in as you@example.com' : 'Not signed in'),
  });

  it('polls every 3 s until signed in, then loads the models', async () => {
    let text = '';
    const { pane, time, actions } = setUp(answers(() => text));
    await pane.start();
    await pane.setCompany('anthropic');
    await pane.signIn();
    expect(pane.state).toMatchObject({ signingIn: true, status: 'Sign in in the browser that opened.' });
    await time.advance(signInEveryMs);
    expect(pane.record()?.sign_in).toBe('Not signed in');
    text = 'Waiting for the browser';
    await time.advance(signInEveryMs);
    expect(pane.record()?.sign_in).toBe('Waiting for the browser');
    text = 'Signed in as you@example.com';
    await time.advance(signInEveryMs);
    expect(pane.state).toMatchObject({ signingIn: false, status: signedInText });
    expect(time.running).toBe(0);
    expect(actions().at(-1)).toBe('anthropic models');
  });

  it('stops after ten minutes without news, a failed poll counting as none', async () => {
    const { pane, time } = setUp(
      answers(() => {
        throw 'The Claude program did not answer';
      }),
    );
    await pane.start();
    await pane.setCompany('anthropic');
    await pane.signIn();
    await time.advance(signInForMs - 1);
    expect(pane.state.signingIn).toBe(true);
    await time.advance(1);
    expect(pane.state.signingIn).toBe(false);
    expect(time.running).toBe(0);
  });

  it('stops polling before it sends a code, and says whether the code signed in', async () => {
    const { pane, time, program } = setUp(answers(() => ''));
    await pane.start();
    await pane.setCompany('anthropic');
    await pane.signIn();
    pane.setCode('  bad ');
    await pane.finishSignIn();
    expect(time.running).toBe(0);
    expect(pane.state).toMatchObject({ signingIn: false, code: '', status: codeRefusedText });
    expect(program.argsOf('assistant_action').at(-1)?.args).toEqual({ code: 'bad' });
    pane.setCode('good');
    await pane.finishSignIn();
    expect(pane.state.status).toBe(signedInText);
    expect(pane.record()?.sign_in).toBe('Signed in as you@example.com');
  });
});

describe('asking', () => {
  it('asks only with a connection on and a question not blank, and opens the sources', async () => {
    const { pane, opened } = setUp({
      settings: () => [report('openai')],
      models: () => ({ models: [], note: '' }),
      ask: () => ({
        text: 'See [1] and [2].',
        sources: [
          {
            id: '1',
            label: 'John 3:16 (KJV)',
            target: { kind: 'verse', key: '/m/kjv.bible', reference: { book: 'JHN', chapter: 3, verse: 16, part: '' } },
            text: '',
          },
          { id: '2', label: 'My note', target: { kind: 'note', id: 'n1' }, text: '' },
          {
            id: '3',
            label: 'book.pdf, page 4',
            target: { kind: 'document', path: '/lib/book.pdf', page: 4 },
            text: '',
          },
        ],
        readmes: [],
        warnings: [],
      }),
    });
    await pane.start();
    pane.setQuestion('   ');
    expect(pane.canAsk()).toBe(false);
    pane.setQuestion('What is love?');
    expect(pane.canAsk()).toBe(true);
    await pane.ask();
    expect(pane.state).toMatchObject({ busy: false, status: '' });
    for (const source of pane.state.answer!.sources) pane.open(source);
    expect(opened).toEqual(['verse /m/kjv.bible JHN 3:16', 'note n1', 'document /lib/book.pdf 4']);
  });

  it('shows a refused question as the program said it, with no answer', async () => {
    const { pane } = setUp({
      settings: () => [report('openai')],
      models: () => ({ models: [], note: '' }),
      ask: () => Promise.reject('An assistant request is already running'),
    });
    await pane.start();
    pane.setQuestion('Why?');
    await pane.ask();
    expect(pane.state).toMatchObject({ answer: null, busy: false, status: 'An assistant request is already running' });
  });
});
