#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of the three programs, called as bash calls it: COMP_WORDS and
# COMP_CWORD set, the program's function run, COMPREPLY checked.
# Usage: completion.sh COMPLETION_FILE
set -uo pipefail
source "$1" || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir scripts
touch old.dsf NEW.DSF rows.txt talk.wav talk.FLAC song.mp3 scripts/a.dsf

failures=0
# expect FUNCTION "WORDS..." "EXPECTED..." : the words typed so far, the last one being
# completed (may be empty), and the completions in any order.
expect() {
  local function=$1 words=$2 expected=$3
  read -r -a COMP_WORDS <<<"$words"
  [[ $words == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  expected=$(printf '%s\n' $expected | sort | xargs)
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '$words': expected '$expected', got '$got'" >&2
    failures=$((failures + 1))
  fi
}

# Options and their values.
expect _dsfgen "dsfgen --ph" "--phase"
expect _dsfgen "dsfgen --phase " "in anti"
expect _dsfgen "dsfgen --phase a" "anti"
expect _dsfgen "dsfgen --spread " "20 25 30 35 40 45 50"
expect _dsfgen "dsfgen --spread 4" "40 45"
expect _dsfgen "dsfgen --pulse " ""
expect _dsfgen "dsfgen --p" "--phase --pulse --pause --print-rows"
# Files: scripts where a script goes, WAV for --wav, any file for the rows; folders to go into.
expect _dsfgen "dsfgen --from " "old.dsf NEW.DSF scripts"
expect _dsfgen "dsfgen -o scripts/" "scripts/a.dsf"
expect _dsfgen "dsfgen --wav " "talk.wav scripts"
expect _dsfgen "dsfgen --phase anti r" "rows.txt"

expect _dsfscan "dsfscan --j" "--json --jobs"
expect _dsfscan "dsfscan --threshold " ""
expect _dsfscan "dsfscan --li" "--listen --list-sources"
expect _dsfscan "dsfscan --listen --log as-run.log " "old.dsf NEW.DSF scripts"
# Source names after --listen=, from the server as dsfscan lists them; here a stand-in lists two.
dsfscan() { printf 'alsa_input.usb-Mic\tМикрофон\nalsa_output.pci.monitor\tМонитор\n'; }
expect _dsfscan "dsfscan --listen=" "--listen=alsa_input.usb-Mic --listen=alsa_output.pci.monitor"
expect _dsfscan "dsfscan --listen=alsa_o" "--listen=alsa_output.pci.monitor"
# ... and as bash splits the word where COMP_WORDBREAKS holds "=".
expect _dsfscan "dsfscan --listen = alsa_i" "alsa_input.usb-Mic"
expect _dsfscan "dsfscan --listen =" "alsa_input.usb-Mic alsa_output.pci.monitor"
unset -f dsfscan
expect _dsfscan "dsfscan " "old.dsf NEW.DSF scripts"
expect _dsfscan "dsfscan -j 2 --all " "old.dsf NEW.DSF scripts"
expect _dsfscan "dsfscan old.dsf " "talk.wav talk.FLAC song.mp3 scripts"
expect _dsfscan "dsfscan --threshold -40 old.dsf talk.wav s" "song.mp3 scripts"
expect _dsfscan "dsfscan --st" "--start --start-from-name"
expect _dsfscan "dsfscan --on-m" "--on-missing"
expect _dsfscan "dsfscan --lockout " ""
expect _dsfscan "dsfscan --sil" "--silence"
expect _dsfscan "dsfscan --silence " ""
expect _dsfscan "dsfscan --silence 10@-45 --on-silence alarm x \\; " "old.dsf NEW.DSF scripts"
expect _dsfscan "dsfscan --start-from-name " ""
expect _dsfscan "dsfscan --expect plan.txt --start-from-name %Y%m%d%H%M " "old.dsf NEW.DSF scripts"

expect _dsf_generator "dsf-generator --v" "--version"
expect _dsf_generator "dsf-generator " "old.dsf NEW.DSF scripts"

# Each program is registered with its function.
for program in dsf-generator dsfgen dsfscan; do
  complete -p "$program" >/dev/null 2>&1 || { echo "FAIL: no completion for $program" >&2; failures=$((failures + 1)); }
done

if ((failures > 0)); then
  echo "$failures completion checks failed" >&2
  exit 1
fi
echo "every completion as expected"
