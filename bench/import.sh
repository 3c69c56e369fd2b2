#!/usr/bin/env bash
# Times imports as the import_source command does them, and takes their
# peak memory, over the real files the import tests fetch into the build
# folder (tests/fetch-import-files.sh):
#   - the World English Bible's USFM folder (Debian's bibledit-data): the best
#     of five under 2 s, every run's peak resident memory under 200 MB;
#   - bibledit-data's OSIS KJV (28 MB, milestone verses): under 3 s, under
#     450 MB;
#   - the Zefania KJV written from it: under 2.5 s; the same file with a
#     100 MB APPINFO block added peaks less than 16 MB higher (it is read as
#     a stream);
#   - the Unbound KJV table written from it: under 1.5 s;
# and over the outside databases and text Bibles they write into it
# (tests/make-database-files.sh):
#   - the KJV as an e-Sword, a MySword and a theWord Bible: each under 2 s
#     and under 200 MB;
#   - a theWord module of 10,000 compressed topics: under 2 s.
# import::read alone is reported beside each.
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
import os, shutil, subprocess, sys

probe, files, work = sys.argv[1:4]
failures = []

def measure(name, source, runs):
    """The best import_source and import::read times, the peak memory."""
    imports, reads, peaks = [], [], []
    verses = 0
    for run in range(runs):
        data = os.path.join(work, f"data-{run}")
        child = subprocess.Popen([probe, source, data], stdout=subprocess.PIPE, text=True)
        out = child.stdout.read()
        if child.wait() != 0:
            sys.exit(f"import: the import of {name} failed")
        read_s, import_s, verses, peak = out.split()
        reads.append(float(read_s))
        imports.append(float(import_s))
        # The probe's own peak: a forked child's maximum would count the
        # memory of this script too.
        peaks.append(int(peak))
        shutil.rmtree(data)
    best, worst, peak = min(imports), max(imports), max(peaks)
    print(f"import: {name}: {verses} verses or entries; import_source best {best:.3f} s, worst "
          f"{worst:.3f} s over {runs} runs; import::read alone best {min(reads):.3f} s; "
          f"peak memory {peak / 1e6:.1f} MB")
    return best, peak

def limit(name, value, bound, unit):
    if value >= bound:
        failures.append(f"{name} {value:.3f} {unit} (limit {bound} {unit})")

best, peak = measure("WEB USFM folder", os.path.join(files, "bibledit-demo"), 5)
limit("WEB USFM folder time", best, 2.0, "s")
limit("WEB USFM folder memory", peak / 1e6, 200, "MB")

best, peak = measure("OSIS KJV", os.path.join(files, "bibledit-sources", "kjv.xml"), 3)
limit("OSIS KJV time", best, 3.0, "s")
limit("OSIS KJV memory", peak / 1e6, 450, "MB")

zefania = os.path.join(files, "zefania", "kjv.xml")
best, plain_peak = measure("Zefania KJV", zefania, 3)
limit("Zefania KJV time", best, 2.5, "s")

# The same Bible with 100 MB of application data after its INFORMATION,
# copied line by line.
padded = os.path.join(work, "kjv-appinfo.xml")
entry = "<entry key=\"k\">" + "application data " * 20 + "</entry>\n"
with open(zefania, encoding="utf-8") as source, open(padded, "w", encoding="utf-8") as f:
    for line in source:
        f.write(line)
        if "</INFORMATION>" in line:
            f.write("<APPINFO>\n")
            for _ in range(100_000_000 // len(entry) + 1):
                f.write(entry)
            f.write("</APPINFO>\n")
_, padded_peak = measure("Zefania KJV with 100 MB of APPINFO", padded, 1)
limit("Zefania APPINFO peak rise", (padded_peak - plain_peak) / 1e6, 16, "MB")
os.remove(padded)

best, peak = measure("Unbound KJV", os.path.join(files, "unbound", "kjv.txt"), 3)
limit("Unbound KJV time", best, 1.5, "s")

for name, file in [("e-Sword KJV", "kjv.bblx"), ("MySword KJV", "kjv.mybible"),
                   ("theWord KJV", "kjv.ont")]:
    best, peak = measure(name, os.path.join(files, "databases", file), 5)
    limit(f"{name} time", best, 2.0, "s")
    limit(f"{name} memory", peak / 1e6, 200, "MB")

best, peak = measure("theWord module of 10,000 compressed topics",
                     os.path.join(files, "databases", "topics.twm"), 5)
limit("theWord topics module time", best, 2.0, "s")

if failures:
    sys.exit("import: over the limits: " + "; ".join(failures))
PY
