#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for FUZZ_SECONDS (default 600).
# usage: tools/fuzz.sh BUILD_DIR [TARGET...]
set -uo pipefail
build=${1:?usage: tools/fuzz.sh BUILD_DIR [TARGET...]}
shift
seconds=${FUZZ_SECONDS:-600}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' 2>/dev/null | sort)
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzzer built in $build/fuzz (ninja -C $build first)" >&2
  exit 1
fi
# Seeds made afresh each run from the WPT data and the scenario pages: the
# corpus folder keeps what the fuzzer found, the seeds folder is only read.
seeds="$build/fuzz/seeds"
rm -rf "$seeds"
python3 "$(dirname "$0")/fuzz_seeds.py" "$seeds" || exit 1
passed=0
failed=0
for t in "${targets[@]}"; do
  corpus="$build/fuzz/corpus-$t"
  mkdir -p "$corpus" "$seeds/$t"
  if "$build/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -artifact_prefix="$build/fuzz/$t-" "$corpus" "$seeds/$t" >"$build/fuzz/$t.log" 2>&1; then
    echo "fuzz $t: ${seconds}s without a finding"
    passed=$((passed + 1))
  else
    echo "fuzz $t: FINDING (see $build/fuzz/$t.log)"
    tail -n 30 "$build/fuzz/$t.log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ $failed -eq 0 ]
