#!/usr/bin/env python3
"""Writes the PDF documents of the documents library's end-to-end test and
benchmark with nothing but the standard library:

  make-documents.py text OUT.pdf PAGES
      Letter pages of prose in Helvetica, each naming John 3:16
  make-documents.py scanned OUT.pdf PAGES PICTURE.jpg
      Letter pages that are only the JPEG picture (a scanned page) drawn
      over the whole page
"""
import struct
import sys

PROSE = [
    "For God so loved the world, that he gave his only begotten Son,",
    "that whosoever believeth in him should not perish, but have",
    "everlasting life. So John 3:16 puts it, and page {n} says so.",
    "In the beginning was the Word, and the Word was with God, and",
    "the Word was God. The same was in the beginning with God.",
]


def jpeg_size(data):
    at = 2
    while at + 9 <= len(data):
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    raise SystemExit("no JPEG frame header")


def write_pdf(path, pages, shared=b""):
    """pages: (content, resources) pairs; `shared`, when given, is object 4."""
    objects = [b"<</Type/Catalog/Pages 2 0 R>>", b"",
               b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"]
    if shared:
        objects.append(shared)
    kids = []
    for content, resources in pages:
        objects.append(b"<</Length %d>>\nstream\n" % len(content) + content + b"\nendstream")
        objects.append(b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents %d 0 R"
                       b"/Resources<<%s>>>>" % (len(objects), resources))
        kids.append(len(objects))
    objects[1] = b"<</Type/Pages/Kids[%s]/Count %d>>" % (
        b" ".join(b"%d 0 R" % kid for kid in kids), len(kids))
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    with open(path, "wb") as file:
        file.write(out)


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    kind, path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if kind == "text":
        pages = []
        for n in range(1, count + 1):
            lines = b" ".join(b"(%s) Tj T*" % line.format(n=n).encode() for line in PROSE)
            pages.append((b"BT /F1 12 Tf 14 TL 72 720 Td " + lines + b" ET",
                          b"/Font<</F1 3 0 R>>"))
        write_pdf(path, pages)
    elif kind == "scanned":
        with open(sys.argv[4], "rb") as file:
            picture = file.read()
        width, height = jpeg_size(picture)
        image = (b"<</Type/XObject/Subtype/Image/Width %d/Height %d/ColorSpace/DeviceRGB"
                 b"/BitsPerComponent 8/Filter/DCTDecode/Length %d>>\nstream\n" %
                 (width, height, len(picture)) + picture + b"\nendstream")
        write_pdf(path, [(b"q 612 0 0 792 0 0 cm /S Do Q", b"/XObject<</S 4 0 R>>")] * count,
                  image)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
