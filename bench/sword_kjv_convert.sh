#!/usr/bin/env bash
# Times `orvane-sword convert` of Debian's whole KJV (sword-text-kjv), copied
# into a temporary library with a manifest beside it, and takes its peak
# memory; for comparison it also times SWORD's own mod2imp dumping the same
# module. Fails when the best of five conversions takes 3 s or more.
#
#   bench/sword_kjv_convert.sh [path/to/orvane-sword]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/default/converters/sword/orvane-sword}
conf=/usr/share/sword/mods.d/engKJV2006eb.conf
data=/usr/share/sword/modules/texts/ztext/engKJV2006eb
[[ -x "$program" ]] || { echo "sword_kjv_convert: build $program first" >&2; exit 2; }
[[ -r "$conf" ]] || { echo "sword_kjv_convert: $conf is missing (scripts/install-deps)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lib/mods.d" "$work/lib/modules/texts/ztext"
cp "$conf" "$work/lib/mods.d/"
cp -r "$data" "$work/lib/modules/texts/ztext/"
printf '[{"module":"engKJV2006eb","sha256":"%064d","url":"https://example.org/engKJV2006eb.zip"}]\n' 0 \
  >"$work/manifest.json"

exec /usr/bin/python3 - "$program" "$work" <<'PY'
import os, shutil, subprocess, sys, time

program, work = sys.argv[1], sys.argv[2]
runs = 5
seconds, peaks = [], []
for _ in range(runs):
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    start = time.monotonic()
    child = subprocess.Popen([program, "convert", os.path.join(work, "lib"), "--out", out,
                              "--id", "crosswire-kjv"], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds.append(time.monotonic() - start)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("sword_kjv_convert: the conversion failed")
    peaks.append(usage.ru_maxrss * 1024)  # ru_maxrss is in KiB

reference = ""
mod2imp = shutil.which("mod2imp")
if mod2imp:
    env = dict(os.environ, SWORD_PATH="/usr/share/sword")
    dumps = []
    for _ in range(3):
        start = time.monotonic()
        subprocess.run([mod2imp, "engKJV2006eb"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env, check=True)
        dumps.append(time.monotonic() - start)
    reference = f"; mod2imp dumps it in {min(dumps):.3f} s ({min(seconds) / min(dumps):.1f} times)"

best, worst = min(seconds), max(seconds)
print(f"sword_kjv_convert: best {best:.3f} s, worst {worst:.3f} s over {runs} runs; "
      f"peak memory {max(peaks) / 1e6:.1f} MB{reference}")
if best >= 3.0:
    sys.exit("sword_kjv_convert: over the limit (3 s)")
PY
