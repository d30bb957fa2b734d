#!/usr/bin/env bash
# Cross-builds the Windows library, its companions and their tests, then runs
# them under Wine: the integration tests through ptpclass.dll with the fake
# companions beside it, the end-to-end tests with the real Brelm.dll and
# Varlisk.dll, the host layer's contract, the virtual camera and the
# transport, the lock tests in two Wine processes, the strings under code
# pages 1252 and 932, the export tables, ptpctl.exe (with the POSIX build's
# ptpctl as the PTP/IP peer when scripts/test.sh built it) and the installed
# folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-windows
# The POSIX build's ptpctl is the other end of the cross-host PTP/IP tests.
posix_ptpctl=""
[ -x "$root/build/bin/ptpctl" ] && posix_ptpctl=$root/build/bin/ptpctl
"$root/scripts/build-windows.sh" -DPTPCLASS_POSIX_PTPCTL="$posix_ptpctl"

# Named objects are per Wine prefix: every test process shares this one,
# made on first use. Wine's background services start detached, or CTest
# waits on their output (the server refuses to start a second time).
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 || status=$?
wineserver -k || true
exit $status
