#!/usr/bin/env bash
# The page bridge's end-to-end round trip and raw echo throughput, next to a
# bare custom-scheme handler and a bare message handler (the engine's own
# limit), measured from a page in real WebKitGTK under Xvfb. Prints a table
# of figures; it never passes or fails on a time and is not part of the tests.
#
#   tools/bench-bridge.sh [BUILD_DIR] [-- run_bench.py options, e.g. --json out.json]
#
# BUILD_DIR defaults to build-bench (configured Release when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

build=build-bench
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  build=$1
  shift
fi
if [ "${1:-}" = "--" ]; then shift; fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
ninja -C "$build" tavorin_test_host bench_bare_host

exec python3 bench/roundtrip/run_bench.py --build "$build" "$@"
