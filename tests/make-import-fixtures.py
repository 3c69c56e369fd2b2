#!/usr/bin/python3
# Writes the Zefania XML and Unbound Bible files that the import tests read,
# from real OSIS texts by others (no public file of either format can be had
# here). Run by fetch-import-files.sh; uses Python's standard library only.
#
#   make-import-fixtures.py zefania OSIS OUT ENCODING [DECLARED]
#       a Zefania XML Bible of the OSIS text: books, chapters, verses,
#       captions from titles, words with their Strong's numbers (bare
#       digits, as Zefania files write them), red letters from quotations of
#       Christ, notes; written in ENCODING (a Python codec name) and declared
#       as DECLARED (default ENCODING). Characters the encoding lacks are
#       written as character references. Beside OUT, OUT.counts holds
#       "verses N", "strong N" and "red N" (verses with red letters).
#   make-import-fixtures.py unbound OSIS OUT
#       an Unbound Bible table of the OSIS text's plain verse text, books
#       numbered as the Unbound Bible numbers them (01O to 39O, 40N to 66N).
import sys
import xml.parsers.expat
from xml.sax.saxutils import escape, quoteattr

OSIS_BOOKS = (
    "Gen Exod Lev Num Deut Josh Judg Ruth 1Sam 2Sam 1Kgs 2Kgs 1Chr 2Chr Ezra Neh Esth "
    "Job Ps Prov Eccl Song Isa Jer Lam Ezek Dan Hos Joel Amos Obad Jonah Mic Nah Hab "
    "Zeph Hag Zech Mal Matt Mark Luke John Acts Rom 1Cor 2Cor Gal Eph Phil Col 1Thess "
    "2Thess 1Tim 2Tim Titus Phlm Heb Jas 1Pet 2Pet 1John 2John 3John Jude Rev"
).split()
BOOK_NUMBER = {name: i + 1 for i, name in enumerate(OSIS_BOOKS)}
OSIS_NS = "http://www.bibletechnologies.net/2003/OSIS/namespace"
RED = '<STYLE css="color:#FF0000">'


class Verse:
    def __init__(self, book, chapter, verse):
        self.book, self.chapter, self.verse = book, chapter, verse
        self.zefania = []  # Zefania markup pieces
        self.plain = []  # plain text pieces
        self.red = False
        self.strong = 0  # Strong's numbers written


class Reader:
    """Reads an OSIS Bible (milestone or container verses) into verses."""

    def __init__(self):
        self.verses = []
        self.captions = {}  # verse index -> captions before it
        self.pending = []  # captions not yet given to a verse
        self.current = None
        self.container_depth = None  # element depth of an open container verse
        self.depth = 0
        self.skip = 0  # inside the header
        self.red = 0  # open quotations of Christ
        self.word = None  # (strong numbers, text pieces) of an open w
        self.note = None  # text pieces of an open note
        self.title = None  # text pieces of an open title
        self.title_depth = 0
        self.note_depth = 0
        self.title_text = ""
        self.language = ""

    def parse(self, path):
        parser = xml.parsers.expat.ParserCreate(namespace_separator="\n")
        parser.StartElementHandler = self.start
        parser.EndElementHandler = self.end
        parser.CharacterDataHandler = self.text
        with open(path, "rb") as f:
            parser.ParseFile(f)
        self.finish_verse()

    @staticmethod
    def local(name):
        return name.rsplit("\n", 1)[-1]

    def start(self, name, attrs):
        self.depth += 1
        name = self.local(name)
        attrs = {self.local(k): v for k, v in attrs.items()}
        if self.skip:
            self.skip += 1
            if name == "title" and not self.title_text:
                self.title = []
            return
        if name == "osisText":
            self.language = attrs.get("lang", "")
        if name == "header":
            self.skip = 1
        elif name == "verse":
            if "eID" in attrs:
                self.finish_verse()
                return
            self.finish_verse()
            ident = (attrs.get("osisID") or attrs.get("sID")).split()[0]
            book, chapter, verse = ident.split(".")[:3]
            self.current = Verse(BOOK_NUMBER[book], int(chapter), int(verse))
            self.captions[len(self.verses)] = self.pending
            self.pending = []
            if "sID" not in attrs:
                self.container_depth = self.depth
        elif name == "title":
            self.title_depth += 1
            if self.title_depth == 1:
                self.title = []
        elif name == "note":
            self.note_depth += 1
            if self.note_depth == 1:
                self.note = []
        elif name == "q" and attrs.get("who") == "Jesus":
            self.red += 1
        elif name == "w" and self.word is None and not self.note_depth and not self.title_depth:
            numbers = []
            for token in attrs.get("lemma", "").split():
                if token.startswith("strong:") and token[8:].isdigit():
                    number = str(int(token[8:]))
                    if number not in numbers:
                        numbers.append(number)
            self.word = (numbers, [])

    def end(self, name):
        name = self.local(name)
        depth = self.depth
        self.depth -= 1
        if self.skip:
            self.skip -= 1
            if name == "title" and self.title is not None and not self.title_text:
                self.title_text = "".join(self.title).strip()
                self.title = None
            return
        if name == "title" and self.title_depth:
            self.title_depth -= 1
            if self.title_depth == 0:
                text = " ".join("".join(self.title).split())
                if text:
                    self.pending.append(text)
                self.title = None
        elif name == "note" and self.note_depth:
            self.note_depth -= 1
            if self.note_depth == 0:
                text = " ".join("".join(self.note).split())
                if text and self.current:
                    self.current.zefania.append("<NOTE>%s</NOTE>" % escape(text))
                self.note = None
        if name == "q" and self.red:
            self.red -= 1
        elif name == "w" and self.word is not None:
            numbers, pieces = self.word
            self.word = None
            text = "".join(pieces)
            if self.current and text:
                markup = "<gr str=%s>%s</gr>" % (quoteattr(" ".join(numbers)), escape(text))
                self.emit(markup, text)
                self.current.strong += len(numbers)
        elif name == "verse" and self.container_depth == depth:
            self.finish_verse()

    def text(self, data):
        if self.skip:
            if self.title is not None:
                self.title.append(data)
            return
        if self.title is not None:
            self.title.append(data)
        elif self.note is not None:
            self.note.append(data)
        elif self.word is not None:
            self.word[1].append(data)
        elif self.current:
            self.emit(escape(data), data)

    def emit(self, markup, plain):
        if self.red and plain.strip():
            markup = RED + markup + "</STYLE>"
            self.current.red = True
        self.current.zefania.append(markup)
        self.current.plain.append(plain)

    def finish_verse(self):
        if self.current:
            self.verses.append(self.current)
        self.current = None
        self.container_depth = None


def write_zefania(reader, out, encoding, declared):
    lines = ['<?xml version="1.0" encoding="%s"?>' % declared,
             "<!-- Written by tests/make-import-fixtures.py from an OSIS text -->",
             '<XMLBIBLE xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
             "biblename=%s>" % quoteattr(reader.title_text),
             "<INFORMATION><title>%s</title><language>%s</language>"
             "<rights>Public domain</rights></INFORMATION>"
             % (escape(reader.title_text), escape(reader.language))]
    book = chapter = None
    strong = red = 0
    for i, verse in enumerate(reader.verses):
        if verse.book != book:
            if book is not None:
                lines.append("</CHAPTER></BIBLEBOOK>")
            lines.append('<BIBLEBOOK bnumber="%d">' % verse.book)
            book, chapter = verse.book, None
        if verse.chapter != chapter:
            if chapter is not None:
                lines.append("</CHAPTER>")
            lines.append('<CHAPTER cnumber="%d">' % verse.chapter)
            chapter = verse.chapter
        for caption in reader.captions.get(i, []):
            lines.append("<CAPTION>%s</CAPTION>" % escape(caption))
        text = "".join(verse.zefania).strip()
        lines.append('<VERS vnumber="%d">%s</VERS>' % (verse.verse, text))
        strong += verse.strong
        red += verse.red
    lines.append("</CHAPTER></BIBLEBOOK></XMLBIBLE>")
    with open(out, "w", encoding=encoding, errors="xmlcharrefreplace", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    with open(out + ".counts", "w") as f:
        f.write("verses %d\nstrong %d\nred %d\n" % (len(reader.verses), strong, red))


def write_unbound(reader, out):
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write("#name\t%s\n" % reader.title_text)
        f.write("#filetype\tUnmapped-BCVS\n#language\t%s\n" % reader.language)
        f.write("#columns\torig_book_index\torig_chapter\torig_verse\torig_subverse\t"
                "order_by\ttext\n")
        for i, verse in enumerate(reader.verses):
            group = "O" if verse.book <= 39 else "N"
            text = " ".join("".join(verse.plain).split())
            f.write("%02d%s\t%d\t%d\t\t%d\t%s\n"
                    % (verse.book, group, verse.chapter, verse.verse, (i + 1) * 10, text))


def main(argv):
    kind, source, out = argv[1:4]
    reader = Reader()
    reader.parse(source)
    if kind == "zefania":
        encoding = argv[4]
        declared = argv[5] if len(argv) > 5 else encoding
        write_zefania(reader, out, encoding, declared)
    elif kind == "unbound":
        write_unbound(reader, out)
    else:
        sys.exit("make-import-fixtures: unknown kind " + kind)


if __name__ == "__main__":
    main(sys.argv)
