import { describe, expect, it } from 'vitest';

import { fakeProgram, type FakeCommands } from '../ipc';
import { sendOutput } from '../page_events';
import { tick } from '../study/test_harness';
import { createOverlay, defaultFileName } from './overlay';

const day = new Date(2025, 0, 5);

describe('the default file name', () => {
  it.each([
    ['John 3:16–18', 'John 3-16-18-2025-01-05'],
    ['?!.', '----2025-01-05'],
    // Letters of any script stay; the Hebrew points are marks, not letters.
    ['Ἐν ἀρχῇ בְּרֵאשִׁית', 'Ἐν ἀρχῇ ב--ר-אש--ית-2025-01-05'],
    ['a'.repeat(80), `${'a'.repeat(75)}-2025-01-05`],
  ])('%s', (title, name) => {
    expect(defaultFileName(title, day)).toBe(name);
  });

  it('cuts after 75 characters, never inside a surrogate pair', () => {
    // 74 letters, then mathematical letters outside the basic plane.
    const name = defaultFileName(`${'a'.repeat(74)}𝐀𝐁𝐂`, day);
    expect(name).toBe(`${'a'.repeat(74)}𝐀-2025-01-05`);
    expect(/[\uD800-\uDFFF]/u.test(name)).toBe(false);
  });
});

function setUp(commands: FakeCommands) {
  const program = fakeProgram(commands);
  let open = 0;
  let fonts = () => {};
  const overlay = createOverlay({
    program,
    setOpen: (shown) => (open += shown ? 1 : -1),
    fontsReady: () => new Promise<void>((resolve) => (fonts = resolve)),
  });
  return { program, overlay, open: () => open, fonts: () => fonts() };
}

const document = { title: 'John 3:16', rows: [['For God so loved']] };

describe('the overlay', () => {
  it('opens on the window event, counts as a dialog, and takes the latest document', () => {
    const h = setUp({});
    sendOutput(document);
    sendOutput({ title: 'Other', rows: [['x']] });
    expect(h.overlay.view.document?.title).toBe('Other');
    expect(h.open()).toBe(1);
    h.overlay.close();
    expect(h.overlay.view.document).toBeNull();
    expect(h.open()).toBe(0);
    h.overlay.dispose();
  });

  it.each([
    ['/home/u/Downloads/John.pdf', 'Saved to /home/u/Downloads/John.pdf'],
    [null, 'Save cancelled'],
  ])('saving answered %s shows %s', async (answer, status) => {
    const h = setUp({ save_output: () => answer });
    h.overlay.show(document);
    h.overlay.setFormat('odt');
    const saving = h.overlay.save();
    expect(h.overlay.view).toMatchObject({ busy: true, status: 'Preparing document…' });
    await saving;
    expect(h.overlay.view).toMatchObject({ busy: false, status });
    expect(h.program.argsOf('save_output')[0].format).toBe('odt');
    expect(h.program.argsOf('save_output')[0].filename).toMatch(/^John 3-16-\d{4}-\d\d-\d\d$/u);
    h.overlay.dispose();
  });

  it('shows a refusal unchanged and keeps the document', async () => {
    const h = setUp({
      save_output: () => {
        throw 'Choose a supported document format';
      },
    });
    h.overlay.show(document);
    await h.overlay.save();
    expect(h.overlay.view.status).toBe('Choose a supported document format');
    expect(h.overlay.view.document).toEqual(document);
    h.overlay.dispose();
  });

  it('prints only once the fonts have loaded', async () => {
    const h = setUp({ print_output: () => null });
    h.overlay.show(document);
    const printing = h.overlay.print();
    await tick();
    expect(h.program.argsOf('print_output')).toHaveLength(0);
    expect(h.overlay.view.busy).toBe(true);
    h.fonts();
    await printing;
    expect(h.program.argsOf('print_output')).toHaveLength(1);
    expect(h.overlay.view.busy).toBe(false);
    h.overlay.dispose();
  });
});
