// The Help menu's and the About dialog's "Learn more" entries, and opening
// one through the program (the page itself never navigates away).

import { program } from './ipc';

export interface LearnMore {
  title: string;
  url: string;
  description: string;
}

// Filled with the maker's site once its address is settled; until then
// there is nothing to list.
export const learnMore: readonly LearnMore[] = [];

export function openLink(url: string): void {
  program()
    .invoke('open_note_link', { url })
    .catch((reason) => console.error(reason));
}
