#!/usr/bin/env bash
# Times `orvane-sword dump` of Debian's whole KJV (sword-text-kjv) and takes
# its peak memory. Fails when the best of five runs takes 1.5 s or more, or
# any run's peak resident memory reaches 200 MB.
#
#   bench/sword_kjv_dump.sh [path/to/orvane-sword]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/default/converters/sword/orvane-sword}
conf=/usr/share/sword/mods.d/engKJV2006eb.conf
[[ -x "$program" ]] || { echo "sword_kjv_dump: build $program first" >&2; exit 2; }
[[ -r "$conf" ]] || { echo "sword_kjv_dump: $conf is missing (scripts/install-deps)" >&2; exit 2; }

exec /usr/bin/python3 - "$program" "$conf" <<'PY'
import os, subprocess, sys, time

program, conf = sys.argv[1], sys.argv[2]
runs = 5
seconds, peaks, sizes = [], [], []
for _ in range(runs):
    start = time.monotonic()
    child = subprocess.Popen([program, "dump", conf], stdout=subprocess.PIPE)
    size = 0
    while True:
        piece = child.stdout.read(1 << 20)
        if not piece:
            break
        size += len(piece)
    _, status, usage = os.wait4(child.pid, 0)
    seconds.append(time.monotonic() - start)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("sword_kjv_dump: the dump failed")
    peaks.append(usage.ru_maxrss * 1024)  # ru_maxrss is in KiB
    sizes.append(size)

best, worst = min(seconds), max(seconds)
peak = max(peaks)
print(f"sword_kjv_dump: {sizes[0] / 1e6:.1f} MB of JSON; best {best:.3f} s, "
      f"worst {worst:.3f} s over {runs} runs; peak memory {peak / 1e6:.1f} MB")
if best >= 1.5 or peak >= 200e6:
    sys.exit("sword_kjv_dump: over the limits (1.5 s, 200 MB)")
PY
