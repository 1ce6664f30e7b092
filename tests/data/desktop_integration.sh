#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed desktop files, in a prefix of their own: the desktop entry opens .dsf files with
# the window, and the MIME type is what the desktop finds for a written script, while a DSD
# audio file of the same suffix stays audio; the icons, the AppStream data and the manual
# pages are there and pass their validators.
# Usage: desktop_integration.sh BUILD_DIR DSFGEN   (exit 77: a tool is missing, skipped)
set -euo pipefail
build=$1
dsfgen=$2

for tool in update-mime-database gio desktop-file-validate update-desktop-database appstreamcli man; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (Debian: shared-mime-info, libglib2.0-bin, desktop-file-utils," \
      "appstream, man-db)"
    exit 77
  fi
done

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

entry="$prefix/share/applications/dsf-generator.desktop"
validation=$(desktop-file-validate "$entry" 2>&1) || fail "the desktop entry is not valid: $validation"
[ -z "$validation" ] || fail "the desktop entry has remarks: $validation"
grep -qx 'Exec=dsf-generator %f' "$entry" || fail "the desktop entry passes no file"
grep -qx 'MimeType=application/x-detector-script;' "$entry" || fail "the desktop entry names no type"
[ -f "$prefix/share/mime/packages/dsf-generator.xml" ] || fail "no MIME package installed"

for size in 16 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/dsf-generator.png"
  file "$icon" | grep -q "PNG image data, $size x $size" || fail "no $size-pixel icon: $icon"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/dsf-generator.svg" ] || fail "no scalable icon"

metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net --pedantic "$metainfo" || fail "the AppStream data is not valid"
grep -q '<launchable type="desktop-id">dsf-generator.desktop</launchable>' "$metainfo" ||
  fail "the AppStream data does not launch the desktop entry"

for page in "$prefix"/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page renders with warnings: $warnings"
done
for program in dsf-generator dsfgen dsfscan; do
  [ -f "$prefix/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
done

update-mime-database "$prefix/share/mime"
update-desktop-database "$prefix/share/applications" 2>/dev/null
# Only the prefix and the system's own database: nothing of the user running the test.
export XDG_DATA_DIRS="$prefix/share:/usr/share"
export XDG_DATA_HOME="$prefix/home/share"
export XDG_CONFIG_HOME="$prefix/home/config"
export XDG_CONFIG_DIRS="$prefix/etc"
# The desktop offers only programs it finds.
export PATH="$prefix/bin:$PATH"

content_type() {
  gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}

printf 'Test\t12*\n' | "$dsfgen" -o "$prefix/script.dsf"
type=$(content_type "$prefix/script.dsf")
[ "$type" = application/x-detector-script ] || fail "a written script is $type"

# Upper-case suffix and LF line ends, as a hand-edited copy may have them.
tr -d '\r' <"$prefix/script.dsf" >"$prefix/EDITED.DSF"
type=$(content_type "$prefix/EDITED.DSF")
[ "$type" = application/x-detector-script ] || fail "an edited script is $type"

# A DSD stream file: "DSD " at 0, "fmt " at 28, "data" at 80.
python3 - "$prefix/music.dsf" <<'PY'
import struct, sys
header = b"DSD " + struct.pack("<QQQ", 28, 92 + 16, 0)
fmt = b"fmt " + struct.pack("<QIIIIIIQII", 52, 1, 0, 2, 2, 2822400, 1, 0, 4096, 0)
data = b"data" + struct.pack("<Q", 12 + 16) + bytes(16)
open(sys.argv[1], "wb").write(header + fmt + data)
PY
type=$(content_type "$prefix/music.dsf")
case "$type" in
  audio/*) ;;
  *) fail "a DSD audio file is $type" ;;
esac

handlers=$(gio mime application/x-detector-script)
grep -q 'Default application .*: dsf-generator.desktop' <<<"$handlers" ||
  fail "the desktop does not open scripts with the window: $handlers"
echo "desktop integration: scripts are application/x-detector-script, DSD audio is $type"
