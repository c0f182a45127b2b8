#!/usr/bin/env bash
# Checks the Debian package `make package` built: its dependencies name the
# libraries the executable links, and the executable unpacked from it starts
# under the current X display, opens the main window (by its class) and runs
# the embedded page (its document talks to the host).
set -euo pipefail
deb="$1"
[ -f "$deb" ] || { echo "no package at $deb"; exit 1; }
: "${DISPLAY:?a display is needed (scripts/xvfb.sh)}"

work="$(mktemp -d)"
host_pid=""
cleanup() {
  if [ -n "$host_pid" ]; then
    kill -KILL -- "-$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  # Helpers the desktop session may have started for this run's folder.
  pkill -KILL -f "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

depends="$(dpkg-deb -f "$deb" Depends)"
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libbrotli1 libc6; do
  grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends"; exit 1; }
done

dpkg-deb -x "$deb" "$work/root"
exe="$work/root/usr/bin/sonwick"
[ -x "$exe" ] || { echo "the package has no usr/bin/sonwick"; exit 1; }
[ -f "$work/root/usr/share/applications/com.ardenvale.musicplayer.desktop" ] || { echo "no launcher entry"; exit 1; }

mkdir -p "$work/home"
# setsid: the host and whatever it starts form one group that cleanup ends.
HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
  XDG_CONFIG_HOME="$work/home/config" NO_AT_BRIDGE=1 GTK_A11Y=none \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" G_MESSAGES_DEBUG=sonwick \
  setsid "$exe" >"$work/host.log" 2>&1 &
host_pid=$!

window=""
talked=""
for _ in $(seq 1 300); do
  if [ -z "$window" ]; then
    window="$(xdotool search --onlyvisible --classname com.ardenvale.musicplayer 2>/dev/null | head -n1 || true)"
  fi
  if grep -q "window \`main\`: its document sonwick://app/" "$work/host.log"; then
    talked=yes
  fi
  [ -n "$window" ] && [ -n "$talked" ] && break
  kill -0 "$host_pid" 2>/dev/null || { echo "the packaged app exited:"; cat "$work/host.log"; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "no main window appeared"; cat "$work/host.log"; exit 1; }
[ -n "$talked" ] || { echo "the embedded page did not run"; cat "$work/host.log"; exit 1; }
xprop -id "$window" WM_CLASS | grep -q '"com.ardenvale.musicplayer", "com.ardenvale.musicplayer"' ||
  { echo "unexpected window class: $(xprop -id "$window" WM_CLASS)"; exit 1; }
echo "the packaged app starts: window $window ($(xdotool getwindowname "$window"))"
