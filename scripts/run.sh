#!/usr/bin/env bash
# Sets everything up, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
if [ -x build/src/dsf-generator ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display to show the window on; for files without a window use build/src/dsfgen/dsfgen --help" >&2
    exit 1
  fi
  exec build/src/dsf-generator
fi
echo "The window is not built yet; the command line twin is ready: build/src/dsfgen/dsfgen --help"
