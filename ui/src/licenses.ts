// The licences text shown by the About dialog: the notices of the fonts the
// interface carries. Loaded as a chunk of its own when About opens.
import noto from '../fonts/LICENSE?raw';
import scripts from '../fonts/NOTICES-script-fonts.txt?raw';
import paleo from '../fonts/OFL-BaR-Paleo-2.0.txt?raw';

export const licensesText = [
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
