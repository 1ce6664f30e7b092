#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints BM_X / BM_X_Floor for every pair in a Google Benchmark JSON report.

Usage: ratios.py REPORT.json   (or "-" for standard input)

Each benchmark is compared on the clock it is measured by: wall time for those registered
with UseRealTime (their names end in "/real_time"), CPU time for the others. With
repetitions, the median of each is used.

Exits with 1 when a benchmark reported an error (a broken benchmark must not pass as a slow
one); a ratio above its target is marked in the table but is not an error, because a short
run on a busy machine says little about speed.
"""

import json
import sys

TARGETS = {
    "Generate": 1.3,
    "Keystroke": 3.0,
    "Paste": 20.0,
    "LabelPaint": 3.0,
    "WindowCreate": 1.5,
    "CliRun": 1.3,
    "WavWrite": 2.0,
    "Scan": 1.5,
}

# Pairs measured per second of audio rather than against a floor: BM_X's processor time per
# second of audio over BM_Y's (their "audio_s" counters, seconds of audio per second).
PER_AUDIO = {
    "Listen": ("Scan", 1.5),
    "Check": ("Scan", 1.3),
}

REAL_TIME_SUFFIX = "/real_time"


def failed_runs(report):
    return [run for run in report.get("benchmarks", []) if run.get("error_occurred")]


def measured_times(report):
    """Benchmark name (without the clock suffix) -> (time in ns, "wall" or "cpu")."""
    runs = report.get("benchmarks", [])
    have_medians = any(run.get("aggregate_name") == "median" for run in runs)
    times = {}
    for run in runs:
        if run.get("error_occurred"):
            continue
        if have_medians and run.get("aggregate_name") != "median":
            continue
        if not have_medians and run.get("run_type", "iteration") != "iteration":
            continue
        name = run.get("run_name", run["name"])
        real = name.endswith(REAL_TIME_SUFFIX)
        base = name[: -len(REAL_TIME_SUFFIX)] if real else name
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
        times[base] = (run["real_time" if real else "cpu_time"] * scale, "wall" if real else "cpu")
    return times


def audio_rates(report):
    """Benchmark name -> its "audio_s" counter (the median when the run was repeated)."""
    runs = report.get("benchmarks", [])
    have_medians = any(run.get("aggregate_name") == "median" for run in runs)
    rates = {}
    for run in runs:
        if run.get("error_occurred") or "audio_s" not in run:
            continue
        if have_medians and run.get("aggregate_name") != "median":
            continue
        if not have_medians and run.get("run_type", "iteration") != "iteration":
            continue
        rates[run.get("run_name", run["name"])] = run["audio_s"]
    return rates


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    stream = sys.stdin if argv[1] == "-" else open(argv[1], encoding="utf-8")
    with stream:
        report = json.load(stream)
    times = measured_times(report)

    print(f"{'pair':<14}{'BM_X':>14}{'floor':>14}{'ratio':>11}{'target':>9}  clock")
    for name, target in TARGETS.items():
        pair = times.get(f"BM_{name}"), times.get(f"BM_{name}_Floor")
        if None in pair or pair[1][0] <= 0:
            print(f"{name:<14}{'(not measured)':>28}{'':>11}{target:>8.1f}x")
            continue
        (measured, clock), (floor, _) = pair
        ratio = measured / floor
        verdict = "" if ratio <= target else "  above target"
        print(f"{name:<14}{measured / 1e3:>11.1f} us{floor / 1e3:>11.1f} us"
              f"{ratio:>10.2f}x{target:>8.1f}x  {clock}{verdict}")

    rates = audio_rates(report)
    for name, (other, target) in PER_AUDIO.items():
        pair = rates.get(f"BM_{name}"), rates.get(f"BM_{other}")
        if None in pair or pair[0] <= 0:
            print(f"{name:<14}{'(not measured)':>28}{'':>11}{target:>8.1f}x")
            continue
        ratio = pair[1] / pair[0]
        verdict = "" if ratio <= target else "  above target"
        print(f"{name:<14}{1e6 / pair[0]:>9.1f} us/s{1e6 / pair[1]:>9.1f} us/s"
              f"{ratio:>10.2f}x{target:>8.1f}x  cpu per second of audio, vs BM_{other}{verdict}")

    failed = failed_runs(report)
    for run in failed:
        print(f"error: {run['name']}: {run.get('error_message', '')}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
