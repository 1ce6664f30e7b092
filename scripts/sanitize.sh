#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs
# the whole test suite there. Any report fails the run: reports stop the process at once, and
# reports go to files as well, so one from a child process that a test did not look at (a
# dsfgen run, a forked writer) still fails. LeakSanitizer is on; tests/lsan.supp names the
# toolkit's own leaks, and only those.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build-asan
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" -DDSF_SANITIZE=ON -DDSF_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"

REPORTS="$PWD/$BUILD_DIR/sanitizer-reports"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$REPORTS/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$REPORTS/ubsan"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" || status=$?
if [ -n "$(ls -A "$REPORTS")" ]; then
  for report in "$REPORTS"/*; do
    echo "== $report"
    cat "$report"
  done
  echo "sanitize.sh: sanitizer reports above" >&2
  status=1
fi
exit "$status"
