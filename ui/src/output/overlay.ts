// The print and export overlay of a window: it shows the last study document
// sent in the window's "orvane-output" event, saves it through the program in
// the chosen format under its default file name, or prints the window (which
// then shows only the document).

import { failureText, type Program } from '../ipc';
import { listen, outputEvent, type StudyDocument } from '../page_events';

export const formats: Array<{ value: string; label: string }> = [
  { value: 'pdf', label: 'Portable document (.pdf)' },
  { value: 'txt', label: 'Text (.txt)' },
  { value: 'docx', label: 'Word (.docx)' },
  { value: 'odt', label: 'OpenDocument (.odt)' },
  { value: 'html', label: 'Web page (.html)' },
];

const titleLength = 75;
const kept = /[\p{L}\p{N} _-]/u;

// The name offered when saving: the title with every character but letters,
// digits (of any script), blanks, "_" and "-" made "-", cut to its first 75
// characters, then the local date. The cut counts characters, not UTF-16
// units: half of a pair would be a lone surrogate, which no JSON reader takes.
export function defaultFileName(title: string, today: Date = new Date()): string {
  const name = [...title]
    .map((char) => (kept.test(char) ? char : '-'))
    .slice(0, titleLength)
    .join('');
  const two = (value: number) => String(value).padStart(2, '0');
  return `${name}-${today.getFullYear()}-${two(today.getMonth() + 1)}-${two(today.getDate())}`;
}

export interface OverlayView {
  document: StudyDocument | null;
  format: string;
  busy: boolean;
  status: string;
}

export interface OverlayOptions {
  program: Program;
  // Counts the open overlay among the window's dialogs.
  setOpen(open: boolean): void;
  // Resolves once the page's fonts have loaded.
  fontsReady?: () => Promise<unknown>;
  target?: EventTarget;
}

export interface Overlay {
  readonly view: OverlayView;
  show(document: StudyDocument): void;
  setFormat(format: string): void;
  save(): Promise<void>;
  print(): Promise<void>;
  close(): void;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

export function createOverlay(options: OverlayOptions): Overlay {
  const { program } = options;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  const view: OverlayView = { document: null, format: 'pdf', busy: false, status: '' };
  const fontsReady = options.fontsReady ?? (() => document.fonts.ready);

  function show(shown: StudyDocument) {
    if (view.document === null) options.setOpen(true);
    view.document = shown;
    view.status = '';
    changed();
  }

  async function busyWith(work: () => Promise<void>) {
    if (view.busy || view.document === null) return;
    view.busy = true;
    changed();
    try {
      await work();
    } catch (reason) {
      view.status = failureText(reason);
    }
    view.busy = false;
    changed();
  }

  const stop = listen(outputEvent, show, options.target ?? window);

  return {
    view,
    show,
    setFormat(format) {
      view.format = format;
      changed();
    },
    save: () =>
      busyWith(async () => {
        const shown = view.document!;
        view.status = 'Preparing document…';
        changed();
        const path = await program.invoke('save_output', {
          document: shown,
          format: view.format,
          filename: defaultFileName(shown.title),
        });
        view.status = path === null ? 'Save cancelled' : `Saved to ${path}`;
      }),
    print: () =>
      busyWith(async () => {
        await fontsReady();
        await program.invoke('print_output');
      }),
    close() {
      if (view.document === null) return;
      view.document = null;
      view.status = '';
      options.setOpen(false);
      changed();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    dispose() {
      stop();
      if (view.document !== null) options.setOpen(false);
    },
  };
}
