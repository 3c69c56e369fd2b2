import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';

import { createOpenDocument } from '../open_document';
import { createSearchHandOver } from '../search_handover';
import { harness, kjv } from '../study/test_harness';
import { searchContent } from './pane';

describe('the Search pane’s content', () => {
  it('offers the documents library and opens a library hit at its page in the Document pane', async () => {
    const t = await harness(
      [kjv],
      {},
      {
        commands: {
          cancel_search: () => null,
          search_module: () => ({ total: 0, books: {}, hits: [] }),
          library_action: () => [{ path: '/docs/sermons/Grace.pdf', page: 7, text: 'grace abounding' }],
        },
      },
    );
    const shown: string[] = [];
    const documents = createOpenDocument({ storage: null, show: (pane) => shown.push(pane) });
    const body = document.createElement('section');
    document.body.append(body);
    const release = searchContent({
      program: t.program,
      reading: t.reading,
      reader: t.parts.reader,
      markup: t.parts.markup,
      requests: t.parts.requests,
      search: createSearchHandOver(),
      documents,
    })(body);
    flushSync();

    const query = body.querySelector<HTMLInputElement>('input[aria-label="Search query"]')!;
    query.value = 'grace';
    query.dispatchEvent(new Event('input', { bubbles: true }));
    const include = [...body.querySelectorAll('label.search-check')].find((label) =>
      label.textContent?.includes('Include library'),
    );
    const box = include?.querySelector<HTMLInputElement>('input[type="checkbox"]');
    expect(box).toBeTruthy();
    box!.checked = true;
    box!.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
    body.querySelector<HTMLFormElement>('form.search-form')!.requestSubmit();

    let hit: HTMLButtonElement | null = null;
    while (!(hit = body.querySelector('section[aria-label="Library search results"] button'))) await t.settle();
    expect(t.program.argsOf('library_action')).toMatchObject([
      { action: 'search', args: { query: { text: 'grace' } } },
    ]);
    expect(hit.textContent).toBe('Grace.pdf · page 7');
    hit.click();
    expect(documents.state).toEqual({ path: '/docs/sermons/Grace.pdf', page: 7 });
    expect(shown).toEqual(['document']);

    release();
    documents.dispose();
    body.remove();
  });
});
