# Sourced: makes sure a display exists, starting a private Xvfb when there is
# none. The server is stopped when the sourcing shell exits.
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
      SONWICK_XVFB_PID=$!
      export DISPLAY=":$n"
      trap 'kill "$SONWICK_XVFB_PID" 2>/dev/null || true' EXIT
      for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
      done
      break
    fi
  done
fi
