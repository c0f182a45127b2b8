#!/usr/bin/env bash
# Benchmarks the reference service on loopback with wrk: the song list of a
# space with 20,000 songs (page of 50, with a keyword) and a 10 MB stream.
# Usage: service/bench/run.sh [path/to/sonwick-service]
# BENCH_RUNS (default "list cold stream") picks the runs, e.g. BENCH_RUNS=stream.
set -euo pipefail
cd "$(dirname "$0")/../.."
binary="${1:-build/cmake/service/sonwick-service}"
bench_dir="$(cd "$(dirname "$0")" && pwd)"
. "$bench_dir/service.sh"

start
# Catalogue through the API: an account, singers, albums, one short song
# and one 10 MB song.
python3 - "$base" "$work" <<'PY'
import json, sys, urllib.request, uuid, struct
base, work = sys.argv[1], sys.argv[2]
def call(method, path, body=None, token=None, multipart=None):
    headers = {}
    data = None
    if token: headers["Authorization"] = "Bearer " + token
    if multipart is not None:
        boundary = uuid.uuid4().hex
        parts = []
        for name, value, filename in multipart:
            head = f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"'
            if filename: head += f'; filename="{filename}"\r\nContent-Type: audio/wav'
            parts.append(head.encode() + b"\r\n\r\n" + (value if isinstance(value, bytes) else value.encode()) + b"\r\n")
        data = b"".join(parts) + f"--{boundary}--\r\n".encode()
        headers["Content-Type"] = "multipart/form-data; boundary=" + boundary
    elif body is not None:
        data = json.dumps(body).encode()
        headers["Content-Type"] = "application/json"
    req = urllib.request.Request(base + path, data=data, headers=headers, method=method)
    out = json.load(urllib.request.urlopen(req))
    assert out["code"] == 200, out
    return out["data"]
def wav(seconds, rate=44100, channels=2):
    data = bytes(int(seconds * rate) * 2 * channels)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * 2 * channels, 2 * channels, 16) +
            b"data" + struct.pack("<I", len(data)) + data)
phone = "13900009999"
call("POST", "/api/auth/captcha/send", {"account": phone, "scene": "register"})
auth = call("POST", "/api/auth/register", {"phone": phone, "password": "bench-pass", "confirmPassword": "bench-pass", "captchaCode": "246810"})
token = auth["accessToken"]
call("PUT", f"/api/spaces/{auth['spaceId']}/quota", {"storageLimit": 50 << 30}, token)
singers = [call("POST", "/api/singers", {"name": f"歌手{i:03d}"}, token)["id"] for i in range(100)]
albums = [call("POST", "/api/albums", {"title": f"专辑{i:03d}", "singerId": singers[i % 100]}, token)["id"] for i in range(200)]
small = call("POST", "/api/songs/upload", multipart=[("file", wav(0.1, 8000, 1), "s.wav"), ("title", "样本", None), ("singerId", str(singers[0]), None)], token=token)["id"]
big = call("POST", "/api/songs/upload", multipart=[("file", wav(10485760 / 176400), "big.wav"), ("title", "十兆样本", None), ("singerId", str(singers[1]), None)], token=token)["id"]
json.dump({"token": token, "space": auth["spaceId"], "small": small, "big": big, "singers": singers, "albums": albums}, open(work + "/bench.json", "w"))
PY
stop
# 20,000 songs straight into the database (the service is stopped), all
# sharing the short song's audio file.
python3 - "$work" <<'PY'
import json, sqlite3, sys, time
work = sys.argv[1]
info = json.load(open(work + "/bench.json"))
db = sqlite3.connect(work + "/data/sonwick.db")
row = db.execute("SELECT audio_file_id FROM songs WHERE id = ?", (info["small"],)).fetchone()
words = [("晴天", "Q"), ("夜曲", "Y"), ("稻香", "D"), ("七里香", "Q"), ("青花瓷", "Q"), ("Hello", "H"), ("Yesterday", "Y"), ("彩虹", "C"), ("告白气球", "G"), ("Rain", "R")]
now = int(time.time())
rows = []
for i in range(20000 - 2):
    word, initial = words[i % len(words)]
    rows.append((info["space"], f"{word} {i}", initial, info["singers"][i % 100], info["albums"][i % 200], "流行", "国语", 180, "wav", row[0], now))
db.executemany("INSERT INTO songs (space_id, title, initial, singer_id, album_id, genre, language, duration, file_format, audio_file_id, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?)", rows)
db.commit()
print("songs:", db.execute("SELECT COUNT(*) FROM songs").fetchone()[0])
PY
start
token="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["token"])' "$work/bench.json")"
big="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["big"])' "$work/bench.json")"
total="$(curl -s -H "Authorization: Bearer $token" "$base/api/songs?pageNum=1&pageSize=50&keyword=%E6%99%B4" | python3 -c 'import json,sys; d=json.load(sys.stdin)["data"]; print(d["total"], len(d["list"]))')"
echo "list with keyword 晴: total and page size: $total"
# CPU seconds the service used, from /proc (clock ticks of user + system).
cpu_ticks() { awk '{print $14 + $15}' "/proc/$server_pid/stat"; }
measure() {  # name, wrk arguments...
  local name="$1"; shift
  echo "== $name =="
  local before after out
  before="$(cpu_ticks)"
  out="$("${pin_wrk[@]}" wrk "$@")"
  after="$(cpu_ticks)"
  echo "$out" | grep -E 'Requests/sec|Transfer/sec|p50|99%|Latency |requests in'
  local requests
  requests="$(echo "$out" | grep -o '^ *[0-9]* requests in' | grep -o '[0-9]*')"
  awk -v t="$((after - before))" -v n="$requests" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "service CPU: %.1f s for %d requests = %.3f ms per request\n", t / hz, n, n ? 1000 * t / hz / n : 0 }'
}
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
runs=" ${BENCH_RUNS:-list cold stream} "
if [[ "$runs" == *" list "* ]]; then
  TOKEN="$token" measure "GET /api/songs?pageNum=1&pageSize=50&keyword=晴 (20,000 songs)" \
    -t2 -c16 -d15s --latency -s "$bench_dir/list.lua" "$base"
fi
if [[ "$runs" == *" cold "* ]]; then
  TOKEN="$token" measure "GET /api/songs?pageNum=1&pageSize=50&keyword=天+N, a new keyword each request (20,000 songs)" \
    -t2 -c16 -d15s --latency -s "$bench_dir/list-cold.lua" "$base"
fi
if [[ "$runs" == *" stream "* ]]; then
  TOKEN="$token" SONG="$big" measure "GET /api/songs/$big/stream (10 MB)" \
    -t$(( ${STREAM_CONNECTIONS:-4} < 2 ? 1 : 2 )) -c${STREAM_CONNECTIONS:-4} -d15s --latency -s "$bench_dir/stream.lua" "$base"
fi
