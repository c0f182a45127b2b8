#!/usr/bin/env bash
# Sonwick beside two native GStreamer players and a bare WebKitGTK window,
# in one run on the same machine and display, each app with a fresh home and
# the headless audio sink of the e2e run (fakeaudiosink, which consumes audio
# in real time like a sound card):
#
#  - import of the same generated folder (scripts/gen-local-collection.mjs):
#    the time until the app's own library holds every file (Quod Libet: its
#    `--print-query`, Strawberry: its SQLite database, Sonwick: the local
#    page's tag completion, e2e/bench/local-collection.perf.ts), the CPU
#    seconds it took, and the peak (sampled every 250 ms) and settled PSS and
#    private memory;
#  - idle while one song plays (a 120 s WAV): CPU seconds per 10 s and PSS /
#    private memory (Sonwick: e2e/bench/playing-cpu.perf.ts, phases shown and
#    hidden, the same tone as a cloud song; the bare window: an <audio>
#    element playing the file);
#  - start to window mapped: from the launch to the first top-level window
#    mapped on the display (an X event watcher, host/bench/map-watch.c).
#
# Memory is summed over every process of the app (its session: each app is
# started with setsid), from /proc/PID/smaps_rollup; CPU is user + system
# from /proc/PID/stat, of the session's processes and the children they reaped.
#
#   PEERS_INSTALL=1 host/bench/peers.sh [seconds]   # installs quodlibet and strawberry with apt-get first
#   host/bench/peers.sh 30
#
# Environment: PEERS_COLLECTION (a generated folder; else one of PEERS_SONGS
# files, default 10000, is generated and removed afterwards),
# PEERS_SETTLE_SECONDS (before the playing measure, default 15),
# PEERS_IMPORT_SETTLE_SECONDS (after the import, before its settled memory,
# default 30), PEERS_APPS (default "quodlibet strawberry bare bare-records bare-pictures sonwick";
# also "bare-bundle": the bare window playing beside the app's built page),
# PEERS_SMAPS_DIR (a folder for each playing app's smaps and host/bench/memory-split.py's
# reading of them; Sonwick's: BENCH_SMAPS_DIR of e2e/bench/playing-cpu.perf.ts).
# Needs `npm run build`, the host built (release and test host), a C
# compiler and the GTK, WebKitGTK and X11 headers. Not part of make test.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
MEASURE=${1:-30}
SETTLE=${PEERS_SETTLE_SECONDS:-15}
IMPORT_SETTLE=${PEERS_IMPORT_SETTLE_SECONDS:-30}
APPS=${PEERS_APPS:-quodlibet strawberry bare bare-records bare-pictures sonwick}
SONGS=${PEERS_SONGS:-10000}
build=${SONWICK_BUILD_DIR:-build/cmake}

if [ "${PEERS_INSTALL:-0}" = 1 ]; then
  apt-get install -y --no-install-recommends quodlibet strawberry
fi

work=$(mktemp -d /tmp/sonwick-peers.XXXXXX)
pids=()
watcher=""
stop_session() {
  local sid=$1
  kill -- "-$sid" 2>/dev/null || true
  # Whatever left the process group but stayed in the session (buses, helpers).
  for pid in $(pgrep -s "$sid" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
}
cleanup() {
  for pid in "${pids[@]}"; do stop_session "$pid"; done
  if [ -n "$watcher" ]; then kill "$watcher" 2>/dev/null || true; fi
  rm -rf "$work"
  if [ -n "${SONWICK_XVFB_PID:-}" ]; then kill "$SONWICK_XVFB_PID" 2>/dev/null || true; fi
}
# The display first: its script sets a trap of its own, which this one replaces.
. scripts/xvfb.sh
trap cleanup EXIT

cc -O2 -o "$work/map-watch" host/bench/map-watch.c -lX11
# shellcheck disable=SC2046
cc -O2 -o "$work/bare-webview" host/bench/bare-webview.c $(pkg-config --cflags --libs webkit2gtk-4.1)

collection=${PEERS_COLLECTION:-}
if [ -z "$collection" ]; then
  collection="$work/collection"
  node scripts/gen-local-collection.mjs "$collection" "$SONGS" >/dev/null
fi
collection=$(cd "$collection" && pwd)
files=$(find "$collection" -type f \( -name '*.mp3' -o -name '*.flac' \) | wc -l)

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
cat >"$work/music/play.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>bare</title><audio src="tone.wav" autoplay loop></audio>
<script>
// ?records=N: the page also holds N song records shaped like the app's local
// songs (paths, names, a file address, a metadata key, lyrics for four in
// ten) and shows 48 table rows of them: what holding a library costs WebKit
// without any of the app's code.
const count = Number(new URLSearchParams(location.search).get("records") || 0);
if (count > 0) {
  const lyric = Array.from({ length: 12 }, (_, i) => `[00:${String(i * 5).padStart(2, "0")}.00]第${i}行歌词，写在这里`).join("\n");
  window.records = Array.from({ length: count }, (_, i) => {
    const singer = `孙燕姿 ${String(i % 100).padStart(4, "0")}`, album = `专辑 ${String(i % 1000).padStart(5, "0")}`;
    const path = `/home/user/音乐/${singer}/${album}/${singer} - 歌曲 ${String(i).padStart(5, "0")}.mp3`;
    return { id: path, sourceType: "local", localPath: path, title: `歌曲 ${i}`, singerName: singer, albumTitle: album,
      fileSize: 95000 + i, modifiedAt: 1700000000000 + i, fileFormat: "mp3", duration: 3 + (i % 5),
      localAssetUrl: `http://127.0.0.1:40000/abcdefabcdefabcdef/files${encodeURI(path)}`,
      localMetadataKey: `${path}:${95000 + i}:${1700000000000 + i}:mp3`, ...(i % 10 < 4 ? { lyricText: lyric } : {}) };
  });
  const table = document.createElement("table");
  for (const song of window.records.slice(0, 48)) {
    const row = table.insertRow();
    for (const text of [song.title, song.singerName, song.albumTitle, "00:04", "0.1 MB"]) row.insertCell().textContent = text;
  }
  document.body.append(table);
}
// ?pictures=N: it also stores N records in IndexedDB, every other one with a
// 60 KB picture, 32 records a transaction, and keeps an in-memory address of
// each picture: what the local library's metadata cache asks of WebKit.
const pictures = Number(new URLSearchParams(location.search).get("pictures") || 0);
if (pictures > 0) {
  const open = indexedDB.open("bare-metadata", 1);
  open.onupgradeneeded = () => open.result.createObjectStore("metadata", { keyPath: "key" });
  open.onsuccess = async () => {
    const db = open.result;
    window.addresses = [];
    for (let start = 0; start < pictures; start += 32) {
      const transaction = db.transaction("metadata", "readwrite");
      for (let i = start; i < Math.min(pictures, start + 32); i += 1) {
        const record = { key: `song-${i}`, title: `歌曲 ${i}`, updatedAt: Date.now() };
        if (i % 2 === 0) {
          const bytes = new Uint8Array(60000).map((_, at) => (at * 31 + i) & 255);
          record.artwork = { bytes, mimeType: "image/jpeg", fileName: `${i}-cover.jpg` };
          window.addresses.push(URL.createObjectURL(new Blob([bytes], { type: "image/jpeg" })));
        }
        transaction.objectStore("metadata").put(record);
      }
      await new Promise((done) => (transaction.oncomplete = done));
    }
    document.title = "stored";
  };
}
</script>
HTML

# The app's own page (build/ui, from npm run build) in the bare window: the
# bundle runs as in a browser (nobody signed in, no host), and the same
# <audio> element plays the song beside it.
if [ -f build/ui/index.html ]; then
  mkdir -p "$work/music/bundle"
  cp -r build/ui/assets "$work/music/bundle/"
  sed -e 's|"/assets/|"assets/|g' -e 's|<div id="root"></div>|<div id="root"></div><audio src="../tone.wav" autoplay loop></audio>|' \
    build/ui/index.html >"$work/music/bundle/index.html"
fi

"$work/map-watch" >"$work/maps" &
watcher=$!
for _ in $(seq 1 50); do grep -q ready "$work/maps" 2>/dev/null && break; sleep 0.1; done

now_ms() { date +%s%3N; }
# Sum of utime+stime+cutime+cstime ticks of every process of a session.
ticks_of() {
  local total=0 pid fields
  for pid in $(pgrep -s "$1" 2>/dev/null); do
    fields=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
    # shellcheck disable=SC2086
    set -- $fields
    total=$((total + ${12} + ${13} + ${14} + ${15}))
  done
  echo "$total"
}
# "PSS private" in KiB, summed over the session's processes.
memory_of() {
  local pid
  for pid in $(pgrep -s "$1" 2>/dev/null); do cat "/proc/$pid/smaps_rollup" 2>/dev/null || true; done |
    awk '/^Pss:/ {p += $2} /^Private_(Clean|Dirty):/ {q += $2} END {print p + 0, q + 0}'
}
# Private MiB of the session's processes by kind: "host 35, network 13, web 74, other 4"
# (the app's own process is "host", WebKit's are "network" and "web", the rest "other").
private_split_of() {
  local pid command kind
  for pid in $(pgrep -s "$1" 2>/dev/null); do
    command=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || continue
    case $command in
      *WebKitWebProcess*) kind=web ;;
      *WebKitNetworkProcess*) kind=network ;;
      *dbus-daemon* | *dbus-run-session* | *at-spi*) kind=other ;;
      *) kind=host ;;
    esac
    awk -v kind="$kind" '/^Private_(Clean|Dirty):/ {q += $2} END {print kind, q + 0}' "/proc/$pid/smaps_rollup" 2>/dev/null || true
  done | awk '{sum[$1] += $2} END {n = split("host network web other", order, " "); out = "";
    for (i = 1; i <= n; i++) if (order[i] in sum) out = out (out ? ", " : "") order[i] " " int(sum[order[i]] / 1024 + 0.5);
    print out}'
}
mib() { echo $(($1 / 1024)); }
seconds_of() { awk -v t="$1" 'BEGIN { printf "%.1f", t / 100 }'; }
per10s() { awk -v t="$1" -v s="$2" 'BEGIN { printf "%.3f", t / 100 / s * 10 }'; }
# The first window of at least 300 x 200 mapped at or after a time: ms after it.
mapped_after() {
  local since=$1 deadline=$(($(now_ms) + 60000)) at
  while [ "$(now_ms)" -lt "$deadline" ]; do
    at=$(awk -v since="$since" '$1 >= since { split($2, size, "x"); if (size[1] >= 300 && size[2] >= 200) { print $1 - since; exit } }' "$work/maps")
    if [ -n "$at" ]; then echo "$at"; return; fi
    sleep 0.05
  done
  echo "–"
}
# Samples the session's memory every 250 ms until the flag file goes away; writes "peak PSS, peak private" (KiB).
sample_peak() {
  local sid=$1 flag=$2 out=$3 peak_pss=0 peak_private=0 pss private
  while [ -e "$flag" ]; do
    read -r pss private < <(memory_of "$sid")
    [ "$pss" -gt "$peak_pss" ] && peak_pss=$pss
    [ "$private" -gt "$peak_private" ] && peak_private=$private
    echo "$peak_pss $peak_private" >"$out"
    sleep 0.25
  done
}

declare -A import_time import_cpu peak settled play_cpu play_memory play_split start_mapped note
# Starts an app in a session of its own, with a fresh home: sets $sid.
launch() {
  local name=$1 home=$2; shift 2
  mkdir -p "$home"
  (
    export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
    export PULSE_SERVER=unix:/nonexistent/sonwick-no-pulse GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX NO_AT_BRIDGE=1
    exec setsid dbus-run-session -- "$@" >>"$work/$name.log" 2>&1
  ) &
  sid=$!
  pids+=("$sid")
}
in_home() {
  local home=$1; shift
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" "$@"
}

# The import: started on a fresh home that names the folder; done when the library counts every file.
measure_import() {
  local name=$1 count_command=$2; shift 2
  local home="$work/import-$name" started before after done_at
  started=$(now_ms)
  launch "$name" "$home" "$@"
  local flag="$work/$name.sampling"
  touch "$flag"
  sample_peak "$sid" "$flag" "$work/$name.peak" &
  local sampler=$!
  before=$(ticks_of "$sid")
  local deadline=$((started + 600000)) count=0
  while [ "$(now_ms)" -lt "$deadline" ]; do
    count=$(in_home "$home" bash -c "$count_command" 2>/dev/null || echo 0)
    [ "${count:-0}" -ge "$files" ] && break
    sleep 0.25
  done
  done_at=$(now_ms)
  after=$(ticks_of "$sid")
  rm -f "$flag"
  wait "$sampler" || true
  local peak_pss peak_private pss private
  read -r peak_pss peak_private <"$work/$name.peak"
  import_time[$name]="$(awk -v t=$((done_at - started)) 'BEGIN { printf "%.1f s", t / 1000 }') (${count:-0} songs)"
  import_cpu[$name]="$(seconds_of $((after - before))) s"
  peak[$name]="$(mib "$peak_pss") / $(mib "$peak_private")"
  sleep "$IMPORT_SETTLE"
  read -r pss private < <(memory_of "$sid")
  settled[$name]="$(mib "$pss") / $(mib "$private")"
  stop_session "$sid"
  sleep 1
}

# Playing: a fresh home, the song started, then settle and measure.
measure_playing() {
  local name=$1; shift
  local home="$work/play-$name" started before after pss private
  started=$(now_ms)
  launch "$name" "$home" "$@"
  start_mapped[$name]="$(mapped_after "$started") ms"
  sleep "$SETTLE"
  before=$(ticks_of "$sid")
  sleep "$MEASURE"
  after=$(ticks_of "$sid")
  read -r pss private < <(memory_of "$sid")
  play_cpu[$name]=$(per10s $((after - before)) "$MEASURE")
  play_memory[$name]="$(mib "$pss") / $(mib "$private")"
  play_split[$name]=$(private_split_of "$sid")
  if [ -n "${PEERS_SMAPS_DIR:-}" ]; then
    mkdir -p "$PEERS_SMAPS_DIR/$name"
    python3 host/bench/memory-split.py --save "$PEERS_SMAPS_DIR/$name" --session "$sid" >"$PEERS_SMAPS_DIR/$name.txt"
  fi
  stop_session "$sid"
  sleep 1
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg); folder: $files files ($collection)"

for app in $APPS; do
  case $app in
    quodlibet)
      home="$work/import-quodlibet"
      mkdir -p "$home/.config/quodlibet"
      printf '[settings]\nscan = %s\n' "$collection" >"$home/.config/quodlibet/config"
      # A query of the running instance: every song of its library, one file name a line.
      measure_import quodlibet "timeout 10 quodlibet --print-query '' | grep -c . || true" quodlibet
      measure_playing quodlibet bash -c "quodlibet & sleep 6; quodlibet --play-file='$song'; wait"
      ;;
    strawberry)
      # Strawberry keeps its folders in its database: a first start makes it, the folder is added, the second start imports.
      home="$work/import-strawberry"
      launch strawberry "$home" strawberry --quiet
      db="$home/.local/share/strawberry/strawberry/strawberry.db"
      for _ in $(seq 1 300); do
        sqlite3 -readonly "$db" 'select count(*) from directories' >/dev/null 2>&1 && break
        sleep 0.1
      done
      sleep 2
      stop_session "$sid"
      sleep 1
      sqlite3 "$db" "insert into directories (path, subdirs) values ('$collection', 0)"
      measure_import strawberry "sqlite3 -readonly '$db' 'select count(*) from songs'" strawberry --quiet
      measure_playing strawberry strawberry --quiet --load "$song" --play
      ;;
    bare)
      measure_playing bare "$work/bare-webview" "file://$work/music/play.html"
      note[bare]="playing: an <audio> element"
      ;;
    bare-bundle)
      measure_playing bare-bundle "$work/bare-webview" "file://$work/music/bundle/index.html"
      note[bare-bundle]="the bare window playing beside the app's page (build/ui as a browser opens it: nobody signed in)"
      ;;
    bare-pictures)
      measure_playing bare-pictures "$work/bare-webview" "file://$work/music/play.html?records=$files&pictures=1000"
      note[bare-pictures]="the bare window playing, holding $files song records, 48 table rows and 1,000 IndexedDB records with 500 pictures of 60 KB and their addresses"
      ;;
    bare-records)
      measure_playing bare-records "$work/bare-webview" "file://$work/music/play.html?records=$files"
      note[bare-records]="the bare window playing, holding $files song records and 48 table rows"
      ;;
    sonwick)
      # Start to window mapped: the release host on a fresh home.
      started=$(now_ms)
      launch sonwick-start "$work/start-sonwick" "$build/host/sonwick"
      start_mapped[sonwick]="$(mapped_after "$started") ms"
      sleep 3
      stop_session "$sid"
      echo "Sonwick import (e2e/bench/local-collection.perf.ts, desktop part)..."
      BENCH_LOCAL_DIR="$collection" BENCH_DESKTOP_HOST=1 BENCH_LOCAL_SCROLL=0 BENCH_LOCAL_RESTART=0 BENCH_LOCAL_TAG_FRAMES=0 \
        BENCH_LOCAL_SETTLE_SECONDS="$IMPORT_SETTLE" dbus-run-session -- \
        npx vitest run --config e2e/bench/vitest.bench.config.ts local-collection >"$work/sonwick-import.log" 2>&1 || true
      eval "$(node -e '
        const f = require(process.argv[1]);
        const sum = (o) => Object.values(o ?? {}).reduce((a, b) => a + b, 0);
        const cpu = sum(f.desktopCpuSecondsToRows) + sum(f.desktopCpuSecondsForTags);
        const s = f.desktopPssMegabytesSettled ?? {};
        console.log(`import_time[sonwick]="${(f.desktopTagsCompleteMs / 1000).toFixed(1)} s (rescan to tags complete)"`);
        console.log(`import_cpu[sonwick]="${cpu.toFixed(1)} s"`);
        console.log(`peak[sonwick]="${f.desktopPssPeakMegabytes} / ${f.desktopPrivatePeakMegabytes}"`);
        console.log(`settled[sonwick]="${s.total} / ${s.private}"`);
      ' "$repo/build/bench/local-collection.json" 2>/dev/null)" || note[sonwick]="import: see $work/sonwick-import.log"
      echo "Sonwick playing (e2e/bench/playing-cpu.perf.ts, phases shown and hidden)..."
      BENCH_SMAPS_DIR=${PEERS_SMAPS_DIR:+$PEERS_SMAPS_DIR/sonwick} BENCH_PHASES=shown,hidden BENCH_PHASE_SECONDS="$MEASURE" dbus-run-session -- \
        npx vitest run --config e2e/bench/vitest.bench.config.ts playing-cpu >"$work/sonwick-play.log" 2>&1 || true
      eval "$(node -e '
        const f = require(process.argv[1]);
        const sum = (o) => Object.values(o ?? {}).reduce((a, b) => a + b, 0);
        const memory = Object.values(f.memory ?? {});
        const pss = memory.reduce((a, m) => a + m.pssMiB, 0), priv = memory.reduce((a, m) => a + m.privateMiB, 0);
        // Per 10 s by kind of process, with their total.
        const cpu = (o) => o?.total ?? sum(o);
        console.log(`play_cpu[sonwick]="${cpu(f.shown?.cpuSecondsPer10s).toFixed(3)} (hidden ${cpu(f.hidden?.cpuSecondsPer10s).toFixed(3)})"`);
        console.log(`play_memory[sonwick]="${Math.round(pss)} / ${Math.round(priv)}"`);
        const split = ["host", "network", "web"].filter((k) => f.memory?.[k]).map((k) => `${k} ${Math.round(f.memory[k].privateMiB)}`);
        console.log(`play_split[sonwick]="${split.join(", ")}"`);
      ' "$repo/build/bench/playing-cpu.json" 2>/dev/null)" || note[sonwick]="playing: see $work/sonwick-play.log"
      ;;
  esac
done

echo
echo "| | import of $files files | CPU of the import | peak PSS / private (MiB) | settled PSS / private (MiB) | one song playing: CPU per 10 s | playing: PSS / private (MiB) | start → window mapped |"
echo "|---|---|---|---|---|---|---|---|"
for app in $APPS; do
  printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$app" "${import_time[$app]:-–}" "${import_cpu[$app]:-–}" \
    "${peak[$app]:-–}" "${settled[$app]:-–}" "${play_cpu[$app]:-–}" "${play_memory[$app]:-–}" "${start_mapped[$app]:-–}"
done
for app in $APPS; do
  if [ -n "${play_split[$app]:-}" ]; then echo "$app playing, private MiB by process: ${play_split[$app]}"; fi
done
for app in "${!note[@]}"; do echo "$app: ${note[$app]}"; done
echo "settled: $IMPORT_SETTLE s after the import; playing: $MEASURE s after $SETTLE s"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
