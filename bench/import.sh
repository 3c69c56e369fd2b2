#!/usr/bin/env bash
# Times imports as the import_source command does them, and takes their
# peak memory: the World English Bible's USFM folder (Debian's
# bibledit-data, fetched into the build folder as the import tests fetch
# it), and the KJV as an e-Sword, a MySword and a theWord Bible and a
# theWord module of 10,000 compressed topics (written into the build folder
# as the import tests write them). Fails when the best of five imports of
# any of them takes 2 s or more, or any run's peak resident memory reaches
# 200 MB. import::read alone is reported beside it.
#
#   bench/import.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
probe=$build/bench/import_probe
files=$build/test-files/import
[[ -x "$probe" ]] || { echo "import: build $probe first" >&2; exit 2; }
bash tests/fetch-import-files.sh "$files"
bash tests/make-database-files.sh "$files/databases"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

exec /usr/bin/python3 - "$probe" "$files" "$work" <<'PY'
import os, shutil, subprocess, sys, time

probe, files, work = sys.argv[1:4]
sources = ["bibledit-demo", "databases/kjv.bblx", "databases/kjv.mybible",
           "databases/kjv.ont", "databases/topics.twm"]
runs = 5
over = False
for name in sources:
    source = os.path.join(files, name)
    imports, reads, peaks = [], [], []
    records = 0
    for run in range(runs):
        data = os.path.join(work, f"data-{run}")
        child = subprocess.Popen([probe, source, data], stdout=subprocess.PIPE, text=True)
        out = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"import: the import of {name} failed")
        read_s, import_s, records = out.split()
        reads.append(float(read_s))
        imports.append(float(import_s))
        peaks.append(usage.ru_maxrss * 1024)  # ru_maxrss is in KiB
        shutil.rmtree(data)
    best, worst, peak = min(imports), max(imports), max(peaks)
    print(f"import {name}: {records} verses or entries; import_source best {best:.3f} s, "
          f"worst {worst:.3f} s over {runs} runs; import::read alone best "
          f"{min(reads):.3f} s; peak memory {peak / 1e6:.1f} MB", flush=True)
    over = over or best >= 2.0 or peak >= 200e6
if over:
    sys.exit("import: over the limits (2 s, 200 MB)")
PY
