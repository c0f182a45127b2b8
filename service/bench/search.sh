#!/usr/bin/env bash
# Benchmarks search in a space of SONGS songs (default 100000) on loopback
# with wrk, 16 connections: GET /api/search and GET /api/search/lyrics with
# keywords in turn (see search.lua). Each song has a title and a lyric of 12
# lines drawn from a pool, like a real library's mix of common and rare words.
# Usage: SONGS=100000 service/bench/search.sh [path/to/sonwick-service]
set -euo pipefail
cd "$(dirname "$0")/../.."
binary="${1:-build/cmake/service/sonwick-service}"
songs="${SONGS:-100000}"
bench_dir="$(cd "$(dirname "$0")" && pwd)"
. "$bench_dir/service.sh"

start
python3 - "$base" "$work" <<'PY'
import json, sys, urllib.request
base, work = sys.argv[1], sys.argv[2]
def call(method, path, body=None, token=None):
    headers = {"Content-Type": "application/json"}
    if token: headers["Authorization"] = "Bearer " + token
    req = urllib.request.Request(base + path, data=json.dumps(body).encode() if body is not None else None, headers=headers, method=method)
    out = json.load(urllib.request.urlopen(req))
    assert out["code"] == 200, out
    return out["data"]
phone = "13900009998"
call("POST", "/api/auth/captcha/send", {"account": phone, "scene": "register"})
auth = call("POST", "/api/auth/register", {"phone": phone, "password": "bench-pass", "confirmPassword": "bench-pass", "captchaCode": "246810"})
token = auth["accessToken"]
singers = [call("POST", "/api/singers", {"name": f"歌手{i:03d}"}, token)["id"] for i in range(200)]
albums = [call("POST", "/api/albums", {"title": f"专辑{i:03d}", "singerId": singers[i % 200]}, token)["id"] for i in range(400)]
json.dump({"token": token, "space": auth["spaceId"], "singers": singers, "albums": albums}, open(work + "/bench.json", "w"))
PY
stop
python3 - "$work" "$songs" <<'PY'
import json, random, sqlite3, sys, time
work, count = sys.argv[1], int(sys.argv[2])
info = json.load(open(work + "/bench.json"))
db = sqlite3.connect(work + "/data/sonwick.db")
titles = ["晴天", "下雨的夜", "Hello World", "RAIN", "夜曲", "七里香", "平凡之歌", "天空之城", "稻香", "告白气球"]
lines = ["窗外的麻雀在电线杆上多嘴", "雨下整夜 我的爱溢出就像雨水", "Hello darkness my old friend", "It's raining again",
         "晴天的时候我们去散步", "下雨天了怎么办", "我们的故事爱就不会停", "Don't cry for me", "天空是蓝色的",
         "风吹过山岗", "夜晚的城市灯火通明", "你说把爱渐渐放下会走更远", "从前从前有个人爱你很久", "故事的小黄花",
         "让我们荡起双桨", "一闪一闪亮晶晶"] + [f"第{i}段没有关键词的歌词内容" for i in range(200)]
random.seed(29)
start = time.time()
rows = []
for i in range(count):
    lyric = "\n".join(random.choice(lines) for _ in range(12))
    if i % 50000 == 7: lyric += "\n独一无二的句子"
    rows.append((info["space"], f"{random.choice(titles)} {i}", "Q", info["singers"][i % 200], info["albums"][i % 400], lyric, 0))
    if len(rows) == 10000:
        db.executemany("INSERT INTO songs (space_id, title, initial, singer_id, album_id, lyric_text, created_at) VALUES (?,?,?,?,?,?,?)", rows)
        rows = []
if rows: db.executemany("INSERT INTO songs (space_id, title, initial, singer_id, album_id, lyric_text, created_at) VALUES (?,?,?,?,?,?,?)", rows)
db.commit()
text = db.execute("SELECT SUM(LENGTH(CAST(lyric_text AS BLOB))) FROM songs").fetchone()[0]
print(f"songs: {count}, lyric text: {text / 1e6:.1f} MB, written in {time.time() - start:.1f} s")
PY
t0=$(date +%s.%N)
start
echo "service started (indexes brought up to date) in $(echo "$(date +%s.%N) - $t0" | bc) s"
echo "database folder: $(du -sh "$work/data" | cut -f1)"
token="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["token"])' "$work/bench.json")"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for route in /api/search /api/search/lyrics; do
  echo "== GET $route ($songs songs, keywords in turn) =="
  TOKEN="$token" ROUTE="$route" wrk -t2 -c16 -d${DURATION:-10s} --latency -s "$bench_dir/search.lua" "$base" |
    grep -E 'Requests/sec|99%|requests in|p50'
done
