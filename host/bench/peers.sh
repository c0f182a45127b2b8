#!/usr/bin/env bash
# Sonwick beside two native GStreamer players, in one run on the same machine
# and display: CPU seconds per 10 s while one song plays (user + system of
# every process of the app, from /proc/PID/stat) and its PSS / private memory
# (from /proc/PID/smaps_rollup), each app with a fresh home and the headless
# audio sink of the e2e run (fakeaudiosink, which consumes audio in real
# time like a sound card).
#
#   PEERS_INSTALL=1 host/bench/peers.sh [seconds]   # installs quodlibet and strawberry with apt-get first
#   host/bench/peers.sh 30
#
# The peers play a 120 s WAV from a local folder; Sonwick plays the same tone
# as a cloud song (e2e/bench/playing-cpu.perf.ts, its "shown" and "hidden"
# phases). Needs `npm run build` and the test host built. Not part of make test.
set -euo pipefail
cd "$(dirname "$0")/../.."
MEASURE=${1:-30}
SETTLE=${PEERS_SETTLE_SECONDS:-15}

if [ "${PEERS_INSTALL:-0}" = 1 ]; then
  apt-get install -y --no-install-recommends quodlibet strawberry
fi

work=$(mktemp -d /tmp/sonwick-peers.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  # Whatever the apps forked into their homes' sessions (buses, helpers).
  for proc in /proc/[0-9]*; do
    if grep -qz "HOME=$work/" "$proc/environ" 2>/dev/null; then kill -9 "${proc#/proc/}" 2>/dev/null || true; fi
  done
  rm -rf "$work"
  if [ -n "${SONWICK_XVFB_PID:-}" ]; then kill "$SONWICK_XVFB_PID" 2>/dev/null || true; fi
}
# The display first: its script sets a trap of its own, which this one replaces.
. scripts/xvfb.sh
trap cleanup EXIT

mkdir -p "$work/music"
song="$work/music/tone.wav"
python3 - "$song" <<'PY'
import math, struct, sys, wave
rate, seconds = 44100, 120
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2); out.setsampwidth(2); out.setframerate(rate)
    frame = bytearray()
    for i in range(rate):
        v = int(math.sin(2 * math.pi * 330 * i / rate) * 8000)
        frame += struct.pack("<hh", v, v)
    for _ in range(seconds):
        out.writeframes(frame)
PY

# Sum of utime+stime+cutime+cstime ticks of every process whose environment names the home.
ticks_of() {
  local home=$1 total=0 proc fields
  for proc in /proc/[0-9]*; do
    grep -qz "HOME=$home" "$proc/environ" 2>/dev/null || continue
    fields=$(sed 's/.*) //' "$proc/stat" 2>/dev/null) || continue
    set -- $fields
    total=$((total + ${12} + ${13} + ${14} + ${15}))
  done
  echo "$total"
}
memory_of() {
  local home=$1 pss=0 private=0 proc p c d
  for proc in /proc/[0-9]*; do
    grep -qz "HOME=$home" "$proc/environ" 2>/dev/null || continue
    p=$(awk '/^Pss:/ {print $2}' "$proc/smaps_rollup" 2>/dev/null || echo 0)
    c=$(awk '/^Private_Clean:/ {print $2}' "$proc/smaps_rollup" 2>/dev/null || echo 0)
    d=$(awk '/^Private_Dirty:/ {print $2}' "$proc/smaps_rollup" 2>/dev/null || echo 0)
    pss=$((pss + ${p:-0})); private=$((private + ${c:-0} + ${d:-0}))
  done
  echo "$((pss / 1024)) / $((private / 1024)) MiB"
}

run_peer() {
  local name=$1; shift
  local home="$work/home-$name"
  mkdir -p "$home"
  (
    export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
    export PULSE_SERVER=unix:/nonexistent/sonwick-no-pulse GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX NO_AT_BRIDGE=1
    exec setsid dbus-run-session -- "$@" >"$work/$name.log" 2>&1
  ) &
  pids+=($!)
  sleep "$SETTLE"
  local before after
  before=$(ticks_of "$home/")
  sleep "$MEASURE"
  after=$(ticks_of "$home/")
  local threads
  threads=$(for proc in /proc/[0-9]*; do grep -qz "HOME=$home/" "$proc/environ" 2>/dev/null && cat "$proc"/task/*/comm 2>/dev/null; done | grep -c -i "queue\|src\|sink" || true)
  printf '%-12s CPU %s s per 10 s   PSS / private %s   (%s GStreamer-like threads)\n' "$name" \
    "$(awk -v t=$((after - before)) -v s="$MEASURE" 'BEGIN { printf "%.3f", t / 100 / s * 10 }')" "$(memory_of "$home/")" "$threads"
  kill -- "-${pids[-1]}" 2>/dev/null || true
  sleep 1
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
# Quod Libet starts, then the same command line asks the running instance to play the file.
run_peer quodlibet bash -c "quodlibet & sleep 6; quodlibet --play-file='$song'; wait"
run_peer strawberry strawberry --load "$song" --play
echo "Sonwick (e2e/bench/playing-cpu.perf.ts, phases shown and hidden, $MEASURE s each):"
BENCH_PHASES=shown,hidden BENCH_PHASE_SECONDS="$MEASURE" dbus-run-session -- \
  npx vitest run --config e2e/bench/vitest.bench.config.ts playing-cpu 2>&1 | grep -E '^\S*(shown|hidden) \{' | sed 's/\x1b\[[0-9;]*m//g' | cut -c1-160
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
