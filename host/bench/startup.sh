#!/usr/bin/env bash
# Desktop host benchmarks: start to first paint of the embedded page, the
# executable's size, and the idle memory (PSS) of the host with its WebKit
# processes. Not a test: prints figures for docs/BENCHMARKS.md.
#
#   host/bench/startup.sh [build dir (default build/cmake)] [runs (default 5)]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/cmake}"
runs="${2:-5}"
exe="$build/host/sonwick_test_host"
script="$build/host/bench-scripts/first-paint.js"
[ -x "$exe" ] && [ -f "$script" ] || { echo "build $exe and its bench scripts first" >&2; exit 1; }
# A desktop session has a D-Bus session bus; without one GLib would start a
# bus per process on the way (dbus-launch), which no user pays for.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "$0" "$@"
fi
# shellcheck source=../../scripts/xvfb.sh
. scripts/xvfb.sh

# Sum of Pss (kB) over a process and all its descendants.
tree_pss_kb() {
  local pids=("$1") i=0 total=0 pss
  while [ $i -lt ${#pids[@]} ]; do
    for child in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null); do pids+=("$child"); done
    i=$((i + 1))
  done
  for pid in "${pids[@]}"; do
    pss=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${pss:-0}))
  done
  echo "$total ${#pids[@]}"
}

echo "executable: $(stat -c %s "$exe") bytes ($exe)"
paints=()
for run in $(seq 1 "$runs"); do
  home="$(mktemp -d)"
  log="$home/out.log"
  start=$(date +%s%3N)
  XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" NO_AT_BRIDGE=1 SONWICK_TEST_SCRIPT="$script" \
    setsid "$exe" >"$log" 2>&1 &
  pid=$!
  paint=""
  for _ in $(seq 1 200); do
    paint=$(grep -o 'SONWICK-BENCH {.*}' "$log" | head -n1 | sed 's/.*"firstPaintEpochMs":\([0-9]*\).*/\1/' || true)
    [ -n "$paint" ] && break
    sleep 0.05
  done
  if [ -z "$paint" ]; then echo "run $run: no paint reported" >&2; kill -- -"$pid" 2>/dev/null || true; continue; fi
  navigation=$(grep -o 'SONWICK-BENCH {.*}' "$log" | head -n1 | sed 's/.*"navigationStartEpochMs":\([0-9]*\).*/\1/')
  paints+=($((paint - start)))
  if [ "$run" -eq 1 ]; then
    sleep 8  # let the page settle
    read -r pss count < <(tree_pss_kb "$pid")
    echo "idle PSS after 8 s: $((pss / 1024)) MiB over $count processes (host + WebKit)"
  fi
  echo "run $run: start to first paint $((paint - start)) ms (start to navigation $((navigation - start)) ms)"
  kill -- -"$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
done
if ((${#paints[@]})); then
  sorted=($(printf '%s\n' "${paints[@]}" | sort -n))
  echo "first paint: median ${sorted[$(( ${#sorted[@]} / 2 ))]} ms, min ${sorted[0]} ms, max ${sorted[-1]} ms over ${#sorted[@]} runs"
fi
