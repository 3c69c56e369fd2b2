#!/usr/bin/env bash
# Times the reader child of tavrell-orvane (started by hand with
# --document-reader, as the parent starts it) on PDF documents written by
# tests/make-documents.py:
#   - a 200-page text PDF: under 10 s;
#   - a 20-page scanned PDF read by text recognition (eng): under 60 s, no
#     page over 10 s (each page timed by the progress file);
#   - the page picture of one page, child start included, 20 times: p95
#     under 1 s;
# and prints each child's peak address space (VmPeak). Fails when a target
# is missed.
#
#   bench/documents_reader.sh [program]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/default/app/tavrell-orvane}
[[ -x "$program" ]] || { echo "documents_reader: build $program first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 tests/make-documents.py text "$work/text.pdf" 200
convert -size 1275x1650 xc:white -fill black -font DejaVu-Serif -pointsize 40 \
  -draw "text 100,150 'In the beginning God created the heaven and the earth.'" \
  -draw "text 100,220 'And the earth was without form, and void; and darkness'" \
  -draw "text 100,290 'was upon the face of the deep. And the Spirit of God'" \
  -draw "text 100,360 'moved upon the face of the waters. And God said, Let'" \
  -draw "text 100,430 'there be light: and there was light. And God saw the'" \
  -draw "text 100,500 'light, that it was good: and God divided the light.'" \
  -type TrueColor "$work/scan.jpg"
python3 tests/make-documents.py scanned "$work/scanned.pdf" 20 "$work/scan.jpg"

exec python3 - "$program" "$work" <<'PY'
import json, os, shutil, statistics, subprocess, sys, time

program, work = sys.argv[1:]
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
failed = []


def peak(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmPeak:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run(path, image=0):
    """One child: (seconds, answer, peak KiB, seconds of each page)."""
    scratch = os.path.join(work, "scratch")
    shutil.rmtree(scratch, ignore_errors=True)
    shutil.rmtree(os.path.join(work, "data"), ignore_errors=True)
    os.makedirs(scratch)
    request = json.dumps({"cache": os.path.join(work, "data", "document-cache"), "image": image,
                          "options": {"priority": "normal"}, "path": path, "scratch": scratch},
                         separators=(",", ":"))
    out = open(os.path.join(work, "out"), "w+b")
    start = time.monotonic()
    child = subprocess.Popen([program, "--document-reader"], stdin=subprocess.PIPE, stdout=out,
                             stderr=subprocess.PIPE, env=env)
    child.stdin.write(request.encode())
    child.stdin.close()
    highest, pages, last, seen = 0, [], start, None
    progress = os.path.join(scratch, "progress")
    while child.poll() is None:
        highest = max(highest, peak(child.pid))
        try:
            with open(progress) as file:
                now = file.read()
        except OSError:
            now = None
        if now and now != seen:
            seen = now
            moment = time.monotonic()
            pages.append(moment - last)
            last = moment
        time.sleep(0.002)
    elapsed = time.monotonic() - start
    error = child.stderr.read().decode()
    if child.returncode != 0:
        sys.exit(f"documents_reader: the child failed: {error}")
    out.seek(0)
    return elapsed, json.loads(out.read()), highest, pages


seconds, answer, highest, _ = run(os.path.join(work, "text.pdf"))
print(f"200-page text PDF: {seconds:.2f} s ({len(answer)} pages), peak address space "
      f"{highest / 1024:.0f} MiB")
if len(answer) != 200 or seconds >= 10:
    failed.append("200-page text PDF under 10 s")

seconds, answer, highest, pages = run(os.path.join(work, "scanned.pdf"))
slowest = max(pages) if pages else seconds
recognised = sum(page["machine_read"] for page in answer)
print(f"20-page scanned PDF (eng): {seconds:.2f} s, slowest page {slowest:.2f} s, "
      f"{recognised} pages recognised, peak address space {highest / 1024:.0f} MiB")
if recognised != 20 or seconds >= 60 or slowest >= 10:
    failed.append("20-page scanned PDF under 60 s, no page over 10 s")

times, peaks = [], []
for _ in range(20):
    seconds, answer, highest, _ = run(os.path.join(work, "scanned.pdf"), image=7)
    if not answer.startswith("data:image/png;base64,"):
        sys.exit("documents_reader: the page picture is no PNG data URL")
    times.append(seconds)
    peaks.append(highest)
p95 = sorted(times)[int(0.95 * len(times)) - 1]
print(f"page picture, child start included: median {statistics.median(times) * 1000:.0f} ms, "
      f"p95 {p95 * 1000:.0f} ms, peak address space {max(peaks) / 1024:.0f} MiB")
if p95 >= 1:
    failed.append("page picture p95 under 1 s")

if failed:
    sys.exit("documents_reader: missed: " + "; ".join(failed))
PY
