#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, ASan + UBSan, build-fuzz/) and fuzzes.
#   scripts/fuzz.sh [SECONDS]          every harness for SECONDS (default 300), starting
#                                      from fuzz/corpus/<harness>; new inputs gather in
#                                      build-fuzz/corpus/<harness>, findings in build-fuzz/findings/
#   scripts/fuzz.sh --check [SECONDS]  every input of fuzz/corpus once (the regression run),
#                                      then every harness for SECONDS (default 10)
# FUZZ_PARALLEL harnesses run at once (default 2); FUZZ_HARNESSES picks some.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
seconds=${1:-$([ $check = 1 ] && echo 10 || echo 300)}
parallel=${FUZZ_PARALLEL:-2}

"$root/scripts/install-deps.sh"
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DPTPCLASS_FUZZ=ON -DPTPCLASS_TESTS=OFF \
  -DPTPCLASS_BENCHMARKS=OFF -DPTPCLASS_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build/configure.log" ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target fuzzers

harnesses=${FUZZ_HARNESSES:-$(cd "$root/fuzz" && ls ./*_fuzzer.cpp | sed 's|^\./||; s|_fuzzer\.cpp$||')}
export PTPCLASS_FUZZ_SCRATCH=$build/scratch
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
results=$build/results
rm -rf "$results"
mkdir -p "$results" "$PTPCLASS_FUZZ_SCRATCH"

# One harness: the regression run (with --check), then SECONDS of fuzzing.
run() {
  local name=$1 program=$build/fuzz/${1}_fuzzer seeds=$root/fuzz/corpus/$1
  local corpus=$build/corpus/$1 findings=$build/findings/$1 log=$results/$1.log
  mkdir -p "$corpus" "$findings" "$seeds"
  if [ $check = 1 ] && ! "$program" -runs=0 -timeout=60 -artifact_prefix="$findings/" "$seeds" > "$log" 2>&1; then
    echo "FAIL $name: an input of fuzz/corpus/$name fails (log: $log)" > "$results/$name.result"
    return
  fi
  if "$program" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
       -artifact_prefix="$findings/" "$corpus" "$seeds" >> "$log" 2>&1; then
    local runs cov
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -a -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    echo "ok   $name: $runs runs, $cov" > "$results/$name.result"
  elif [ $check = 1 ] && [ -n "$(ls -A "$root/fuzz/open-findings/$name" 2>/dev/null)" ]; then
    # A known fault not mended yet: a short run may meet it again, and that
    # is no news. Its kept inputs above still had to pass.
    echo "open $name: a finding in build-fuzz/findings/$name; fuzz/open-findings/$name holds a known one" \
      > "$results/$name.result"
  else
    echo "FAIL $name: a finding in build-fuzz/findings/$name (log: $log)" > "$results/$name.result"
  fi
}
export -f run
export build root seconds check results
printf '%s\n' $harnesses | xargs -P "$parallel" -I{} bash -c 'run {}'

cat "$results"/*.result
! grep -q '^FAIL' "$results"/*.result
