#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's cold start to a visible window against a bare Qt window of the same controls,
# on a virtual X display (bench/cold_start.py says how it is measured).
# Usage: scripts/cold-start.sh [rounds]   (build folder: $BENCH_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BENCH_BUILD_DIR:-build}"
cmake --build "$BUILD_DIR" --target dsf-generator dsf-bench-bare-window
xvfb-run -a -s "-screen 0 1024x768x24" python3 bench/cold_start.py \
  "$BUILD_DIR/src/app/dsf-generator" "$BUILD_DIR/bench/dsf-bench-bare-window" "${1:-15}"
