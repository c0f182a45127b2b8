#!/usr/bin/env bash
# read_local_file_bytes of a 50 MB file through the bridge into a Uint8Array
# in the page: time per run and the peak resident memory of the host and its
# WebKit processes. Not a test: prints figures for docs/BENCHMARKS.md.
#
#   host/src/commands/bench/read-bytes.sh [build dir (default build/cmake)] [size in bytes (default 50000000)]
set -euo pipefail
cd "$(dirname "$0")/../../../.."
build="${1:-build/cmake}"
size="${2:-50000000}"
exe="$build/host/sonwick_test_host"
[ -x "$exe" ] || { echo "build $exe first" >&2; exit 1; }
# shellcheck source=../../../../scripts/xvfb.sh
. scripts/xvfb.sh

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c "$size" /dev/urandom >"$work/50MB.flac"
node host/tools/compile-ts.mjs host/src/commands/bench/read-bytes.ts "$work/read-bytes.js" >/dev/null
sed -i "s|__SONWICK_BENCH_FILE__|$work/50MB.flac|" "$work/read-bytes.js"

# Peak resident memory (VmHWM, kB) of a process and all its descendants.
tree_hwm() {
  local pids=("$1") i=0 out=""
  while [ $i -lt ${#pids[@]} ]; do
    for child in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null); do pids+=("$child"); done
    i=$((i + 1))
  done
  for pid in "${pids[@]}"; do
    out+="$(cat /proc/"$pid"/comm 2>/dev/null):$(awk '/^VmHWM:/ {print int($2/1024)}' /proc/"$pid"/status 2>/dev/null)MiB "
  done
  echo "$out"
}

log="$work/out.log"
XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" NO_AT_BRIDGE=1 SONWICK_TEST_SCRIPT="$work/read-bytes.js" \
  setsid "$exe" >"$log" 2>&1 &
pid=$!
for _ in $(seq 1 1200); do
  grep -q '"done":true' "$log" && break
  sleep 0.1
done
grep -o 'SONWICK-BENCH {.*}' "$log" | sed 's/^SONWICK-BENCH //' || true
echo "peak resident memory: $(tree_hwm "$pid")"
kill -- -"$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
