#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dsfscan side by side with two free DTMF receivers, multimon-ng and spandsp's, on one set of
# generated signals: noise, wideband noise at several rates, frequency offset, twist, duration,
# level, and speech and music talk-off. The receivers are references for this comparison only:
# installed from Debian's packages and run as black boxes, never part of the programs.
# Usage: scripts/compare-receivers.sh [--quick] [--build DIR] [--only TEXT]
#   --quick       100 keys a row, 3 minutes of speech and 2 of music (default: 400 keys,
#                 12.8 and 6.5 minutes)
#   --build DIR   where dsfgen and dsfscan are built (default: build)
#   --only TEXT   only the rows whose name contains TEXT
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
sizes=()
only=()
while (($#)); do
  case "$1" in
    --quick) sizes=(--keys 100 --speech-minutes 3 --music-minutes 2) ;;
    --build) build="$2"; shift ;;
    --only) only=(--only "$2"); shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

packages=(multimon-ng libspandsp-dev sox espeak-ng gcc python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

for program in dsfgen dsfscan; do
  [ -x "$build/src/cli/$program" ] || cmake --build "$build" --target "$program" >&2
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/gen" scripts/compare/gen.c -lm
gcc -O2 -o "$work/spandsp_rx" scripts/compare/spandsp_rx.c -lspandsp
python3 scripts/compare/compare.py --tools "$work" --work "$work" \
  --dsfgen "$build/src/cli/dsfgen" --dsfscan "$build/src/cli/dsfscan" "${sizes[@]}" "${only[@]}"
