#!/usr/bin/env bash
# Builds and runs every test, then builds the packages and tests them as
# installed. With --sanitize, the suite in an AddressSanitizer +
# UndefinedBehaviorSanitizer build of its own; with --tsan, the library's,
# transport's, PTP/IP and virtual camera's tests and the stress test in a
# ThreadSanitizer build of its own (build-tsan/), which builds those alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--tsan" ]; then
  build=$root/build-tsan
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -DPTPCLASS_WERROR=ON -DPTPCLASS_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPTPCLASS_BENCHMARKS=OFF -DPTPCLASS_PYTHON=OFF
  cmake --build "$build" -j"$(nproc)" --target ptpcore_tests unit_tests integration_tests host_tests \
    virtualcam_tests transport_tests transport_internal_tests usb_tests ptpip_tests e2e_tests stress_tests
  # Any report fails its test. No suppressions: every report so far was ours.
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  # ptpctl's and the SDK's tests are not built here.
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 \
    -E '_NOT_BUILT$|^ptpctl_json_schema$|^UsbEmulated\.Ptpctl$|^PtpIpInterop\.'
  exit 0
fi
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
