#!/usr/bin/env bash
# Builds and runs every test, then builds the packages and tests them as
# installed. With --sanitize, the suite in an AddressSanitizer +
# UndefinedBehaviorSanitizer build of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--sanitize" ]; then
  build=$root/build-sanitize
  "$root/scripts/build.sh" "$build" -DPTPCLASS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DPTPCLASS_BENCHMARKS=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  build=$root/build
  "$root/scripts/build.sh" "$build"
fi
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
[ "${1:-}" = "--sanitize" ] || "$root/scripts/test-sdk.sh" "$build"
[ "${1:-}" = "--sanitize" ] || "$root/scripts/test-windows.sh"
# The Debian packages, the wheel and the Windows installer, from the trees just tested.
[ "${1:-}" = "--sanitize" ] || "$root/scripts/test-packages.sh" "$build"
[ "${1:-}" = "--sanitize" ] || "$root/scripts/test-web.sh" "$build"
[ "${1:-}" = "--sanitize" ] || "$root/scripts/test-fuzz.sh"
