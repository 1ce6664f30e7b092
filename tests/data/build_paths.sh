#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The programs and the window's modules hold no path of the build folder or the sources: they
# find what they need relative to themselves, so that the same sources make the same program
# wherever they are built. Debug information, which names the sources by design and which the
# package strips, is stripped from a copy first.
# Usage: build_paths.sh BUILD_DIR SOURCE_DIR INSTRUMENTED FILE...
#   (exit 77 when INSTRUMENTED: the sanitizers' and the fuzzers' instrumentation names every
#   source file in the code it adds)
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
if [ "$3" = ON ]; then
  echo "skipped: an instrumented build names its sources"
  exit 77
fi
shift 3
copy=$(mktemp)
trap 'rm -f "$copy"' EXIT
found=0
for file in "$@"; do
  strip --strip-debug -o "$copy" "$file"
  if strings -a "$copy" | grep -F -e "$build" -e "$source"; then
    echo "$file holds a path of the build" >&2
    found=1
  fi
done
exit "$found"
