#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets everything up, builds, and runs every test, the sanitizers, the fuzzers and the package
# check; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage says how long it took, so that a slow one shows in the CI log.
stage() { echo "== test.sh: $1 done after ${SECONDS} s"; }

bash scripts/setup.sh build
stage "set-up and Release build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
stage "test suite"

# The benchmarks once each, very briefly, so that they keep building and running; the times of
# such a short run mean nothing. A benchmark that reports an error fails the run.
build/bench/dsf-bench --benchmark_min_time=0.01 --benchmark_format=json >build/bench-smoke.json
python3 bench/ratios.py build/bench-smoke.json
stage "benchmarks"

# The whole suite again under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
# (build-asan), then every libFuzzer target for a bounded time (build-fuzz).
bash scripts/sanitize.sh
stage "sanitizers"
bash scripts/fuzz.sh
stage "fuzzers"

# The Debian package of the Release build, its contents and lintian. (Alone, scripts/package.sh
# builds it afresh with Debian's hardening flags.)
bash scripts/package.sh build
stage "Debian package"
