#!/usr/bin/env bash
# The named lock's cost under Wine beside the system's floor (a bare named
# semaphore), for each Windows build that is there (scripts/build-windows.sh
# makes them): scripts/bench-windows.sh [iterations]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
for build in build-windows build-windows64; do
  exe=$root/$build/bin/bench_lock_cost.exe
  [ -f "$exe" ] || continue
  echo "== $build"
  WINEPREFIX=$root/$build/wineprefix WINEDEBUG=-all wine "$exe" "$@"
done
