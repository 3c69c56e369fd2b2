// Passages of `ref` targets that are not written as a plain book code: the
// program parses each target text once, and every later drawing of the same
// target (a chapter drawn again, another pane) takes the remembered answer.

import type { Program } from '../ipc';
import type { Place } from './render';

export interface TargetCache {
  // The passage a target names, or null when it names none.
  resolve(target: string): Promise<Place | null>;
}

export function createTargetCache(program: Program): TargetCache {
  const known = new Map<string, Promise<Place | null>>();
  return {
    resolve(target) {
      let answer = known.get(target);
      if (!answer) {
        answer = program.invoke('parse_reference', { text: target }).then(
          (passage) => ({ book: passage.book, chapter: passage.chapter, verse: passage.verse }),
          () => null,
        );
        known.set(target, answer);
      }
      return answer;
    },
  };
}
