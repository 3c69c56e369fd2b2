#!/usr/bin/env bash
# library_kinds.sh PROGRAM MAKE-DOCUMENTS
#
# tavrell-orvane --library-index over a document of every kind the reader
# child reads, made here: PDF with text, a scanned PDF (read by text
# recognition in English, Greek and Hebrew within the child's 768 MiB of
# address space), a password-protected PDF, a page picture, EPUB and DOCX
# written by pandoc, HTML, a saved web page, Markdown and text. Checks each
# document's status and pages, the verse mentions found on PDF and EPUB
# pages, and that no page cache is left behind.
set -euo pipefail
program=$1
make_documents=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/data
src=$work/src
mkdir -p "$src"

fail() {
  echo "library_kinds: $*" >&2
  exit 1
}

index() {
  env -u DISPLAY -u WAYLAND_DISPLAY "$program" --library-index "$data" "$src"
}

status_of() { # listing path
  python3 -c '
import json, sys
for document in json.loads(sys.argv[1]):
    if document["path"] == sys.argv[2]:
        print(document["status"] + "|" + str(document["pages"]))
' "$1" "$2"
}

# The recognition languages are set before any document is there.
index >/dev/null
sqlite3 "$data/library.sqlite" \
  "UPDATE settings SET value=json_set(value,'\$.languages','eng+grc+heb') WHERE id=1"

convert -size 1275x1650 xc:white -fill black -font DejaVu-Serif -pointsize 44 \
  -draw "text 100,150 'In the beginning God created'" \
  -draw "text 100,220 'the heaven and the earth.'" -type TrueColor "$work/scan.jpg"
python3 "$make_documents" text "$src/text.pdf" 3
python3 "$make_documents" scanned "$src/scanned.pdf" 1 "$work/scan.jpg"
qpdf --encrypt secret owner 256 -- "$src/text.pdf" "$src/locked.pdf"
convert "$work/scan.jpg" "$src/picture.png"
printf '# Study\n\nJohn 3:16 is loved.\n\n# Second\n\nGenesis 1:1 begins it.\n' >"$work/study.md"
(cd "$work" && pandoc --quiet study.md -o "$src/study.epub" && pandoc --quiet study.md -o "$src/study.docx")
printf '<html><head><title>Page</title></head><body><p>Romans 8:28</p></body></html>' >"$src/page.html"
printf 'From: <a@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related; boundary="b"\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>Saved words</p>\r\n--b--\r\n' >"$src/saved.mhtml"
printf 'Plain notes\fsecond page' >"$src/notes.txt"
printf '# Heading\n' >"$src/notes.md"

listing=$(index)
expect() { # name status|pages
  [[ $(status_of "$listing" "$src/$1") == "$2" ]] || fail "$1: $(status_of "$listing" "$src/$1")"
}
expect text.pdf "Ready|3"
expect scanned.pdf "Ready|1"
expect picture.png "Ready|1"
expect locked.pdf \
  "Could not read: Reader failed (exit status: 1): Could not read: Invalid or password-protected document|0"
expect study.docx "Ready|1"
expect page.html "Ready|1"
expect saved.mhtml "Ready|1"
expect notes.txt "Ready|2"
expect notes.md "Ready|1"
[[ $(status_of "$listing" "$src/study.epub") == Ready\|* ]] || fail "study.epub: $listing"

query() { sqlite3 "$data/library.sqlite" "$1"; }
[[ $(query "SELECT machine FROM pages WHERE path='$src/scanned.pdf'") == 1 ]] || fail "scan not recognised"
query "SELECT text FROM pages WHERE path='$src/scanned.pdf'" | grep -q beginning ||
  fail "scanned words: $(query "SELECT text FROM pages WHERE path='$src/scanned.pdf'")"
query "SELECT text FROM pages WHERE path='$src/picture.png'" | grep -q heaven || fail "picture words"
[[ $(query "SELECT machine FROM pages WHERE path='$src/text.pdf' AND number=2") == 0 ]] ||
  fail "text page recognised"
mentions=$(query "SELECT DISTINCT path FROM mentions WHERE book='JHN' AND chapter=3 ORDER BY path")
[[ $mentions == "$src/study.docx"$'\n'"$src/study.epub"$'\n'"$src/text.pdf" ]] ||
  fail "John 3 mentions: $mentions"
[[ $(query "SELECT count(*) FROM mentions WHERE path='$src/text.pdf'") == 3 ]] || fail "PDF mentions"
[[ -z $(ls -A "$data/document-cache" 2>/dev/null) ]] || fail "page cache left: $(ls "$data/document-cache")"
echo "library_kinds: every kind read"
