// An in-memory notes_action for tests of the notes store and the Notes pane:
// the program's revision check and identity rule, the list without text,
// matching and mapped within one numbering, and backups as snapshots.

import { fakeProgram, type FakeProgramOf, type NoteItem, type NotesAction, type VerseRef } from '../ipc';

export interface FakeNotes {
  program: FakeProgramOf;
  stored: Map<string, NoteItem>;
  // Makes the next saves fail with the text (null: succeed again).
  failSaves: string | null;
  // Holds every save until released.
  holdSaves: boolean;
  release(): void;
  saves(): NoteItem[];
}

const sameRef = (a: VerseRef | null, b: VerseRef | null) => JSON.stringify(a) === JSON.stringify(b);

export function fakeNotes(others: Parameters<typeof fakeProgram>[0] = {}): FakeNotes {
  const stored = new Map<string, NoteItem>();
  const backups = new Map<string, NoteItem[]>();
  let held: Array<() => void> = [];
  let clock = 1000;
  const sorted = () => [...stored.values()].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const notes: FakeNotes = {
    program: undefined as never,
    stored,
    failSaves: null,
    holdSaves: false,
    release() {
      const waiting = held;
      held = [];
      for (const go of waiting) go();
    },
    saves: () =>
      notes.program.argsOf('notes_action').flatMap((call) => (call.action === 'save' ? [call.args.item] : [])),
  };
  async function run(call: NotesAction): Promise<unknown> {
    switch (call.action) {
      case 'list':
        return sorted().map((item) => ({ ...item, html: '', document: null }));
      case 'get': {
        const item = stored.get(call.args.id);
        if (!item) throw 'Query returned no rows';
        return item;
      }
      case 'save': {
        if (notes.holdSaves) await new Promise<void>((go) => held.push(go));
        if (notes.failSaves !== null) throw notes.failSaves;
        const item = call.args.item;
        const old = stored.get(item.id);
        if ((old?.revision ?? 0) !== item.revision)
          throw 'This note changed in another window. Keep this text and reopen the saved note before merging.';
        if (old && (old.kind !== item.kind || !sameRef(old.passage, item.passage)))
          throw "A note's identity and original passage cannot change";
        const saved = { ...item, revision: item.revision + 1, changed: ++clock };
        stored.set(item.id, saved);
        return saved;
      }
      case 'matching':
        return sorted().filter(
          (item) =>
            !item.deleted &&
            item.kind === call.args.kind &&
            item.scheme === call.args.scheme &&
            sameRef(item.passage, call.args.passage),
        );
      case 'mapped':
        return sorted()
          .filter((item) => !item.deleted && item.passage && item.scheme === call.args.scheme)
          .map(({ id, kind, label, color, passage }) => ({ id, kind, label, color, passage }));
      case 'backup': {
        const path = `/backups/orvane-${++clock}-manual-x.sqlite`;
        backups.set(path, structuredClone(sorted()));
        return path;
      }
      case 'backups':
        return [...backups.keys()].sort().reverse();
      case 'preview': {
        const items = backups.get(call.args.path);
        if (!items) throw 'Choose a listed backup';
        return items;
      }
      case 'restore': {
        const items = backups.get(call.args.path);
        if (!items) throw 'Choose a listed backup';
        const before = `/backups/orvane-${++clock}-before-restore-x.sqlite`;
        backups.set(before, structuredClone(sorted()));
        for (const item of stored.values()) item.deleted = true;
        for (const item of items) stored.set(item.id, { ...structuredClone(item), revision: item.revision + 1 });
        return before;
      }
      case 'backup-folder':
      case 'daily':
        return null;
      case 'backup-location':
        return '/backups';
      case 'import':
        return 0;
    }
  }
  notes.program = fakeProgram({ ...others, notes_action: (call) => run(call) as never });
  return notes;
}
