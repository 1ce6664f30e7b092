#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package with Debian's own hardening flags in build-deb, or from a build
# folder that exists already, then checks it: lintian must report no error, and the package
# must hold what a user needs.
# Usage: scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ge 1 ]; then
  # A build that exists already: packaged as it is (test.sh packages its Release build).
  BUILD_DIR=$1
else
  BUILD_DIR=build-deb
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
  cmake --build "$BUILD_DIR" --parallel "$(nproc)"
fi
rm -f "$BUILD_DIR"/*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
package=$(ls "$BUILD_DIR"/*.deb)
echo "== $package"
dpkg-deb --info "$package"
contents=$(dpkg-deb --contents "$package")
echo "$contents"

for path in usr/bin/dsf-generator usr/bin/dsfgen usr/bin/dsfscan \
  usr/share/applications/dsf-generator.desktop usr/share/man/man1/dsfscan.1.gz \
  usr/share/mime/packages/dsf-generator.xml usr/share/icons/hicolor/scalable/apps/dsf-generator.svg \
  usr/share/icons/hicolor/256x256/apps/dsf-generator.png usr/share/man/man1/dsfgen.1.gz \
  usr/share/man/man1/dsf-generator.1.gz usr/share/doc/dsf-generator/copyright \
  usr/share/doc/dsf-generator/README.md usr/share/doc/dsf-generator/docs/window.md \
  usr/share/metainfo/org.dsfgenerator.dsfgenerator.metainfo.xml \
  usr/share/bash-completion/completions/dsfgen usr/share/bash-completion/completions/dsfscan \
  usr/share/bash-completion/completions/dsf-generator; do
  grep -q " \./$path\$" <<<"$contents" || { echo "package.sh: $path is missing" >&2; exit 1; }
done

# The window opens its modules in a folder relative to itself, compiled in: they must be where
# the package puts them. And no path of the build is compiled into a program or module.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$package" "$unpacked"
folder=$(grep -ao '\.\./[./a-z0-9_-]*/dsf-generator/modules' "$unpacked/usr/bin/dsf-generator" | head -n 1)
for module in dsf-generator-sound.so dsf-generator-scan.so; do
  [ -n "$folder" ] && [ -f "$unpacked/usr/bin/$folder/$module" ] ||
    { echo "package.sh: the module $module is not in usr/bin/$folder" >&2; exit 1; }
done
for binary in "$unpacked"/usr/bin/* "$unpacked/usr/bin/$folder"/*; do
  if strings -a "$binary" | grep -F -e "$PWD" -e "$(realpath "$BUILD_DIR")"; then
    echo "package.sh: $binary holds a path of the build" >&2
    exit 1
  fi
done

# Errors fail the run; the warnings that are kept are listed, with their reasons, in the README (Installing).
lintian --fail-on error --display-info "$package"
echo "package.sh: $package built and checked"
