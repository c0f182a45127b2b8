#!/usr/bin/env bash
# How long /api/health takes while 16 connections from one address hold
# sign-in bodies that arrive a byte every half second: 40 probes from another
# loopback address, one every 0.25 s.
# Usage: service/bench/slow-bodies.sh [path/to/sonwick-service]
set -euo pipefail
cd "$(dirname "$0")/../.."
binary="${1:-build/cmake/service/sonwick-service}"
bench_dir="$(cd "$(dirname "$0")" && pwd)"
. "$bench_dir/service.sh"

start
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
python3 - "$port" <<'PY'
import socket, statistics, sys, threading, time
port = int(sys.argv[1])
stop = threading.Event()
slow = []
for _ in range(16):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              b"Content-Length: 1000\r\n\r\n{")
    slow.append(s)
def trickle():
    while not stop.is_set():
        for s in slow:
            try: s.send(b" ")
            except OSError: pass
        stop.wait(0.5)
threading.Thread(target=trickle, daemon=True).start()
times, failed = [], 0
for _ in range(40):
    start = time.monotonic()
    try:
        p = socket.socket()
        p.settimeout(5)
        p.bind(("127.0.0.2", 0))
        p.connect(("127.0.0.1", port))
        p.sendall(b"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        answer = b""
        while True:
            chunk = p.recv(4096)
            if not chunk: break
            answer += chunk
        p.close()
        if not answer.startswith(b"HTTP/1.1 200"): raise OSError("no 200")
        times.append((time.monotonic() - start) * 1000)
    except OSError:
        failed += 1
    time.sleep(0.25)
stop.set()
times.sort()
if times:
    print(f"health while 16 slow bodies are held: {len(times)} of 40 answered, "
          f"p50 {statistics.median(times):.2f} ms, max {times[-1]:.2f} ms, failed {failed}")
else:
    print(f"health while 16 slow bodies are held: none of 40 answered")
PY
