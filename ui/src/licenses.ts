// The licences text shown by the About dialog: the notices of the fonts and
// of the software the interface carries. Loaded as a chunk of its own when
// About opens.
import svelte from '../node_modules/svelte/LICENSE.md?raw';
import tiptap from '../node_modules/@tiptap/core/LICENSE.md?raw';
import prosemirror from '../node_modules/prosemirror-model/LICENSE?raw';
import dompurify from '../node_modules/dompurify/LICENSE?raw';
import linkify from '../node_modules/linkifyjs/LICENSE?raw';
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
  'Tiptap 3.35.3 (the note editor)',
  '-------------------------------',
  '',
  tiptap.trim(),
  '',
  'ProseMirror (under Tiptap; model, state, view, transform, commands, history, tables and the rest)',
  '--------------------------------------------------------------------------------------------------',
  '',
  prosemirror.trim(),
  '',
  'linkifyjs (under Tiptap’s links)',
  '--------------------------------',
  '',
  linkify.trim(),
  '',
  'DOMPurify 3.5.2',
  '---------------',
  '',
  dompurify.trim(),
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
