// The Strong's card shown beside a tagged word outside the Bible chapter:
// the number in bold and its lexicon entry. Requests are numbered, so only
// the latest may show a card, and only while its word is still on the page.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// Where a card of `width` × `height` goes for a word's box: at the word's
// left edge, 8 px below it, kept inside a viewport of `viewWidth` ×
// `viewHeight`.
export function cardPlace(word: Box, width: number, height: number, viewWidth: number, viewHeight: number) {
  const left = Math.max(0, Math.min(word.left, viewWidth - width));
  const top = Math.max(0, Math.min(word.top + word.height + 8, viewHeight - height));
  return { left, top };
}

export interface StrongCardOptions {
  entry(number: string): Promise<string>;
  // Draws the entry's stored markup.
  render(markup: string): DocumentFragment;
  page?: Document;
}

export interface StrongCard {
  show(element: HTMLElement, number: string): Promise<void>;
  hide(): void;
  // The word the card is shown or being fetched for.
  readonly element: HTMLElement | null;
}

export function createStrongCard(options: StrongCardOptions): StrongCard {
  const page = options.page ?? document;
  let serial = 0;
  let shownFor: HTMLElement | null = null;
  let card: HTMLElement | null = null;

  function hide() {
    serial += 1;
    shownFor = null;
    card?.remove();
    card = null;
  }

  async function show(element: HTMLElement, number: string) {
    hide();
    const mine = serial;
    shownFor = element;
    let entry: string;
    try {
      entry = await options.entry(number);
    } catch {
      if (mine === serial) hide();
      return;
    }
    if (mine !== serial || !element.isConnected) return;
    const made = page.createElement('div');
    made.className = 'strong-card';
    made.setAttribute('role', 'tooltip');
    const head = page.createElement('b');
    head.textContent = number;
    const body = page.createElement('div');
    body.className = 'strong-entry';
    body.appendChild(options.render(entry));
    made.append(head, body);
    made.style.position = 'fixed';
    page.body.appendChild(made);
    card = made;
    const view = page.defaultView;
    const word = element.getBoundingClientRect();
    const place = cardPlace(word, made.offsetWidth, made.offsetHeight, view?.innerWidth ?? 0, view?.innerHeight ?? 0);
    made.style.left = `${place.left}px`;
    made.style.top = `${place.top}px`;
  }

  return {
    show,
    hide,
    get element() {
      return shownFor;
    },
  };
}
