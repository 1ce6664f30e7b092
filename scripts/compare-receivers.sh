#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dsfscan side by side with two free DTMF receivers, multimon-ng and spandsp's, on one set of
# generated signals: noise, wideband noise at several rates, frequency offset, twist, duration,
# level, and speech and music talk-off. The receivers are references for this comparison only:
# installed from Debian's packages and run as black boxes, never part of the programs.
# With --real, the same receivers on real recordings that Debian packages instead: human speech
# and orchestral game music, false symbols and 4-key cues laid into the music (see
# scripts/compare/real.py), each corpus split by file name into a tune half and a held-out half.
# Usage: scripts/compare-receivers.sh [--quick] [--real [--tune-only] [--extra]] [--work DIR]
#                                     [--build DIR]
#                                     [--only TEXT]
#   --quick       100 keys a row, 3 minutes of speech and 2 of music (default: 400 keys,
#                 12.8 and 6.5 minutes)
#   --build DIR   where dsfgen and dsfscan are built (default: build)
#   --only TEXT   only the rows whose name contains TEXT
#   --real        the real recordings (about 80 min of speech, 70 of music; cues in 20 s of
#                 each piece of music)
#   --tune-only   with --real: the tune half only, its -20 dBFS cues as WAV only (the loop of
#                 tuning the detector; the peers' answers come from --work where kept there)
#   --extra       with --real: also a third corpus that only tunes (Wesnoth's music, 128 min;
#                 English prompts, 25 min), printed apart and left out of the whole
#   --work DIR    keep the signals in DIR, and what the peers heard in them, for the next run
#                 (default: a temporary folder, removed at the end)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
sizes=()
only=()
real=0
work=""
tune=()
extra=()
while (($#)); do
  case "$1" in
    --quick) sizes=(--keys 100 --speech-minutes 3 --music-minutes 2) ;;
    --build) build="$2"; shift ;;
    --only) only=(--only "$2"); shift ;;
    --real) real=1 ;;
    --tune-only) tune=(--tune-only) ;;
    --extra) extra=(--extra) ;;
    --work) work="$2"; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed -n 's/^# \{0,1\}//p'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

packages=(multimon-ng libspandsp-dev sox espeak-ng gcc python3)
if ((real)); then
  packages+=(asterisk-core-sounds-fr-wav asterisk-core-sounds-es-wav asterisk-core-sounds-it-wav
             hyperrogue-music drascula-music lame opus-tools vorbis-tools)
  ((${#extra[@]})) && packages+=(wesnoth-1.16-music asterisk-core-sounds-en-wav)
fi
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

if [ -n "$work" ]; then
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
gcc -O2 -o "$work/gen" scripts/compare/gen.c -lm
gcc -O2 -o "$work/spandsp_rx" scripts/compare/spandsp_rx.c -lspandsp
if ((real)); then
  python3 scripts/compare/real.py --tools "$work" --work "$work" \
    --dsfgen "$build/src/cli/dsfgen" --dsfscan "$build/src/cli/dsfscan" "${tune[@]}" "${extra[@]}"
  exit
fi
python3 scripts/compare/compare.py --tools "$work" --work "$work" \
  --dsfgen "$build/src/cli/dsfgen" --dsfscan "$build/src/cli/dsfscan" "${sizes[@]}" "${only[@]}"
