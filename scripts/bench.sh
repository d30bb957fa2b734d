#!/usr/bin/env bash
# Builds an optimised tree and runs every benchmark: scripts/bench.sh [benchmark options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
# g++ 12 reports false positives at -O3 (-Wrestrict, -Warray-bounds inside the
# standard library's inlined copies); the warning gate is the CI build (-O2).
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DPTPCLASS_WERROR=OFF
export PTPCLASS_LOCK_DIR=$build/bench-locks
mkdir -p "$PTPCLASS_LOCK_DIR"
for program in "$build"/bin/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
