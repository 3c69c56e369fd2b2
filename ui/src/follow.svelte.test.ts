import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';

import { follow } from './follow';

// A plain object changed in place, as the interface's models are.
function counter() {
  const listeners = new Set<() => void>();
  return {
    value: 0,
    listeners,
    bump() {
      this.value += 1;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

describe('follow', () => {
  it('reads again after each change of any source and stops listening when nothing reads', async () => {
    const first = counter();
    const second = counter();
    const changes = follow(first, second);
    expect(changes(() => first.value)).toBe(0);
    expect(first.listeners.size).toBe(0);

    const seen: number[] = [];
    const sums: number[] = [];
    const stop = $effect.root(() => {
      const sum = $derived(changes(() => first.value + second.value));
      $effect(() => void seen.push(changes(() => first.value)));
      $effect(() => void sums.push(sum));
    });
    flushSync();
    expect(first.listeners.size).toBe(1);
    expect(second.listeners.size).toBe(1);
    first.bump();
    flushSync();
    second.bump();
    flushSync();
    expect(seen).toEqual([0, 1, 1]);
    expect(sums).toEqual([0, 1, 2]);

    stop();
    await Promise.resolve();
    expect(first.listeners.size).toBe(0);
    expect(second.listeners.size).toBe(0);
  });
});
