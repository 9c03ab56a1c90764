#!/usr/bin/env bash
# Builds the shell and the page API package (page-api/, which the demo's
# page imports from /tavorin/) and runs the shell on the demo hosted
# application: demo/server.py serves demo/site/ and the package on the base
# URL's port with the build's own certificate, for as long as the shell runs.
#
#   tools/demo.sh            (BUILD_DIR=build by default)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
tools/install-deps.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display; run it inside a desktop session, or under: xvfb-run -a tools/demo.sh" >&2
  exit 1
fi
cmake -S . -B "$build" -G Ninja
ninja -C "$build" tavorin
(cd page-api && { [ -d node_modules ] || npm ci --no-audit --no-fund; } && npm run --silent build)

binary="$build/src/tavorin"
if [ ! -x "$binary" ]; then
  echo "demo: no tavorin binary in $build" >&2
  exit 1
fi

base=$(sed -n 's/^TAVORIN_BASE_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT

if [[ $base =~ ^https://localhost:([0-9]+)/$ ]]; then
  port=${BASH_REMATCH[1]}
  cert="$build/certs/cert.pem"
  key="$build/certs/key.pem"
  if [ ! -f "$cert" ] || [ ! -f "$key" ]; then
    echo "demo: no demo certificate in $build/certs (configure with the default TAVORIN_BASE_URL and no TAVORIN_TRUSTED_CERT)" >&2
    exit 1
  fi
  log=$(mktemp)
  python3 demo/server.py --port "$port" --cert "$cert" --key "$key" --root demo/site >"$log" &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q '^listening' "$log" && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
      wait "$server_pid" || true
      server_pid=""
      echo "demo: the demo server did not start (is port $port taken?)" >&2
      rm -f "$log"
      exit 1
    fi
    sleep 0.1
  done
  rm -f "$log"
  echo "demo: serving demo/site/ on $base"
else
  echo "demo: the build's base URL is $base; running the shell on it without the demo server"
fi

status=0
"$binary" || status=$?
exit $status
