// The assistant pane: one outside language-model service per company, its
// connection (caution, on or off, key or subscription, model), the Claude
// sign-in, a question and its answer with numbered sources, and the log of
// what was sent. Every operation is the one command `assistant_action`; the
// pane holds no assistant logic. The view (AssistantPane.svelte) shows
// this state and forwards what the user does.

import {
  failureText,
  type AssistantActionName,
  type AssistantActions,
  type AssistantAnswer,
  type AssistantCompany,
  type AssistantReport,
  type AssistantSource,
  type Program,
  type VerseRef,
} from './ipc';

export const companies: ReadonlyArray<{ id: AssistantCompany; label: string }> = [
  { id: 'openai', label: 'ChatGPT (OpenAI)' },
  { id: 'anthropic', label: 'Claude (Anthropic)' },
];

export const loadingModelsText = 'Loading the list of models…';
export const searchingText = 'Searching shared application sources…';
export const signedInText = 'Signed in to Claude. Choose a model and click Save connection.';
export const codeRefusedText = 'That code did not sign in. Click Sign in to Claude and try again.';
export const logClearedText = 'Log cleared';
export const emptyLogText = 'No requests logged';
export const notListedSuffix = ' (not in your account’s list)';
// The question's limit, in UTF-8 bytes as typed (as the program counts).
export const questionLimit = 8000;
export const signInEveryMs = 3000;
export const signInForMs = 10 * 60 * 1000;

export interface Model {
  id: string;
  name: string;
}

export interface AssistantState {
  statuses: AssistantReport[];
  company: AssistantCompany;
  typedKey: string;
  question: string;
  status: string;
  busy: boolean;
  log: string | null;
  answer: AssistantAnswer | null;
  models: Model[];
  modelStatus: string;
  loadingModels: boolean;
  signingIn: boolean;
  code: string;
}

// What opening a source does to the rest of the window.
export interface AssistantHooks {
  openVerse(key: string, reference: VerseRef): void;
  openNote(id: string): void;
  // Makes it the open document at that page (which shows the Document pane).
  openDocument(path: string, page: number): void;
  openLink(url: string): Promise<void>;
}

export interface AssistantPane {
  readonly state: AssistantState;
  start(): Promise<void>;
  // The selected company's status record, if the program gave one.
  record(): AssistantReport | undefined;
  choices(): Model[];
  setCompany(company: AssistantCompany): Promise<void>;
  setAcknowledged(on: boolean): Promise<void>;
  setEnabled(on: boolean): void;
  setMode(mode: 'key' | 'subscription'): Promise<void>;
  setModel(model: string): void;
  setTypedKey(key: string): void;
  keyChanged(): Promise<void>;
  loadModels(): Promise<void>;
  save(): Promise<void>;
  signIn(): Promise<void>;
  setCode(code: string): void;
  finishSignIn(): Promise<void>;
  setQuestion(text: string): void;
  canAsk(): boolean;
  ask(): Promise<void>;
  open(source: AssistantSource): void;
  link(url: string): Promise<void>;
  viewLog(): Promise<void>;
  clearLog(): Promise<void>;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

// The model list offered: the saved model first when the list lacks it,
// marked so when the list is not empty.
export function modelChoices(models: readonly Model[], saved: string): Model[] {
  if (saved === '' || models.some((model) => model.id === saved)) return [...models];
  return [{ id: saved, name: models.length > 0 ? saved + notListedSuffix : saved }, ...models];
}

const encoder = new TextEncoder();

// The question as typed cut to the limit in UTF-8 bytes, never inside a
// character.
export function limitQuestion(text: string): string {
  if (encoder.encode(text).length <= questionLimit) return text;
  let bytes = 0;
  let end = 0;
  for (const character of text) {
    const size = encoder.encode(character).length;
    if (bytes + size > questionLimit) break;
    bytes += size;
    end += character.length;
  }
  return text.slice(0, end);
}

export function warningLine(warning: { folder: string; path: string; reason: string }): string {
  return `Folder not shared: ${warning.folder}. ${warning.reason} (${warning.path})`;
}

export function createAssistantPane(
  program: Program,
  hooks: AssistantHooks,
  timers: { now(): number; every(run: () => void, ms: number): () => void } = {
    now: () => Date.now(),
    every: (run, ms) => {
      const id = setInterval(run, ms);
      return () => clearInterval(id);
    },
  },
): AssistantPane {
  const state: AssistantState = {
    statuses: [],
    company: 'openai',
    typedKey: '',
    question: '',
    status: '',
    busy: false,
    log: null,
    answer: null,
    models: [],
    modelStatus: '',
    loadingModels: false,
    signingIn: false,
    code: '',
  };
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  let stopPolling: (() => void) | null = null;
  let modelsAsked = 0;

  function act<A extends AssistantActionName>(
    action: A,
    args: AssistantActions[A]['args'],
  ): Promise<AssistantActions[A]['result']> {
    return program.invoke('assistant_action', { action, company: state.company, args } as never) as Promise<
      AssistantActions[A]['result']
    >;
  }

  const record = () => state.statuses.find((entry) => entry.company === state.company);

  async function loadModels() {
    const current = record();
    if (!current) return;
    const asked = ++modelsAsked;
    state.loadingModels = true;
    state.modelStatus = loadingModelsText;
    changed();
    try {
      const answer = await act('models', { mode: current.connection.mode, key: state.typedKey });
      if (asked !== modelsAsked) return;
      state.models = answer.models;
      state.modelStatus = answer.note;
      const saved = current.connection.model;
      if (
        answer.models.length > 0 &&
        !answer.models.some((model) => model.id === saved) &&
        current.connection.mode === 'subscription'
      ) {
        current.connection.model = answer.models[0]!.id;
      }
    } catch (reason) {
      if (asked !== modelsAsked) return;
      state.models = [];
      state.modelStatus = failureText(reason);
    } finally {
      if (asked === modelsAsked) state.loadingModels = false;
      changed();
    }
  }

  async function save() {
    const current = record();
    if (!current) return;
    state.busy = true;
    const key = state.typedKey;
    state.typedKey = '';
    changed();
    try {
      state.status = await act('save', { connection: { ...current.connection }, key });
    } catch (reason) {
      state.status = failureText(reason);
    }
    state.busy = false;
    changed();
    await loadModels();
  }

  function endPolling() {
    stopPolling?.();
    stopPolling = null;
    state.signingIn = false;
  }

  function signedIn(text: string): boolean {
    return text.startsWith('Signed in');
  }

  return {
    state,
    async start() {
      try {
        state.statuses = await act('settings', {});
        changed();
        await loadModels();
      } catch (reason) {
        state.status = failureText(reason);
        changed();
      }
    },
    record,
    choices: () => modelChoices(state.models, record()?.connection.model ?? ''),
    async setCompany(company) {
      if (company === state.company) return;
      endPolling();
      state.company = company;
      state.typedKey = '';
      state.answer = null;
      state.log = null;
      state.status = '';
      state.models = [];
      state.modelStatus = '';
      changed();
      await loadModels();
    },
    async setAcknowledged(on) {
      const current = record();
      if (!current) return;
      current.connection.acknowledged = on;
      changed();
      if (on) return;
      // Unticking the caution turns the connection off, at once.
      current.connection.enabled = false;
      state.typedKey = '';
      await save();
    },
    setEnabled(on) {
      const current = record();
      if (!current) return;
      current.connection.enabled = on;
      changed();
    },
    async setMode(mode) {
      const current = record();
      if (!current) return;
      current.connection.mode = mode;
      changed();
      await loadModels();
    },
    setModel(model) {
      const current = record();
      if (!current) return;
      current.connection.model = model;
      changed();
    },
    setTypedKey(key) {
      state.typedKey = key;
      changed();
    },
    keyChanged: () => loadModels(),
    loadModels,
    save,
    async signIn() {
      endPolling();
      try {
        state.status = await act('sign_in', {});
      } catch (reason) {
        state.status = failureText(reason);
        changed();
        return;
      }
      state.signingIn = true;
      changed();
      const started = timers.now();
      let asking = false;
      stopPolling = timers.every(() => {
        if (!state.signingIn) return;
        if (timers.now() - started >= signInForMs) {
          endPolling();
          changed();
          return;
        }
        if (asking) return;
        asking = true;
        const company = state.company;
        act('sign_in_status', {})
          .catch(() => '')
          .then((text) => {
            asking = false;
            const current = record();
            if (!state.signingIn || company !== state.company || !current || text === '') return;
            current.sign_in = text;
            if (signedIn(text)) {
              endPolling();
              state.status = signedInText;
              changed();
              void loadModels();
              return;
            }
            changed();
          });
      }, signInEveryMs);
    },
    setCode(code) {
      state.code = code;
      changed();
    },
    async finishSignIn() {
      const code = state.code.trim();
      state.code = '';
      endPolling();
      changed();
      try {
        const text = await act('sign_in_code', { code });
        const current = record();
        if (current) current.sign_in = text;
        state.status = signedIn(text) ? signedInText : codeRefusedText;
      } catch (reason) {
        state.status = failureText(reason);
      }
      changed();
    },
    setQuestion(text) {
      state.question = limitQuestion(text);
      changed();
    },
    canAsk() {
      const connection = record()?.connection;
      return !state.busy && !!connection?.enabled && !!connection.acknowledged && state.question.trim() !== '';
    },
    async ask() {
      if (!this.canAsk()) return;
      state.busy = true;
      state.answer = null;
      state.status = searchingText;
      changed();
      try {
        state.answer = await act('ask', { question: state.question });
        state.status = '';
      } catch (reason) {
        state.status = failureText(reason);
      }
      state.busy = false;
      changed();
    },
    open(source) {
      const target = source.target;
      if (target.kind === 'verse' && target.key && target.reference) {
        hooks.openVerse(target.key, { ...target.reference, part: target.reference.part ?? '' });
      } else if (target.kind === 'note' && target.id) {
        hooks.openNote(target.id);
      } else if (target.kind === 'document' && target.path) {
        hooks.openDocument(target.path, target.page);
      }
    },
    async link(url) {
      try {
        await hooks.openLink(url);
      } catch (reason) {
        state.status = failureText(reason);
        changed();
      }
    },
    async viewLog() {
      try {
        const text = await act('log', {});
        state.log = text === '' ? emptyLogText : text;
      } catch (reason) {
        state.status = failureText(reason);
      }
      changed();
    },
    async clearLog() {
      try {
        await act('clear_log', {});
        state.log = state.log === null ? null : emptyLogText;
        state.status = logClearedText;
      } catch (reason) {
        state.status = failureText(reason);
      }
      changed();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    dispose() {
      endPolling();
      listeners.clear();
    },
  };
}
