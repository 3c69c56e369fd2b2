// How a component follows the interface's logic objects. The frame, the
// reading state and the other models change their objects in place and tell
// their listeners through subscribe(); follow(...sources) gives a component
// one read function for them: `changes(() => value)` answers value now and,
// read inside a template, $derived or $effect, makes it read again after
// every change a source announces. The sources are listened to only while
// something reactive reads through it.
//
// A $derived compares what it answers by identity, so one that answers an
// object changed in place answers a fresh copy of it.

import { createSubscriber } from 'svelte/reactivity';

export interface Source {
  // Calls the listener after every change; answers the function that stops.
  subscribe(listener: () => void): () => void;
}

export type Changes = <T>(read: () => T) => T;

export function follow(...sources: Source[]): Changes {
  const track = createSubscriber((update) => {
    const stops = sources.map((source) => source.subscribe(update));
    return () => {
      for (const stop of stops) stop();
    };
  });
  return (read) => {
    track();
    return read();
  };
}
