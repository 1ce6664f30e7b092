#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the project needs on a fresh Debian 12 machine and builds it in Release.
# Usage: scripts/setup.sh [--programs] [build-dir] [cmake options...]   (default: build)
#   --programs  only what building and running the programs needs, and only the programs (no
#               tests, benchmarks, fuzz targets or manual pages): the quick way to the window
set -euo pipefail
cd "$(dirname "$0")/.."

# Building and running the three programs.
PROGRAM_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n fonts-dejavu-core
  libsndfile1-dev libfftw3-dev librsvg2-bin libpulse-dev
  qt6-multimedia-dev qt6-svg-dev
)
# Manual pages, tests, benchmarks, fuzzing, the sanitizers and the Debian package.
TEST_PACKAGES=(
  help2man locales man-db
  xvfb xauth xdotool
  clang libclang-rt-14-dev libbenchmark-dev
  shared-mime-info libglib2.0-bin desktop-file-utils appstream file
  acl attr espeak-ng sox
  drascula-music asterisk-core-sounds-it-wav
  pulseaudio pulseaudio-utils
  dpkg-dev lintian
)

programs_only=false
if [ "${1:-}" = "--programs" ]; then
  programs_only=true
  shift
fi
PACKAGES=("${PROGRAM_PACKAGES[@]}")
$programs_only || PACKAGES+=("${TEST_PACKAGES[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD_DIR="${1:-build}"
shift || true
if $programs_only; then
  set -- -DBUILD_TESTING=OFF -DDSF_MAN_PAGES=OFF "$@"
else
  set -- -DBUILD_TESTING=ON -DDSF_MAN_PAGES=ON "$@"
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
