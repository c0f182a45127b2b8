#!/usr/bin/env bash
# Installs the app into a throw-away prefix and checks what a desktop needs:
# the launcher entry and the AppStream file validate, every icon size is
# there and the entry names the executable and the window class the app sets.
set -euo pipefail
build_dir="$1"
prefix="$2"
rm -rf "$prefix"
cmake --install "$build_dir" --component app --prefix "$prefix" >/dev/null

app_id=com.ardenvale.musicplayer
desktop="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"

desktop-file-validate "$desktop"
appstreamcli validate --no-net --pedantic "$metainfo"

test -x "$prefix/bin/sonwick" || { echo "missing: bin/sonwick"; exit 1; }
for size in 16 24 32 48 64 128 256 512; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  test -f "$icon" || { echo "missing: $icon"; exit 1; }
  dims="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$icon")"
  [ "$dims" = "${size}x${size}" ] || { echo "$icon is $dims"; exit 1; }
done
test -f "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" || { echo "missing: scalable icon"; exit 1; }
grep -qx "Exec=sonwick" "$desktop" || { echo "Exec is not the installed executable"; exit 1; }
grep -qx "StartupWMClass=$app_id" "$desktop" || { echo "StartupWMClass does not match the window class"; exit 1; }
grep -qx "Icon=$app_id" "$desktop" || { echo "Icon does not name the installed icons"; exit 1; }
rm -rf "$prefix"
echo "install tree validates"
