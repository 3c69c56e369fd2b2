#!/usr/bin/env bash
# Times tavrell-orvane --library-index over 1,000 text files at the normal
# priority, each read by its own reader child, against the time one child
# takes to start and read a small text (the median of 20 runs of the
# program with --document-reader): the whole run must stay under 1,000
# times that start plus 20 seconds. Then times a second, unchanged run.
# Fails when the target is missed.
#
#   bench/documents_index.sh [program]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/default/app/tavrell-orvane}
[[ -x "$program" ]] || { echo "documents_index: build $program first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/source" "$work/empty"
python3 - "$work/source" <<'PY'
import os, random, sys
random.seed(7)
words = ["grace", "faith", "hope", "love", "light", "word", "truth", "life", "way", "peace"]
for n in range(1000):
    text = " ".join(random.choice(words) for _ in range(400))
    with open(os.path.join(sys.argv[1], f"document{n:04}.txt"), "w") as out:
        out.write(f"Document {n}: see Rom 8:{n % 39 + 1}.\n{text}\n")
PY

# The normal priority: the index made first, then its options changed.
env -u DISPLAY "$program" --library-index "$work/data" "$work/empty" >/dev/null
sqlite3 "$work/data/library.sqlite" \
  "UPDATE settings SET value=json_set(value, '\$.priority', 'normal')"

exec python3 - "$program" "$work" <<'PY'
import json, os, statistics, subprocess, sys, time

program, work = sys.argv[1:]
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
sample = os.path.join(work, "source", "document0000.txt")
request = json.dumps({"cache": os.path.join(work, "data", "document-cache"), "image": 0,
                      "options": {"priority": "normal"}, "path": sample,
                      "scratch": work}, separators=(",", ":"))
starts = []
for _ in range(20):
    begun = time.monotonic()
    subprocess.run([program, "--document-reader"], input=request.encode(), env=env,
                   check=True, capture_output=True)
    starts.append(time.monotonic() - begun)
start = statistics.median(starts)

def index():
    begun = time.monotonic()
    out = subprocess.run([program, "--library-index", os.path.join(work, "data"),
                          os.path.join(work, "source")], env=env, check=True,
                         capture_output=True, text=True).stdout
    return time.monotonic() - begun, json.loads(out)

first, listed = index()
ready = sum(1 for document in listed if document["status"] == "Ready")
second, _ = index()
target = 1000 * start + 20
ok = first < target and ready == 1000
print(f"reader child start (median of 20): {start * 1000:.0f} ms")
print(f"{'ok  ' if ok else 'MISS'} 1,000 text files: {first:.1f} s, {ready} ready "
      f"(target < {target:.1f} s = 1,000 x start + 20 s)")
print(f"     unchanged second run: {second * 1000:.0f} ms")
sys.exit(0 if ok else 1)
PY
