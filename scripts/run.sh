#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and running the programs needs, builds only the programs, and starts
# the window (arguments go to it, e.g. a script to open). Without a display the program says so
# in one line and points to the command line twin, build/src/cli/dsfgen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --programs build
exec build/src/app/dsf-generator "$@"
