#!/usr/bin/env bash
# Builds an optimised tree and runs every benchmark: scripts/bench.sh [benchmark options...]
# (default: three repetitions of each). Every measurement appends its figures,
# each beside its baseline, to one summary file, printed with the ratios at the
# end: a new measurement only appends lines (see bench/summary_reporter.h).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
# g++ 12 reports false positives at -O3 (-Wrestrict, -Warray-bounds inside the
# standard library's inlined copies); the warning gate is the CI build (-O2).
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DPTPCLASS_WERROR=OFF
export PTPCLASS_LOCK_DIR=$build/bench-locks
mkdir -p "$PTPCLASS_LOCK_DIR"
export PTPCLASS_BENCH_SUMMARY=$build/bench-summary.tsv
: > "$PTPCLASS_BENCH_SUMMARY"
[ $# -gt 0 ] || set -- --benchmark_repetitions=3
for program in "$build"/bin/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
echo "== ptpctl"
"$root/scripts/bench-ptpctl.sh" "$build"

echo
echo "== summary: median (best of 3) beside the baseline; ratio = figure / baseline"
awk -F'\t' '{
  ratio = $6 != 0 ? $2 / $6 : 0
  printf "%-58s %10s %-6s (%s)  vs %-40s %10s (%s)  ratio %.2f (%s is better)\n",
         $1, $2, $4, $3, $5, $6, $7, ratio, $8
}' "$PTPCLASS_BENCH_SUMMARY"
