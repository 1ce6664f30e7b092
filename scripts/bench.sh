#!/usr/bin/env bash
# Sets everything up, builds in Release and runs every benchmark in full, then prints each
# hot path's ratio to its floor. Extra arguments go to the benchmark binary, for example
#   bash scripts/bench.sh --benchmark_filter=Generate
# Usage: scripts/bench.sh [benchmark options]   (build folder: $BENCH_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BENCH_BUILD_DIR:-build}"
bash scripts/setup.sh "$BUILD_DIR" -DDSF_BUILD_BENCH=ON
export QT_QPA_PLATFORM=offscreen

# Five repetitions and their medians: single runs on a shared machine swing by tens of percent.
report="$BUILD_DIR/bench/dsf-bench.json"
"$BUILD_DIR/bench/dsf-bench" \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$report" --benchmark_out_format=json "$@"
echo
python3 bench/ratios.py "$report"
