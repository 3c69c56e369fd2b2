"""Sums up one spelling_probe run for bench/spelling.sh: key press to next
frame in the page and in the window, for letters and for the spaces that end
a word, the page's steps on the way, and (when the probe ran with
bench/enchant_calls preloaded) the words checked after each key.

    spelling_summary.py MODE [ENCHANT_LOG_PREFIX] < probe output
"""

import glob
import json
import statistics
import sys


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    mode = sys.argv[1]
    calls_prefix = sys.argv[2] if len(sys.argv) > 2 else ""
    run = json.loads(sys.stdin.read())
    names = run["key_names"]
    typed = [n for n, name in enumerate(names) if len(name) == 1]  # no Shift
    spaces = [n for n in typed if names[n] == " "]
    # WebKit checks the finished word's paragraph at the space and again at
    # the next word's first letter.
    first = [b for a, b in zip(typed, typed[1:]) if names[a] == " " and names[b] != " "]
    letters = [n for n in typed if names[n] != " " and n not in first]
    languages = " ".join(run["languages"]) or "no dictionary"
    print(f"spelling {mode} ({languages}), a note of {run['chars']} characters:")
    keys = run["key_ms"]
    print(f"  keydown to next frame, {len(keys)} keys: median {median(keys):.1f} ms "
          f"(slowest {max(keys):.1f})")
    for label, picked in (("letters inside a word", letters),
                          ("spaces ending a word", spaces),
                          ("first letters of a word", first)):
        key = median([keys[n] for n in picked])
        to_input = median([run["input_ms"][n] for n in picked if run["input_ms"][n] >= 0])
        to_frame = median([run["frame_ms"][n] for n in picked])
        print(f"  {len(picked)} {label}: median {key:.1f} ms; keydown to input event "
              f"{to_input:.1f}, to frame callback {to_frame:.1f}")

    # The window's side: from GTK's key press to the end of the first
    # drawing into the window that ends after the key's frame callback.
    pressed = run["window_pressed_ms"]
    drawn = sorted(run["window_drawn_ms"])

    def window_ms(n):
        press = [at for at in pressed if at <= run["keydown_epoch_ms"][n] + 1]
        after = [at for at in drawn if at >= run["frame_epoch_ms"][n]]
        return after[0] - press[-1] if press and after else None

    for label, picked in (("letters inside a word", letters),
                          ("spaces ending a word", spaces),
                          ("first letters of a word", first)):
        times = [ms for ms in map(window_ms, picked) if ms is not None]
        print(f"  window, {label}: key press to drawn {median(times):.1f} ms")

    window_names = run["window_keys"]
    window_typed = [n for n, name in enumerate(window_names) if len(name) == 1 or name == "space"]
    window_first = {b for a, b in zip(window_typed, window_typed[1:])
                    if window_names[a] == "space" and window_names[b] != "space"}
    kinds = (("letters inside a word",
              lambda n: len(window_names[n]) == 1 and n not in window_first),
             ("spaces", lambda n: window_names[n] == "space"),
             ("first letters", lambda n: n in window_first))
    if not calls_prefix:
        return
    calls = []
    for path in glob.glob(calls_prefix + ".*"):
        with open(path) as log:
            calls += [tuple(map(float, line.split())) for line in log if line.strip()]
    calls.sort()
    at = run["window_pressed_monotonic_ms"]
    for label, test in kinds:
        counts, spent = [], []
        for n in range(len(window_names)):
            if not test(n) or n + 1 >= len(at):
                continue
            inside = [ms for start, ms in calls if at[n] <= start < at[n + 1]]
            counts.append(len(inside))
            spent.append(sum(inside))
        print(f"  words checked after {label}: median {median(counts):.0f}, "
              f"{median(spent):.2f} ms inside the spelling library")


main()
