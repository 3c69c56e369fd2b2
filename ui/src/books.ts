// The built-in book table: the 66 canonical books in their sections (English
// order, and the Hebrew order of the Tanakh), the names of the other book
// codes, and the reference label every pane shows. Fixed data, independent
// of any module.

import type { VerseRef } from './ipc/commands';

export interface BookRow {
  code: string;
  name: string;
  chapters: number;
}

export interface BookSection {
  title: string;
  books: BookRow[];
}

function rows(text: string): BookRow[] {
  // "GEN Genesis 50, EXO Exodus 40": code, name, chapter count.
  return text.split(', ').map((item) => {
    const match = /^(\S+) (.+) (\d+)$/.exec(item)!;
    return { code: match[1], name: match[2], chapters: Number(match[3]) };
  });
}

export const tanakhSections: BookSection[] = [
  {
    title: 'Torah',
    books: rows('GEN Genesis 50, EXO Exodus 40, LEV Leviticus 27, NUM Numbers 36, DEU Deuteronomy 34'),
  },
  {
    title: 'History',
    books: rows(
      'JOS Joshua 24, JDG Judges 21, RUT Ruth 4, 1SA 1 Samuel 31, 2SA 2 Samuel 24, 1KI 1 Kings 22, 2KI 2 Kings 25, 1CH 1 Chronicles 29, 2CH 2 Chronicles 36, EZR Ezra 10, NEH Nehemiah 13, EST Esther 10',
    ),
  },
  {
    title: 'Wisdom',
    books: rows('JOB Job 42, PSA Psalms 150, PRO Proverbs 31, ECC Ecclesiastes 12, SNG Song of Solomon 8'),
  },
  {
    title: 'Major Prophets',
    books: rows('ISA Isaiah 66, JER Jeremiah 52, LAM Lamentations 5, EZK Ezekiel 48, DAN Daniel 12'),
  },
  {
    title: 'Minor Prophets',
    books: rows(
      'HOS Hosea 14, JOL Joel 3, AMO Amos 9, OBA Obadiah 1, JON Jonah 4, MIC Micah 7, NAM Nahum 3, HAB Habakkuk 3, ZEP Zephaniah 3, HAG Haggai 2, ZEC Zechariah 14, MAL Malachi 4',
    ),
  },
];

export const apostolicSections: BookSection[] = [
  { title: 'Gospels', books: rows('MAT Matthew 28, MRK Mark 16, LUK Luke 24, JHN John 21') },
  { title: 'Acts', books: rows('ACT Acts 28') },
  {
    title: "Paul's Letters",
    books: rows(
      'ROM Romans 16, 1CO 1 Corinthians 16, 2CO 2 Corinthians 13, GAL Galatians 6, EPH Ephesians 6, PHP Philippians 4, COL Colossians 4, 1TH 1 Thessalonians 5, 2TH 2 Thessalonians 3, 1TI 1 Timothy 6, 2TI 2 Timothy 4, TIT Titus 3, PHM Philemon 1',
    ),
  },
  {
    title: 'General Letters',
    books: rows(
      'HEB Hebrews 13, JAS James 5, 1PE 1 Peter 5, 2PE 2 Peter 3, 1JN 1 John 5, 2JN 2 John 1, 3JN 3 John 1, JUD Jude 1',
    ),
  },
  { title: 'Foretelling', books: rows('REV Revelation 22') },
];

export const canonicalBooks: BookRow[] = [...tanakhSections, ...apostolicSections].flatMap((section) => section.books);

const byCode = new Map(canonicalBooks.map((book) => [book.code, book]));

function pick(codes: string): BookRow[] {
  return codes.split(' ').map((code) => byCode.get(code)!);
}

export const hebrewTanakhSections: BookSection[] = [
  { title: 'Torah', books: pick('GEN EXO LEV NUM DEU') },
  {
    title: "Prophets (Nevi'im)",
    books: pick('JOS JDG 1SA 2SA 1KI 2KI ISA JER EZK HOS JOL AMO OBA JON MIC NAM HAB ZEP HAG ZEC MAL'),
  },
  { title: 'Writings (Ketuvim)', books: pick('PSA PRO JOB SNG RUT LAM ECC EST DAN EZR NEH 1CH 2CH') },
];

// Names of the other book codes, used where a module names none itself.
export const otherBookNames: Record<string, string> = Object.fromEntries(
  (
    'TOB Tobit, JDT Judith, ESG Esther (Greek), WIS Wisdom of Solomon, SIR Sirach, BAR Baruch, LJE Letter of Jeremiah, ' +
    'S3Y Song of the Three, SUS Susanna, BEL Bel and the Dragon, 1MA 1 Maccabees, 2MA 2 Maccabees, 3MA 3 Maccabees, ' +
    '4MA 4 Maccabees, 1ES 1 Esdras, 2ES 2 Esdras, MAN Prayer of Manasseh, PS2 Psalm 151, ODA Odes, PSS Psalms of Solomon, ' +
    'DAG Daniel (Greek), LAO Laodiceans, ENO Enoch, JUB Jubilees'
  )
    .split(', ')
    .map((item) => [item.slice(0, 3), item.slice(4)]),
);

// The group title of every book outside the canonical table.
export const otherBooksTitle = 'Pre-Canonical Scriptures';

export function isCanonical(code: string): boolean {
  return byCode.has(code);
}

// The canonical name, else the name of the other codes, else the code.
export function bookName(code: string): string {
  return byCode.get(code)?.name ?? otherBookNames[code] ?? code;
}

// "John 3:16", "Tobit 2:1a".
export function referenceLabel(ref: VerseRef): string {
  return `${bookName(ref.book)} ${ref.chapter}:${ref.verse}${ref.part}`;
}
