#!/usr/bin/env bash
# What WebKitGTK itself keeps of one large answer, without any of the app's
# code: the bare window (bare-webview.c) takes the text of a folder's scan
# (the app's answer, saved by e2e/bench/local-memory.perf.ts with
# BENCH_LOCAL_SAVE_ANSWER) three seconds after its page loaded, and keeps
# the parsed entries:
#   none    the page takes nothing (what the window holds anyway)
#   bridge  through a script message with a reply, as the app's command
#           bridge did: one script value string from the UI process, parsed
#           on the page's thread
#   worker  fetched from a loopback HTTP server and parsed in a worker of
#           its own, which hands the value over and is ended, as the app
#           does now
# Memory (PSS / private MiB, summed over the window's processes) before,
# at the highest, 7 s after and 37 s after the answer, and the web
# process's anonymous private memory at the end.
#
#   host/bench/bare-answer.sh /tmp/scan-answer.json [modes...]
set -euo pipefail
cd "$(dirname "$0")/../.."
answer=$(realpath "$1"); shift
modes=${*:-none bridge worker}

work=$(mktemp -d /tmp/sonwick-bare-answer.XXXXXX)
server=""
sid=""
cleanup() {
  if [ -n "$sid" ]; then kill -- "-$sid" 2>/dev/null || true; fi
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
  if [ -n "${SONWICK_XVFB_PID:-}" ]; then kill "$SONWICK_XVFB_PID" 2>/dev/null || true; fi
}
. scripts/xvfb.sh
trap cleanup EXIT

# shellcheck disable=SC2046
cc -O2 -o "$work/bare-webview" host/bench/bare-webview.c $(pkg-config --cflags --libs webkit2gtk-4.1)
cp "$answer" "$work/answer.json"
# The page is a file: document, so the answer is served to any origin.
python3 -u - "$work" >"$work/server.log" 2>&1 <<'PY' &
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print(f"port {server.server_address[1]}")
server.serve_forever()
PY
server=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/server.log" | head -1)
  [ -n "$port" ] && break
  sleep 0.05
done
cat >"$work/page.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>bare</title>
<script>
const params = new URLSearchParams(location.search);
const mode = params.get("mode");
const worker = `onmessage = async (event) => {
  const response = await fetch(event.data);
  postMessage(await response.json());
};`;
setTimeout(async () => {
  if (mode === "bridge") {
    const reply = await window.webkit.messageHandlers.bench.postMessage("scan");
    window.kept = JSON.parse(String(reply)).value.entries;
  } else if (mode === "worker") {
    const thread = new Worker(URL.createObjectURL(new Blob([worker], { type: "text/javascript" })));
    window.kept = await new Promise((done) => {
      thread.onmessage = (event) => done(event.data.value.entries);
      thread.postMessage(params.get("url"));
    });
    thread.terminate();
  }
  document.title = `kept ${window.kept ? window.kept.length : 0}`;
}, 3000);
</script>
HTML

memory_of() {
  local pid
  for pid in $(pgrep -s "$1" 2>/dev/null); do cat "/proc/$pid/smaps_rollup" 2>/dev/null || true; done |
    awk '/^Pss:/ {p += $2} /^Private_(Clean|Dirty):/ {q += $2} END {printf "%d / %d", p / 1024, q / 1024}'
}
web_anonymous() {
  local pid
  for pid in $(pgrep -s "$1" 2>/dev/null); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = WebKitWebProces ] || continue
    awk '/^[0-9a-f]+-[0-9a-f]+ / {anon = (NF == 5)} anon && /^Private_(Clean|Dirty):/ {q += $2} END {printf "%d", q / 1024}' "/proc/$pid/smaps"
  done
}

echo "answer: $(du -k "$answer" | cut -f1) KiB; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in $modes; do
  home="$work/home-$mode"
  mkdir -p "$home"
  (
    export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
    export NO_AT_BRIDGE=1
    exec setsid dbus-run-session -- "$work/bare-webview" "file://$work/page.html?mode=$mode&url=http://127.0.0.1:$port/answer.json" \
      "$work/answer.json" >>"$work/$mode.log" 2>&1
  ) &
  sid=$!
  started=$(date +%s%3N)
  elapsed() { echo $(($(date +%s%3N) - started)); }
  before="" after="" peak_pss=0 peak=""
  while [ "$(elapsed)" -lt 43000 ]; do
    held=$(memory_of "$sid")
    pss=${held%% /*}
    if [ "$pss" -gt "$peak_pss" ]; then peak_pss=$pss; peak=$held; fi
    [ -z "$before" ] && [ "$(elapsed)" -ge 2500 ] && before=$held
    [ -z "$after" ] && [ "$(elapsed)" -ge 10000 ] && after=$held
    sleep 0.25
  done
  echo "$mode: before $before, highest $peak, 7 s after $after, 37 s after $(memory_of "$sid") (web anonymous $(web_anonymous "$sid") MiB)"
  kill -- "-$sid" 2>/dev/null || true
  for pid in $(pgrep -s "$sid" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
  sid=""
  sleep 1
done
