#!/usr/bin/env bash
# Sets everything up, builds, and starts the program. Without a display the program says so in
# one line and points to the command line twin, build/src/cli/dsfgen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
exec build/src/app/dsf-generator "$@"
