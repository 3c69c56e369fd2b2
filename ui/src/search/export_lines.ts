// The lines of a search export: one per hit, tab-separated (with a header)
// or plain. Tabs and line breaks inside a cell become one blank; a
// tab-separated cell that a spreadsheet would take as a formula gets an
// apostrophe in front.

export const tsvHeader = 'Module\tReference\tVerse';

function cell(text: string): string {
  return text.replace(/[\t\r\n]+/gu, ' ');
}

function guarded(text: string): string {
  return /^[=+@-]/u.test(text) ? `'${text}` : text;
}

export function exportLine(title: string, label: string, text: string, tabSeparated: boolean): string {
  const cells = [title, label, text].map(cell);
  if (tabSeparated) return cells.map(guarded).join('\t');
  return cells.join(' — ');
}
