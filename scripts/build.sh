#!/usr/bin/env bash
# Builds everything into a build directory: scripts/build.sh [build-dir] [cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DPTPCLASS_WERROR=ON "$@"
cmake --build "$build" -j"$(nproc)"
