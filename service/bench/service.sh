# Sourced by the service benchmarks: a temporary data folder, and start/stop
# of the service binary ($binary) on a free port, removed on exit. start sets
# base to the service's address. KEEP_DATA=1 keeps the folder.
# SERVICE_CPUS (a taskset list such as 11,12) pins the service to those
# processors, and WRK_CPUS pins wrk: on a shared machine the two then do not
# take each other's processor time.
pin_service=(); pin_wrk=()
if [ -n "${SERVICE_CPUS:-}" ]; then pin_service=(taskset -c "$SERVICE_CPUS"); fi
if [ -n "${WRK_CPUS:-}" ]; then pin_wrk=(taskset -c "$WRK_CPUS"); fi
work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -z "${KEEP_DATA:-}" ]; then rm -rf "$work"; else echo "data kept in $work"; fi
}
trap cleanup EXIT

start() {
  "${pin_service[@]}" "$binary" --listen 127.0.0.1 --port 0 --data "$work/data" --fixed-code 246810 >"$work/out.log" 2>"$work/err.log" &
  server_pid=$!
  # A large space's indexes may be brought up to date first: up to 10 minutes.
  for _ in $(seq 1 6000); do
    port="$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$work/out.log" 2>/dev/null | grep -o '[0-9]*$' || true)"
    if [ -n "$port" ]; then base="http://127.0.0.1:$port"; return 0; fi
    sleep 0.1
  done
  echo "service did not start" >&2
  exit 1
}
stop() { kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""; }
