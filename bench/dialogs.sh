#!/usr/bin/env bash
# bench/dialogs.sh [ROUNDS]
#
# The dialogs in the real program under Xvfb, in a fresh data folder, with
# the stand-in server (tests/stand-in) in place of the outside services.
# The Download books dialog, the own library listing 3,000 books:
#   - the list drawn, from its answer to the end of the frame that shows
#     all its entries (target under 200 ms), over ROUNDS loads (default 10);
#   - a key typed into the name filter, to the end of the next frame
#     (target under 50 ms), over ROUNDS keys.
# Needs the default build (bench/dialogs_probe and the stand-in's
# certificates).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-10}
probe=build/default/bench/dialogs_probe
resources=build/default/app
certificates=build/default/tests/stand-in
[[ -x "$probe" && -d "$resources/built-in-books" && -f "$certificates/root.pem" ]] \
  || { echo "dialogs.sh: build first ($probe, $resources/built-in-books or $certificates missing)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-dialogs.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The own library's catalogue of 3,000 books in seven languages.
python3 - "$work/scenario.json" <<'PY'
import json, sys
modules = [{
    "id": f"book-{i}", "kind": "bible", "file": f"bibles/book-{i}.bible",
    "sha256": "a" * 64, "name": f"The Holy Bible, edition {i}",
    "language": ["en", "de", "fr", "es", "he", "el", "la"][i % 7],
    "licence_label": "Public domain", "licence": "Public domain in the United States",
    "verification": "Checked against the printed edition of 1769.", "section": "Bibles",
    "bytes": 4500000 + i} for i in range(3000)]
catalogue = json.dumps({"format_version": 1, "converter_revision": "r12", "modules": modules})
json.dump({"routes": [{"host": "books.test", "path": "/library/catalogue.json", "body": catalogue}]},
          open(sys.argv[1], "w"))
PY

exec tests/with-display.sh tests/stand-in/with-stand-in.sh "$certificates" "$work/scenario.json" bash -c '
  set -euo pipefail
  rounds=$1 probe=$2 resources=$(realpath "$3")
  export ORVANE_DATA_DIR="$HOME/data"
  "$probe" "$resources" "$STAND_IN_ENDPOINTS" "$rounds" | python3 -c "
import json, statistics, sys
r = json.loads(sys.stdin.read())
paint, keys = r[\"paint_ms\"], r[\"key_ms\"]
print(\"Download books, the own library with %d books:\" % r[\"books\"])
print(\"  list drawn after its answer, %d loads: median %.1f ms (slowest %.1f); target under 200 ms\"
      % (len(paint), statistics.median(paint), max(paint)))
print(\"  filter key to next frame, %d keys: median %.1f ms (slowest %.1f); target under 50 ms\"
      % (len(keys), statistics.median(keys), max(keys)))
"
' dialogs "$rounds" "$probe" "$resources"
