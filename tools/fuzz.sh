#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for FUZZ_SECONDS (default 600).
# usage: tools/fuzz.sh BUILD_DIR [TARGET...]
set -uo pipefail
build=${1:?usage: tools/fuzz.sh BUILD_DIR [TARGET...]}
shift
seconds=${FUZZ_SECONDS:-600}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' | sort)
fi
passed=0
failed=0
for t in "${targets[@]}"; do
  corpus="$build/fuzz/corpus-$t"
  mkdir -p "$corpus"
  if "$build/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -artifact_prefix="$build/fuzz/$t-" "$corpus" >"$build/fuzz/$t.log" 2>&1; then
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
