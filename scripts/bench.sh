#!/usr/bin/env bash
# Builds an optimised tree and runs every benchmark: scripts/bench.sh [benchmark options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release
export PTPCLASS_LOCK_DIR=$build/bench-locks
mkdir -p "$PTPCLASS_LOCK_DIR"
for program in "$build"/bin/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
