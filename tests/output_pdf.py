#!/usr/bin/env python3
"""Checks the study documents' PDFs as PDF readers see them.

    tests/output_pdf.py PROBE FIXTURES WORK-FOLDER

PROBE is output_probe, FIXTURES the folder of document JSON files
(tests/output), WORK-FOLDER the folder for the files (emptied first; the
PDFs and pictures of some pages stay there for a person to look at).

  - pdffonts: only subsets of Noto Sans, Noto Sans Hebrew and Noto Sans
    Syriac are embedded, also for a line in scripts none of them covers;
  - qpdf --check finds nothing wrong;
  - mutool: pointed Hebrew, Syriac and Latin lines come out exactly as their
    text in Normalization Form C, the title exactly as typed (quotes,
    backslashes and #[*]_$ included);
  - a cell taller than a page goes on over the next pages, every line once;
  - the largest document the program accepts: every line extracted once, in
    order.
"""

import json
import pathlib
import shutil
import subprocess
import sys
import unicodedata

PROBE, FIXTURES, WORK = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
FAMILIES = {"NotoSans-Regular", "NotoSansHebrew-Regular", "NotoSansSyriac-Regular"}

HEBREW_LETTERS = [chr(c) for c in range(0x05D0, 0x05EB) if chr(c) not in "ךםןףץ"]
SYRIAC_LETTERS = [chr(c) for c in (0x0710, 0x0712, 0x0713, 0x0715, 0x0717, 0x0718, 0x0719,
                                   0x071A, 0x071B, 0x071D, 0x071F, 0x0720, 0x0721, 0x0722,
                                   0x0723, 0x0725, 0x0726, 0x0728, 0x0729, 0x072A, 0x072B,
                                   0x072C)]
POINTED = "בְּרֵאשִׁית בָּרָא אֱלֹהִים אֵת הַשָּׁמַיִם וְאֵת הָאָרֶץ"
SYRIAC = "ܒܪܫܝܬ ܐܝܬܘܗܝ ܗܘܐ ܡܠܬܐ ܘܗܘ ܡܠܬܐ"
LATIN = "in the beginning was the word and the word was with God"


def fail(message):
    print(f"output_pdf: {message}", file=sys.stderr)
    sys.exit(1)


def run(*command):
    done = subprocess.run(command, capture_output=True)
    if done.returncode != 0:
        fail(f"{' '.join(map(str, command))} failed: {done.stderr.decode(errors='replace')}")
    return done.stdout.decode()


def render(document, name):
    source = WORK / f"{name}.json"
    source.write_text(json.dumps(document, ensure_ascii=False), encoding="utf-8")
    pdf = WORK / f"{name}.pdf"
    run(PROBE, "pdf", source, pdf)
    return pdf


def check_fonts(pdf):
    lines = run("pdffonts", pdf).splitlines()[2:]
    if not lines:
        fail(f"{pdf.name}: no fonts")
    for line in lines:
        name, rest = line.split(None, 1)
        prefix, _, family = name.partition("+")
        if len(prefix) != 6 or family not in FAMILIES:
            fail(f"{pdf.name}: an embedded font that is no subset of the three: {line}")
        if "yes yes" not in rest:
            fail(f"{pdf.name}: a font not embedded as a subset: {line}")


def check_structure(pdf):
    done = subprocess.run(["qpdf", "--check", pdf], capture_output=True, text=True)
    if done.returncode != 0 or "No syntax or stream encoding errors found" not in done.stdout:
        fail(f"{pdf.name}: qpdf --check: {done.stdout}{done.stderr}")


def text_lines(pdf):
    """The non-empty lines mutool extracts, without their outer white space."""
    text = run("mutool", "draw", "-q", "-F", "txt", pdf)
    return [line.strip() for line in text.splitlines() if line.strip()]


def pages(pdf):
    for line in run("pdfinfo", pdf).splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    fail(f"{pdf.name}: no page count")


def picture(pdf, first, last, name):
    run("pdftoppm", "-r", "60", "-png", "-f", str(first), "-l", str(last), pdf, WORK / name)


def number(n, letters):
    """`n` written in `letters` as digits, so that an identifier stays in
    one script."""
    digits = ""
    while True:
        digits = letters[n % len(letters)] + digits
        n //= len(letters)
        if n == 0:
            return digits


def filled(head, text, size, pad):
    """`head` and as many words of `text` (repeated) as `size` bytes hold,
    made up to `size` bytes by `pad`."""
    line = head
    for word in ((text + " ") * 40).split():
        if len((line + " " + word).encode()) > size:
            break
        line += " " + word
    return line + pad * (size - len(line.encode()))


def cell_lines(size, per_line, letters, text, pad, counter):
    """Lines of a cell of `size` bytes (their "\n"s included), each at most
    `per_line` bytes and headed by an identifier of its own."""
    lines = []
    while size > 0:
        room = size - (1 if lines else 0)
        counter[0] += 1
        ident = number(counter[0], letters)
        if lines and room < len(ident.encode()) + 2:
            lines[-1] += pad * size
            break
        piece = min(room, per_line)
        lines.append(filled(ident, text, piece, pad))
        size -= piece + (1 if len(lines) > 1 else 0)
    return lines


def largest():
    """20,000 rows of one to six cells, 4,000,000 bytes: every tenth row
    pointed Hebrew, every twenty-ninth Syriac, the rest Latin; every line
    holds an identifier of its own, in its own script, and fits in its
    column."""
    title = "The largest study document"
    left = 4_000_000 - len(title.encode())
    rows = []
    counter = [0]
    for r in range(20_000):
        cells = 1 + r % 6
        row_bytes = left // (20_000 - r)
        left -= row_bytes
        if r % 10 == 0:
            kind = (HEBREW_LETTERS, POINTED, " ", [0, 70, 40, 26, 18, 14, 12])
        elif r % 29 == 0:
            kind = (SYRIAC_LETTERS, SYRIAC, " ", [0, 70, 40, 26, 18, 14, 12])
        else:
            kind = ("abcdefghijklmnopqrstuvwxyz", LATIN, ".", [0, 70, 34, 22, 16, 12, 10])
        letters, text, pad, widths = kind
        row = []
        for c in range(cells):
            size = row_bytes // cells + (1 if c < row_bytes % cells else 0)
            row.append("\n".join(cell_lines(size, widths[cells], letters, text, pad, counter)))
        rows.append(row)
    total = len(title.encode()) + sum(len(cell.encode()) for row in rows for cell in row)
    if total != 4_000_000:
        fail(f"the largest document holds {total} bytes")
    return {"title": title, "rows": rows}


def expect_lines(name, extracted, rows):
    """Every line of `rows` (rows of columns of lines) once in the extracted
    text and nothing else; the lines of a column in order, and every line
    of a row before any line of the next. White space does not count
    (mutool breaks and joins lines at its own will), and the columns of a
    row that goes over a page break meet on each page."""
    stream = "".join("".join(line.split()) for line in extracted)
    taken = 0
    row_start = 0
    for row in rows:
        row_end = row_start
        for column in row:
            at = row_start
            for line in column:
                wanted = "".join(line.split())
                if not wanted:
                    continue
                found = stream.find(wanted, at)
                if found < 0:
                    where = "out of order" if stream.find(wanted) >= 0 else "missing"
                    fail(f"{name}: line {line!r} is {where}")
                at = found + len(wanted)
                taken += len(wanted)
                row_end = max(row_end, at)
        row_start = row_end
    # Each line was found after the one before it in its column, and no
    # row's lines before the row before it: together with the length, no
    # line was counted twice, and nothing else was extracted.
    if taken != len(stream):
        fail(f"{name}: {len(stream) - taken} more characters extracted than the lines hold")


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    WORK.mkdir(parents=True)

    # The scripts and the title.
    scripts = json.loads((FIXTURES / "scripts.json").read_text(encoding="utf-8"))
    pdf = render(scripts, "scripts")
    check_fonts(pdf)
    check_structure(pdf)
    picture(pdf, 1, 1, "scripts")
    extracted = text_lines(pdf)
    if extracted[0] != scripts["title"]:
        fail(f"scripts: the title comes out as {extracted[0]!r}, not {scripts['title']!r}")
    # A title stays as typed, not normalised: its "e" and U+0301 (one glyph
    # on the page) stand in the text layer as the two characters, while the
    # cell's, normalised, is U+00E9. (Text readers join the two as they
    # read, so the page's own text is looked at.)
    pdf = render({"title": "Title e\u0301", "rows": [["e\u0301"]]}, "title")
    plain = WORK / "title-uncompressed.pdf"
    run("qpdf", "--qdf", "--object-streams=disable", pdf, plain)
    raw = plain.read_bytes()
    if b"/ActualText <feff00650301>" not in raw or b"<00e9>" not in raw:
        fail("title: the text layer does not hold the title as typed")
    for row in scripts["rows"]:
        if len(row) != 1:
            continue
        for line in row[0].split("\n"):
            if not line or line.startswith("uncovered"):
                continue
            line = unicodedata.normalize("NFC", line.removesuffix("\r"))
            if line not in extracted:
                fail(f"scripts: {line!r} does not come out as it is; mutool gives {extracted}")

    # A cell taller than a page, beside a short one.
    tall = [f"Line {n} of the tall cell" for n in range(1, 201)]
    pdf = render({"title": "Tall", "rows": [["\n".join(tall), "short"], ["after"]]}, "tall")
    check_structure(pdf)
    if pages(pdf) < 3:
        fail(f"tall: {pages(pdf)} pages for a cell of 200 lines")
    expect_lines("tall", text_lines(pdf), [[["Tall"]], [tall, ["short"]], [["after"]]])

    # The largest document.
    document = largest()
    pdf = render(document, "largest")
    check_fonts(pdf)
    check_structure(pdf)
    count = pages(pdf)
    picture(pdf, 1, 2, "largest-first")
    picture(pdf, count, count, "largest-last")
    rows = [[[document["title"]]]]
    for row in document["rows"]:
        rows.append([[unicodedata.normalize("NFC", line) for line in cell.split("\n")] for cell in row])
    expect_lines("largest", text_lines(pdf), rows)
    print(f"output_pdf: passed ({count} pages in the largest document)")


main()
