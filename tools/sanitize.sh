#!/usr/bin/env bash
# Builds and runs the tests under sanitizers: the unit and end-to-end tests
# with ASan + UBSan (build-asan), the unit tests with TSan (build-tsan).
# Every report fails the run.
# usage: tools/sanitize.sh [CMAKE_ARG...]   (extra arguments go to both configures)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
here=$PWD/tools/sanitizers

# Reports end the process with an exit code of their own, so a test that
# would otherwise pass fails.
export ASAN_OPTIONS="halt_on_error=1:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=87:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:exitcode=88:second_deadlock_stack=1"
# What the end-to-end tests bound in time, a sanitized binary may take twice as long for.
export TAVORIN_E2E_TIME_SCALE=2

status=0
if cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVORIN_SANITIZE=address "$@" &&
   ninja -C build-asan -j "$jobs"; then
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit || status=1
  ctest --test-dir build-asan --output-on-failure -L e2e || status=1
else
  status=1
fi

# Threads only meet in the shell's own code: the headless build is enough.
if cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVORIN_SANITIZE=thread \
     -DTAVORIN_GTK=OFF "$@" &&
   ninja -C build-tsan -j "$jobs"; then
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L unit || status=1
else
  status=1
fi
exit $status
