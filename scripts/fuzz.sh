#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz and runs each one for a
# bounded time over its seed corpus; exits non-zero on any crash, sanitizer report, failed
# check, hang or leak. The committed corpus in fuzz/corpus/ is only read.
# Usage: scripts/fuzz.sh [seconds per target]   (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET="${1:-15}"
BUILD_DIR=build-fuzz

# A unity build, as for the sanitizers: it halves the build's time.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" -DDSF_FUZZ=ON -DCMAKE_UNITY_BUILD=ON \
  >/dev/null
cmake --build "$BUILD_DIR" --target fuzz_targets
# The targets are listed once, in fuzz/CMakeLists.txt, which writes them out for this script.
mapfile -t TARGETS <"$BUILD_DIR/fuzz/targets.txt"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
WORK="$BUILD_DIR/fuzz-work"
for target in "${TARGETS[@]}"; do
  # New inputs go to a scratch folder; a failing input is kept in $WORK for the report.
  rm -rf "${WORK:?}/$target"
  mkdir -p "$WORK/$target"
  echo "== $target: ${SECONDS_PER_TARGET}s"
  if ! "$BUILD_DIR/fuzz/$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 \
      -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$WORK/$target-" "$WORK/$target" "fuzz/corpus/$target" \
      >"$WORK/$target.log" 2>&1; then
    tail -n 60 "$WORK/$target.log"
    echo "fuzz.sh: $target failed; the input is in $WORK/" >&2
    exit 1
  fi
  grep -E "^Done|stat::number_of_executed_units" "$WORK/$target.log" | head -n 1
done
echo "fuzz.sh: all targets ran clean"
