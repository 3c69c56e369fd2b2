// Stored markup as every pane of a window uses it: the renderer wired to the
// window's reading state (links move the location, tagged words show the
// Strong's card and pin their number in the Dictionary pane), the lexicon
// entry cache and the drawing of a stored text into a page element.

import type { Program } from '../ipc';
import * as pageEvents from '../page_events';
import type { Reading } from '../reading_state';
import { createEntryCache } from './entry_cache';
import { createRenderer, type Renderer } from './render';
import { createStrongCard, type StrongCard } from './strong_card';
import { createTargetCache } from './target_cache';

export interface DrawArgs {
  source: string;
  paleo?: boolean;
}

export interface Drawing {
  update(args: DrawArgs): void;
  destroy(): void;
}

export interface Markup extends Renderer {
  // The lexicon entry of a Strong's number, through the cache.
  entry(number: string): Promise<string>;
  clearEntries(): void;
  // Pins a number: its entry becomes the reading state's dictionary and the
  // Dictionary pane is shown. Answers false (and changes nothing) when the
  // entry cannot be had.
  pin(number: string): Promise<boolean>;
  readonly card: StrongCard;
  // Draws a stored text into `node` and again whenever its arguments
  // change; usable as a Svelte action.
  draw(node: HTMLElement, args: DrawArgs): Drawing;
  dispose(): void;
}

export interface MarkupOptions {
  program: Program;
  reading: Reading;
  page?: Document;
}

export function createMarkup(options: MarkupOptions): Markup {
  const { program, reading } = options;
  const page = options.page ?? document;
  const entries = createEntryCache(program);
  const targets = createTargetCache(program);
  let renderer: Renderer;

  async function pin(number: string): Promise<boolean> {
    let entry: string;
    try {
      entry = await entries.entry(number);
    } catch {
      return false;
    }
    reading.state.strong = number;
    reading.state.dictionary = entry;
    reading.changed();
    pageEvents.send('study-open', 'dictionary', page);
    return true;
  }

  const card = createStrongCard({ entry: entries.entry, render: (markup) => renderer.render(markup), page });
  renderer = createRenderer(
    {
      showCard: (element, number) => void card.show(element, number),
      hideCard: () => card.hide(),
      pin: (number) => void pin(number),
      goTo: (place) => reading.goTo(place),
      resolveTarget: targets.resolve,
    },
    page,
  );

  // A new catalogue may bring other lexicons: their entries are asked anew.
  let modules = reading.state.modules;
  const stop = reading.subscribe(() => {
    if (reading.state.modules === modules) return;
    modules = reading.state.modules;
    entries.clear();
  });

  function draw(node: HTMLElement, args: DrawArgs): Drawing {
    let current: DrawArgs = { source: args.source, paleo: args.paleo === true };
    const hideInside = () => {
      const shown = card.element;
      if (shown && node.contains(shown)) card.hide();
    };
    const paint = () => {
      hideInside();
      node.replaceChildren(renderer.render(current.source, current.paleo));
    };
    paint();
    return {
      update(next) {
        const paleo = next.paleo === true;
        if (next.source === current.source && paleo === current.paleo) return;
        current = { source: next.source, paleo };
        paint();
      },
      destroy: hideInside,
    };
  }

  return {
    ...renderer,
    entry: entries.entry,
    clearEntries: entries.clear,
    pin,
    card,
    draw,
    dispose() {
      stop();
      card.hide();
      renderer.dispose();
    },
  };
}
