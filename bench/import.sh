#!/usr/bin/env bash
# Times the import of the World English Bible's USFM folder (Debian's
# bibledit-data, fetched into the build folder as the import tests fetch
# it) as the import_source command does it, and takes its peak memory. Fails
# when the best of five imports takes 2 s or more, or any run's peak
# resident memory reaches 200 MB. import::read alone is reported beside it.
#
#   bench/import.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
probe=$build/bench/import_probe
files=$build/test-files/import
[[ -x "$probe" ]] || { echo "import: build $probe first" >&2; exit 2; }
bash tests/fetch-import-files.sh "$files"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

exec /usr/bin/python3 - "$probe" "$files/bibledit-demo" "$work" <<'PY'
import os, shutil, subprocess, sys, time

probe, source, work = sys.argv[1:4]
runs = 5
imports, reads, peaks = [], [], []
verses = 0
for run in range(runs):
    data = os.path.join(work, f"data-{run}")
    child = subprocess.Popen([probe, source, data], stdout=subprocess.PIPE, text=True)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("import: the import failed")
    read_s, import_s, verses = out.split()
    reads.append(float(read_s))
    imports.append(float(import_s))
    peaks.append(usage.ru_maxrss * 1024)  # ru_maxrss is in KiB
    shutil.rmtree(data)

best, worst, peak = min(imports), max(imports), max(peaks)
print(f"import: {verses} verses; import_source best {best:.3f} s, worst {worst:.3f} s "
      f"over {runs} runs; import::read alone best {min(reads):.3f} s; "
      f"peak memory {peak / 1e6:.1f} MB")
if best >= 2.0 or peak >= 200e6:
    sys.exit("import: over the limits (2 s, 200 MB)")
PY
