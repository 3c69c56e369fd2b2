#!/usr/bin/env bash
# Checks the search targets on a whole Bible with search_bench: the index is
# built (in a fresh folder) in under 3 s with a peak resident memory under
# 300 MB; "love", the phrase "in the beginning", H430, "lov*" and "*eth" are
# each answered with their counts per book and a page of 200 hits in under
# 20 ms, and "the" in under 60 ms. A query's time is the median of 20
# searches, each on a freshly opened index, as every search of the program
# opens it. Fails when a target is missed.
#
#   bench/search_targets.sh [module-file]
# Without a module file a generated Bible of 31,102 verses is written first.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/default/bench/search_bench
[[ -x "$bench" ]] || { echo "search_targets: build $bench first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
module=${1:-}
if [[ -z "$module" ]]; then
  module=$("$bench" generate "$work/modules" | tail -n 1)
fi

exec /usr/bin/python3 - "$bench" "$module" "$work/cache" <<'PY'
import json, subprocess, sys

bench, module, cache = sys.argv[1:]

def run(text, kind="all", repeat=20):
    out = subprocess.run([bench, module, cache, text, "--kind", kind, "--repeat", str(repeat)],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[-1])

failed = False
def check(name, value, limit, unit):
    global failed
    ok = value < limit
    failed |= not ok
    print(f"{'ok  ' if ok else 'MISS'} {name:28} {value:9.2f} {unit} (target < {limit} {unit})")

build = run("love", repeat=0)
assert build["built"], "the index folder was not fresh"
check("index build", build["index_ms"], 3000, "ms")
check("memory while building", build["max_rss_mb"], 300, "MB")
print(f"     {build['records']} records, build CPU {build['index_cpu_ms']} ms")
for text, kind, limit in [("love", "all", 20), ("in the beginning", "phrase", 20),
                          ("H430", "all", 20), ("lov*", "all", 20), ("*eth", "all", 20),
                          ("the", "all", 60)]:
    result = run(text, kind)
    check(f"{text!r} ({kind})", result["query_ms_median"], limit, "ms")
    print(f"     total {result['total']} in {len(result['books'])} books, "
          f"{result['hits']} hits; first run {result['query_ms']} ms, "
          f"CPU median {result['query_cpu_ms_median']} ms")
sys.exit(1 if failed else 0)
PY
