#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: unit,
# end-to-end (real WebKitGTK under Xvfb and weston), the Debian package, the
# unit and end-to-end tests again under sanitizers, and a
# short smoke run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The page API package: its dev dependencies as locked, then the tarball
# (npm pack builds it: the version and surface checks, tsc) in build/. Its
# type, surface and outside-the-shell checks run with the unit tests below,
# the end-to-end one with the e2e tests; the API reference goes to
# page-api/docs/.
(cd page-api && npm ci --no-audit --no-fund && npm pack --pack-destination ../build && npm run docs)

ninja -C build -j "$jobs"

status=0
ctest --test-dir build --output-on-failure -j "$jobs" -L unit || status=1
ctest --test-dir build --output-on-failure -L e2e || status=1
ctest --test-dir build --output-on-failure -L package || status=1

# The unit and end-to-end tests again under ASan + UBSan, the unit tests under TSan.
tools/sanitize.sh || status=1

# Fuzzers: a short smoke run each (the long runs are done by hand).
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DTAVORIN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build-fuzz -j "$jobs"
FUZZ_SECONDS=${FUZZ_SECONDS:-20} tools/fuzz.sh build-fuzz || status=1

exit $status
