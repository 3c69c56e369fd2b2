import { describe, expect, it } from 'vitest';

import { notesSectionText, stackSections } from './stack';

describe('the study stacks', () => {
  it('hold their sections in order', () => {
    expect(stackSections('inspector').map((s) => s.title)).toEqual([
      'Across your Bibles',
      'Commentary',
      'Words and meanings',
      'Cross references',
      'Topics',
      'Your notes',
      'Mentioned in your library',
    ]);
    expect(stackSections('resources').map((s) => s.title)).toEqual([
      'Commentary',
      'Dictionary',
      'Cross references',
      'Topics',
      'Mentioned in your library',
    ]);
  });

  it('send the reader to the Notes pane for their notes', () => {
    expect(notesSectionText).toBe('Your notes on this verse are in the Notes pane.');
  });
});
