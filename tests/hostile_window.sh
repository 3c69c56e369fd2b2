#!/usr/bin/env bash
# hostile_window.sh CASE PROGRAM BUILT-IN-BOOKS SCREENSHOT (on a display of
# its own: with-display.sh)
#
# Reading John 3 as reading_window.sh does, with a data folder that a
# hostile or unlucky user left the program:
#   modules  a Bible whose metadata table is a view over an endless
#            recursive query, and a FIFO named as a Bible (opening it for
#            reading would wait for a writer for ever);
#   notes    a notes store that is no database at all.
# The program must show its window, read John 3 in the built-in King James
# Version and close on Alt+F4 all the same; the screenshot is for a person
# to look at.
set -euo pipefail
case_name=$1
program=$2
built_in=$3
screenshot=$4

data="$HOME/orvane-data"
mkdir -p "$data/modules/bibles" "$data/modules/notes"
case "$case_name" in
  modules)
    cp "$built_in/bibles/crosswire-kjv.bible" "$data/modules/bibles/endless.bible"
    python3 - "$data/modules/bibles/endless.bible" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("""
UPDATE module SET id='endless';
ALTER TABLE module RENAME TO m2;
CREATE VIEW module AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c)
  SELECT m2.* FROM m2, c;
""")
db.close()
PY
    mkfifo "$data/modules/bibles/x.bible"
    ;;
  notes)
    head -c 8192 /dev/urandom >"$data/modules/notes/personal.sqlite"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
before=$(find "$data" -type f -exec md5sum {} + | sort)

"$(dirname "$0")/reading_window.sh" "$program" "$screenshot"

# What was there is left as it was.
while read -r sum path; do
  [[ "$(md5sum <"$path" | cut -d' ' -f1)" == "$sum" ]] || {
    echo "changed: $path" >&2
    exit 1
  }
done <<<"$before"
if [[ "$case_name" == modules && ! -p "$data/modules/bibles/x.bible" ]]; then
  echo "the FIFO is gone" >&2
  exit 1
fi
