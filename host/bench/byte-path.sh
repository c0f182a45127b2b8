#!/usr/bin/env bash
# The byte path between page and host, old and new side by side: one host
# launch per phase, in the real host under Xvfb. For each phase it prints the
# page's figures (time, longest gap of a 10 ms page timer), the longest gap
# of a 10 ms GLib timeout on the host's main loop, and the growth of the
# resident memory of the host and of its web process during the phase (peak
# minus the level before it), and the CPU time the host, its web process and
# its network process spent from the phase's start to its end. The server-*
# phases time the host's file server alone (median of five) with the same
# requests the page sends: curl for reads, a raw socket for the save. Not a test: prints figures for
# docs/BENCHMARKS.md.
#
#   host/bench/byte-path.sh [build dir (default build/cmake)] [phases...]
#   phases (default: all):
#     page's thread: new-read head three-reads new-save blob-save (a Blob body)
#     worker:        worker-read worker-head worker-reads worker-save
#     old path:      old-read old-save
#     server alone:  server-read server-head server-save
#   OLD_SAVE_SIZE (default 20000000): bytes of the old-path save
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/cmake}"
shift || true
phases=("$@")
all_phases=(new-read head three-reads new-save blob-save worker-read worker-head worker-reads worker-save old-read old-save
            server-read server-head server-save)
[ ${#phases[@]} -gt 0 ] || phases=("${all_phases[@]}")
for phase in "${phases[@]}"; do
  [[ " ${all_phases[*]} " == *" $phase "* ]] || { echo "unknown phase $phase; phases: ${all_phases[*]}" >&2; exit 2; }
done
exe="$build/host/sonwick_test_host"
[ -x "$exe" ] || { echo "build $exe first" >&2; exit 1; }
# shellcheck source=../../scripts/xvfb.sh
. scripts/xvfb.sh

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c 50000000 /dev/urandom >"$work/50MB.flac"
mkdir -p "$work/saved"
node host/tools/compile-ts.mjs host/bench/byte-path.ts "$work/byte-path.js" >/dev/null

kib() { awk -v key="$2:" '$1 == key {print $2}' /proc/"$1"/status 2>/dev/null || echo 0; }
web_process() { pgrep -g "$1" -f WebKitWebProcess | head -n 1; }
network_process() { pgrep -g "$1" -f WebKitNetworkProcess | head -n 1; }
# User and system CPU time of a process in milliseconds.
cpu_ms() { sed 's/.*) //' /proc/"$1"/stat 2>/dev/null | awk -v hz="$(getconf CLK_TCK)" '{print int(($12 + $13) * 1000 / hz)}' || echo 0; }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
# The server alone: five requests as the page sends them, median seconds.
server_phase() {
  local base="$1" what="$2" url times
  url="$base$(node -e 'process.stdout.write(Buffer.from(process.argv[1]).toString("base64url"))' "$work/50MB.flac")/50MB.flac"
  for _ in 1 2 3 4 5; do
    case "$what" in
      server-read) curl -s -o /dev/null -w '%{time_total}\n' "$url" ;;
      server-head) curl -s -o /dev/null -w '%{time_total}\n' -H 'Range: bytes=0-16777215' "$url" ;;
      server-save)
        # curl's upload is slower than the server takes bytes (about 1.6 s for
        # 50 MB under load): one write of the whole body, as the page's does.
        python3 - "$base" "$work/saved" "$work/50MB.flac" <<'PY'
import json, socket, sys, time, urllib.parse
base, folder, file = sys.argv[1:4]
address = urllib.parse.urlparse(base)
body = open(file, "rb").read()
args = urllib.parse.quote(json.dumps({"directory": folder, "fileName": "raw.bin"}))
head = (f"POST {address.path}commands/save_downloaded_file_to_directory?args={args} HTTP/1.1\r\n"
        f"Host: {address.netloc}\r\nContent-Type: application/octet-stream\r\n"
        f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
start = time.perf_counter()
with socket.create_connection((address.hostname, address.port)) as connection:
    connection.sendall(head + body)
    answer = b""
    while chunk := connection.recv(65536):
        answer += chunk
assert b'"ok":true' in answer, answer[-200:]
print(f"{time.perf_counter() - start:.6f}")
PY
        ;;
    esac
  done | median
  rm -f "$work/saved/"*
}

stop_host() {
  kill -- -"$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  # The session's helpers carry the host's environment, and with it $work.
  for p in $(grep -l -s -a "$work" /proc/[0-9]*/environ | cut -d/ -f3); do
    [ "$p" != $$ ] && kill -9 "$p" 2>/dev/null || true
  done
}

for phase in "${phases[@]}"; do
  size=50000000
  [ "$phase" = old-save ] && size="${OLD_SAVE_SIZE:-20000000}"
  sed -e "s|__SONWICK_BENCH_MODE__|$phase|" -e "s|__SONWICK_BENCH_FILE__|$work/50MB.flac|" \
      -e "s|__SONWICK_BENCH_FOLDER__|$work/saved|" -e "s|__SONWICK_BENCH_SAVE_SIZE__|$size|" \
      "$work/byte-path.js" >"$work/phase.js"
  log="$work/$phase.log"
  rm -rf "$work/home"
  XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" XDG_CONFIG_HOME="$work/home/config" \
    NO_AT_BRIDGE=1 GTK_A11Y=none SONWICK_BENCH_HEARTBEAT=1 SONWICK_TEST_SCRIPT="$work/phase.js" \
    setsid "$exe" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 600); do
    grep -q '"ready":true' "$log" 2>/dev/null && break
    sleep 0.1
  done
  web="$(web_process "$pid")"; net="$(network_process "$pid")"
  if [[ "$phase" == server-* ]]; then
    base="$(grep -o '"fileBase":"[^"]*"' "$log" | head -n 1 | cut -d'"' -f4)"
    host_cpu=$(cpu_ms "$pid")
    seconds="$(server_phase "$base" "$phase")"
    echo "$phase: server alone, median ${seconds}s hostCpuMs=$(( $(cpu_ms "$pid") - host_cpu )) (5 requests)"
    stop_host "$pid"
    continue
  fi
  host_base=$(kib "$pid" VmRSS); web_base=$(kib "$web" VmRSS)
  # Peaks from here on (5: reset the peak resident size).
  echo 5 >/proc/"$pid"/clear_refs 2>/dev/null || true
  echo 5 >/proc/"$web"/clear_refs 2>/dev/null || true
  for _ in $(seq 1 300); do
    grep -q '"phase":"start"' "$log" && break
    sleep 0.02
  done
  cpu_host=$(cpu_ms "$pid"); cpu_web=$(cpu_ms "$web"); cpu_net=$(cpu_ms "$net")
  for _ in $(seq 1 9000); do
    grep -q 'SONWICK-BENCH {"mode"' "$log" && break
    sleep 0.02
  done
  cpu_host=$(( $(cpu_ms "$pid") - cpu_host )); cpu_web=$(( $(cpu_ms "$web") - cpu_web )); cpu_net=$(( $(cpu_ms "$net") - cpu_net ))
  sleep 1.2
  host_peak=$(kib "$pid" VmHWM); web_peak=$(kib "$web" VmHWM)
  figures="$(grep -o 'SONWICK-BENCH {"mode".*}' "$log" | sed 's/^SONWICK-BENCH //' || true)"
  # The host's longest heartbeat gap from the phase's start to its end (and
  # the second after it, which the end falls in).
  heartbeat="$(awk '/"phase":"start"/ {on = 1} on && /SONWICK-HEARTBEAT/ {if ($NF + 0 > max) max = $NF + 0} /SONWICK-BENCH \{"mode"/ {end = NR} end && NR > end + 3 {exit} END {print max + 0}' "$log")"
  echo "$phase: $figures hostLongestGapMs=$heartbeat hostGrowthMB=$(( (host_peak - host_base) / 1000 )) webGrowthMB=$(( (web_peak - web_base) / 1000 )) cpuMs(host/web/network)=$cpu_host/$cpu_web/$cpu_net"
  stop_host "$pid"
  rm -f "$work/saved/"*
done
