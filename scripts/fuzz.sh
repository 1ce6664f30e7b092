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

# Each target's sources are compiled together (a unity build), which halves this build's time;
# the Release build, compiled file by file, still catches a missing include.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" -DDSF_FUZZ=ON -DCMAKE_UNITY_BUILD=ON \
  >/dev/null
cmake --build "$BUILD_DIR" --target fuzz_targets
# The targets are listed once, in fuzz/CMakeLists.txt, which writes them out for this script.
mapfile -t TARGETS <"$BUILD_DIR/fuzz/targets.txt"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
WORK="$BUILD_DIR/fuzz-work"

# One target for its time; its log in $WORK, a failing input kept there for the report.
fuzz_one() {
  local target="$1"
  rm -rf "${WORK:?}/$target"
  mkdir -p "$WORK/$target"
  "$BUILD_DIR/fuzz/$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 \
    -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$WORK/$target-" "$WORK/$target" "fuzz/corpus/$target" \
    >"$WORK/$target.log" 2>&1
}

# Each target runs on one core, so as many run at once as there are cores.
jobs_at_once="$(nproc)"
declare -A running=() # process id -> target
failed=()
wait_for_one() {
  local pid="" status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local target="${running[$pid]}"
  unset "running[$pid]"
  if ((status != 0)); then
    failed+=("$target")
  else
    echo "== $target: $(grep -E "^Done|stat::number_of_executed_units" "$WORK/$target.log" | head -n 1)"
  fi
}
for target in "${TARGETS[@]}"; do
  while ((${#running[@]} >= jobs_at_once)); do
    wait_for_one
  done
  echo "== $target: ${SECONDS_PER_TARGET}s"
  fuzz_one "$target" &
  running[$!]="$target"
done
while ((${#running[@]})); do
  wait_for_one
done
for target in "${failed[@]}"; do
  tail -n 60 "$WORK/$target.log"
  echo "fuzz.sh: $target failed; the input is in $WORK/" >&2
done
((${#failed[@]} == 0)) || exit 1
echo "fuzz.sh: all targets ran clean"
