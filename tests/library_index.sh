#!/usr/bin/env bash
# library_index.sh PROGRAM
#
# tavrell-orvane --library-index over generated documents, without a
# display: text in several encodings, a README, kinds that are not read,
# links and copies being made; a second run that reads nothing; a touched
# file read alone; a folder that cannot be listed (as an unplugged drive)
# keeping its documents; the verse references in the index; and the reader
# child piped a request by hand.
#
# An unreadable folder needs a user whom permissions bind: run as root, the
# script runs itself again as nobody, over a copy of the program.
set -euo pipefail
program=$1

if [[ $(id -u) -eq 0 && -z ${ORVANE_AS_NOBODY:-} ]]; then
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  chmod 755 "$copy"
  cp "$program" "$copy/tavrell-orvane"
  cp "$0" "$copy/library_index.sh"
  chown -R 65534:65534 "$copy"
  ORVANE_AS_NOBODY=1 setpriv --reuid=65534 --regid=65534 --clear-groups \
    bash "$copy/library_index.sh" "$copy/tavrell-orvane"
  exit
fi

work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
data=$work/data
src=$work/src
mkdir -p "$src/drive" "$work/outside"

fail() {
  echo "library_index: $*" >&2
  exit 1
}

index() {
  env -u DISPLAY -u WAYLAND_DISPLAY "$program" --library-index "$data" "$src"
}

# The children a run starts, counted by strace where it may trace, else
# nothing (the checks of the stored pages below still hold).
traced_index() {
  if strace -f -o /dev/null -e trace=execve true 2>/dev/null; then
    strace -f -qq -o "$work/trace" -e trace=execve \
      env -u DISPLAY -u WAYLAND_DISPLAY "$program" --library-index "$data" "$src" >/dev/null
    grep -c -- '--document-reader' "$work/trace" || true
  else
    index >/dev/null
    echo unknown
  fi
}

status_of() { # listing path
  python3 -c '
import json, sys
for document in json.loads(sys.argv[1]):
    if document["path"] == sys.argv[2]:
        print(document["status"] + "|" + str(document["pages"]))
' "$1" "$2"
}

# The documents stored since the last call (a trigger of the test's own
# records them).
stored() {
  sqlite3 "$data/library.sqlite" "SELECT group_concat(path, ' ') FROM stored; DELETE FROM stored"
}

printf 'Rom 8:28 in plain UTF-8 text' >"$src/utf8.txt"
printf '\xef\xbb\xbfGen. iii. 15, with a mark' >"$src/bom.txt"
printf 'Rom, 8-28 in UTF-16' | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$src/utf16.txt"
printf 'caf\xe9' >"$src/latin.txt"
printf 'Read me first' >"$src/README"
printf 'picture' >"$src/photo.heic"
printf 'no kind' >"$src/notes"
printf 'being copied' >"$src/.partial-1234"
printf 'outside' >"$work/outside/target.txt"
ln -s "$work/outside/target.txt" "$src/link.txt"
ln -s "$work/outside" "$src/linked-folder"
printf 'on the drive' >"$src/drive/inside.txt"

listing=$(index)
[[ $(status_of "$listing" "$src/utf8.txt") == "Ready|1" ]] || fail "utf8.txt: $listing"
for name in bom.txt utf16.txt latin.txt README drive/inside.txt; do
  [[ $(status_of "$listing" "$src/$name") == "Ready|1" ]] || fail "$name: $listing"
done
[[ $(status_of "$listing" "$src/photo.heic") == \
  "Could not read: Not supported or excluded file kind: heic|0" ]] || fail "heic: $listing"
[[ $(status_of "$listing" "$src/notes") == \
  "Could not read: Not supported or excluded file kind: |0" ]] || fail "notes: $listing"
for name in link.txt .partial-1234 linked-folder/target.txt; do
  [[ -z $(status_of "$listing" "$src/$name") ]] || fail "$name was indexed: $listing"
done
[[ $(sqlite3 "$data/library.sqlite" "SELECT text FROM pages WHERE path='$src/latin.txt'") == café ]] ||
  fail "latin.txt was not read as Windows-1252"

mentions=$(sqlite3 "$data/library.sqlite" \
  "SELECT substr(path, length('$src') + 2), book, chapter, first, last FROM mentions ORDER BY 1")
expected="bom.txt|GEN|3|15|15
utf16.txt|ROM|8|28|28
utf8.txt|ROM|8|28|28"
[[ $mentions == "$expected" ]] || fail "mentions: $mentions"

# Nothing changed: no child, nothing stored again.
sqlite3 "$data/library.sqlite" "CREATE TABLE stored(path TEXT);
  CREATE TRIGGER record AFTER INSERT ON documents BEGIN INSERT INTO stored VALUES(new.path); END"
children=$(traced_index)
echo "library_index: children started: $children"
[[ $children == 0 || $children == unknown ]] || fail "the second run started $children children"
[[ -z $(stored) ]] || fail "the second run stored documents again"

# A touched file alone is read again.
touch -d '2001-02-03 04:05:06' "$src/utf8.txt"
children=$(traced_index)
echo "library_index: children started: $children"
[[ $children == 1 || $children == unknown ]] || fail "a touched file took $children children"
[[ $(stored) == "$src/utf8.txt" ]] || fail "a touched file was not stored alone"

# A folder that cannot be listed keeps its documents, with one row of its own.
chmod 000 "$src/drive"
listing=$(index)
chmod 755 "$src/drive"
[[ $(status_of "$listing" "$src/drive") == \
  "Could not read folder or file: Permission denied (os error 13)|0" ]] || fail "drive: $listing"
[[ $(status_of "$listing" "$src/drive/inside.txt") == "Ready|1" ]] || fail "drive lost: $listing"
[[ $(sqlite3 "$data/library.sqlite" "SELECT stamp FROM documents WHERE path='$src/drive'") == \
  unavailable ]] || fail "the drive's row is not unavailable"

# The reader child, piped a request by hand.
request='{"cache":"'$data/document-cache'","image":0,"options":{},"path":"'$src/utf8.txt'","scratch":"'$work'"}'
answer=$(printf '%s' "$request" | env -u DISPLAY "$program" --document-reader)
[[ $answer == '[{"machine_read":false,"number":1,"text":"Rom 8:28 in plain UTF-8 text"}]' ]] ||
  fail "reader child answered: $answer"
if printf '{}' | "$program" --document-reader 2>"$work/error"; then
  fail "a request without its keys was answered"
fi
[[ $(cat "$work/error") == 'Could not read: missing field `path`' ]] ||
  fail "reader child said: $(cat "$work/error")"

# Wrong command lines.
if "$program" --library-index "$data" 2>"$work/error"; then fail "a missing source ran"; fi
[[ $(cat "$work/error") == 'Usage: --library-index <data-folder> <source-folder>' ]] ||
  fail "usage: $(cat "$work/error")"
mkdir -p "$data/inside"
if "$program" --library-index "$data" "$data/inside" 2>"$work/error"; then
  fail "a source inside the data folder ran"
fi
[[ $(cat "$work/error") == 'Library sources must be outside the program data folder' ]] ||
  fail "inside: $(cat "$work/error")"
echo "library_index: all checks passed"
