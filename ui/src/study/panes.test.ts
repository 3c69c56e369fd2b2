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
    const release = studyContents(t.parts).commentary(body);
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
});
