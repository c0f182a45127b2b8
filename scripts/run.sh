#!/usr/bin/env bash
# Starts the reference service with demo data, then the desktop app; without
# a display, serves the browser preview instead.
set -euo pipefail
cd "$(dirname "$0")/.."

data_dir="${SONWICK_DATA_DIR:-$HOME/.local/share/sonwick-service}"
mkdir -p "$data_dir"
build/cmake/service/sonwick-service --listen 127.0.0.1 --port 8080 --data "$data_dir" --seed-demo &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true' EXIT

# Wait until the service answers, so the app starts against a live service.
for _ in $(seq 1 50); do
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "参考音乐服务启动失败（端口 8080 是否已被占用？）" >&2
    exit 1
  fi
  if (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; then break; fi
  sleep 0.1
done

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/cmake/host/sonwick
else
  echo "没有可用的显示器（DISPLAY 未设置）：改为提供浏览器预览。"
  echo "No display found: serving the browser preview at http://127.0.0.1:5173/ (service at http://127.0.0.1:8080)."
  npm run --silent preview
fi
