import { describe, expect, it } from 'vitest';

import * as pageEvents from '../page_events';
import { studyContents } from './panes';
import { harness, installed, kjv } from './test_harness';

const mhc = installed('/m/commentaries/mhc.commentary', 'commentary', 'Matthew Henry');

describe('a study pane’s content', () => {
  it('shows its part, follows the verse only while not parked, and goes when released', async () => {
    const t = await harness([kjv, mhc], {
      commentary: (r) => [{ start: r.reference, end: r.reference, markup: `on verse ${r.reference.verse}` }],
    });
    const body = document.createElement('section');
    document.body.append(body);
    const release = studyContents(t.parts, { openDocument: () => {} }).commentary(body);
    await t.settle();
    expect(body.querySelector('.study-markup')?.textContent).toBe('on verse 1');

    pageEvents.send('pane-parked', null, body);
    t.reading.goTo({ verse: 2 });
    await t.settle();
    expect(t.requests()).toHaveLength(1);
    pageEvents.send('pane-shown', null, body);
    await t.settle();
    expect(t.requests()).toHaveLength(2);
    expect(body.querySelector('.study-markup')?.textContent).toBe('on verse 2');

    release();
    t.reading.goTo({ verse: 3 });
    await t.settle();
    expect(t.requests()).toHaveLength(2);
    expect(body.children).toHaveLength(0);
    body.remove();
  });

  for (const kind of ['resources', 'inspector'] as const) {
    it(`lists in the ${kind} stack's last section the documents citing the verse, each opening at its page`, async () => {
      const t = await harness(
        [kjv],
        {},
        {
          commands: {
            library_action: () => ({
              hits: [{ path: '/docs/Romans notes.pdf', page: 4, machine_read: true }],
              message: null,
            }),
          },
        },
      );
      const opened: Array<[string, number]> = [];
      const body = document.createElement('section');
      document.body.append(body);
      const release = studyContents(t.parts, { openDocument: (path, page) => opened.push([path, page]) })[kind](body);
      await t.settle();
      const last = [...body.querySelectorAll('details.study-section')].at(-1);
      expect(last?.querySelector('summary')?.textContent).toBe('Mentioned in your library');
      const button = last?.querySelector('button');
      expect(button?.textContent).toBe('Romans notes.pdf · page 4 · Machine-read');
      button?.click();
      expect(opened).toEqual([['/docs/Romans notes.pdf', 4]]);
      release();
      body.remove();
    });
  }
});
