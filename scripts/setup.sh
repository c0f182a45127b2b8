#!/usr/bin/env bash
# Installs what building, running and testing Sonwick needs: Debian packages
# and the UI's npm packages. Quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver libayatana-appindicator3-dev
  nlohmann-json3-dev libbrotli-dev libsecret-1-dev libsoup-3.0-dev glib-networking nginx-light openssl
  libcpp-httplib-dev libboost-dev libsqlite3-dev sqlite3 libsodium-dev wrk
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils x11-apps xdotool xcompmgr dbus-x11 gnome-keyring
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  chromium fonts-noto-cjk ffmpeg pulseaudio pulseaudio-utils stress
  dpkg-dev file desktop-file-utils appstream playerctl python3-pyatspi
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

need_node="20.19.0"
if ! command -v node >/dev/null; then
  echo "setup: Node.js ${need_node} or newer is required (node not found)" >&2
  exit 1
fi
have_node="$(node -p 'process.versions.node')"
if [ "$(printf '%s\n%s\n' "$need_node" "$have_node" | sort -V | head -n1)" != "$need_node" ]; then
  echo "setup: Node.js ${need_node} or newer is required (found ${have_node})" >&2
  exit 1
fi

stamp="node_modules/.sonwick-lock"
lock_sum="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_sum" ]; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_sum" >"$stamp"
fi
