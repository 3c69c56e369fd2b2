// The licences text shown by the About dialog: the notices of the fonts and
// of the software the interface carries. Loaded as a chunk of its own when
// About opens.
import svelte from '../node_modules/svelte/LICENSE.md?raw';
import noto from '../fonts/LICENSE?raw';
import scripts from '../fonts/NOTICES-script-fonts.txt?raw';
import paleo from '../fonts/OFL-BaR-Paleo-2.0.txt?raw';

export const licensesText = [
  'Software',
  '========',
  '',
  'Svelte',
  '------',
  '',
  svelte.trim(),
  '',
  'dockview-core 4.13.1',
  '--------------------',
  '',
  'Released under the MIT License (its package carries no licence text of its own).',
  '',
  'Fonts',
  '=====',
  '',
  scripts.trim(),
  '',
  paleo.trim(),
  '',
  'Noto fonts licence',
  '------------------',
  '',
  noto.trim(),
].join('\n');
