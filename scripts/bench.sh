#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets everything up, builds in Release and runs every benchmark in full, then prints each
# hot path's ratio to its floor. Extra arguments go to the benchmark binary, for example
#   bash scripts/bench.sh --benchmark_filter=Generate
# Usage: scripts/bench.sh [benchmark options]   (build folder: $BENCH_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BENCH_BUILD_DIR:-build}"
bash scripts/setup.sh "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
# Scan reads an hour of 44.1 kHz stereo (made once, 635 MB in $BUILD_DIR/bench/); the quick run of
# scripts/test.sh leaves this unset and scans a minute.
export DSF_BENCH_SCAN_SECONDS="${DSF_BENCH_SCAN_SECONDS:-3600}"

# Nine repetitions in random order, and their medians: single runs on a shared machine swing by
# tens of percent, and a pair measured one after the other also measures how the disk and the
# caches drift in between (the first of two fsync-bound runs came out 1.5 times slower).
report="$BUILD_DIR/bench/dsf-bench.json"
"$BUILD_DIR/bench/dsf-bench" \
  --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$report" --benchmark_out_format=json "$@"
echo
python3 bench/ratios.py "$report"
