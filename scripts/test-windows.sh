#!/usr/bin/env bash
# Cross-builds the Windows library, its companions and their tests, then runs
# them under Wine: the integration tests through ptpclass.dll with the fake
# companions beside it, the end-to-end tests with the real Brelm.dll and
# Varlisk.dll, the host layer's contract, the virtual camera and the
# transport, the lock tests in two Wine processes, the strings under code
# pages 1252 and 932, the export tables, ptpctl.exe (with the POSIX build's
# ptpctl as the PTP/IP peer when scripts/test.sh built it) and the installed
# folder. Both architectures, each in its own build folder and Wine prefix:
# 32-bit (build-windows) and 64-bit (build-windows64); PTPCLASS_WINDOWS_ARCHES
# picks one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The POSIX build's ptpctl is the other end of the cross-host PTP/IP tests.
posix_ptpctl=""
[ -x "$root/build/bin/ptpctl" ] && posix_ptpctl=$root/build/bin/ptpctl
"$root/scripts/build-windows.sh" -DPTPCLASS_POSIX_PTPCTL="$posix_ptpctl"

# Named objects are per Wine prefix: every test process of one build shares
# that build's prefix, made on first use. Wine's background services start
# detached, or CTest waits on their output (the server refuses to start a
# second time).
status=0
for arch in ${PTPCLASS_WINDOWS_ARCHES:-i686 x86_64}; do
  build=$root/build-windows
  [ "$arch" = x86_64 ] && build=$root/build-windows64
  echo "== Windows $arch under Wine ($build)"
  export WINEPREFIX=$build/wineprefix WINEDEBUG=-all
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 || status=$?
  wineserver -k || true
done
exit $status
