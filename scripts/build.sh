#!/usr/bin/env bash
# Builds everything into a build directory: scripts/build.sh [build-dir] [cmake options...]
# Every part is switched on and the build type is the default one, also in a
# tree the demo configured with only its own; options given here win.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DPTPCLASS_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPTPCLASS_TESTS=ON -DPTPCLASS_BENCHMARKS=ON \
  -DPTPCLASS_PYTHON=ON "$@"
cmake --build "$build" -j"$(nproc)"
