#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source, script and build file of the project names its licence in its first lines.
# Usage: licence_headers.sh SOURCE_DIR   (exit 77: not a git checkout, nothing to list)
set -euo pipefail
cd "$1"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
  echo "skipped: not a git checkout"
  exit 77
}

missing=()
while IFS= read -r file; do
  case "$file" in
    # The README's pictures are output of the programs, not sources.
    fuzz/corpus/* | LICENSE | *.md | packaging/copyright | packaging/changelog.in | docs/*.png) continue ;;
  esac
  head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT' || missing+=("$file")
done < <(git ls-files)

if ((${#missing[@]})); then
  printf 'no SPDX-License-Identifier line: %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "every file names its licence"
