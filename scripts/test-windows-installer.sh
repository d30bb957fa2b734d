#!/usr/bin/env bash
# The Windows installer under Wine, as a user runs it unattended: a silent
# install into a chosen folder, ptpctl.exe run from there against the
# virtual camera, then a silent uninstall that leaves neither a file nor the
# uninstall entry behind. scripts/test-windows-installer.sh PACKAGES-DIR
set -euo pipefail
out=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
setup=$(ls "$out"/ptpclass-setup-*-win32.exe)
work=$root/build-windows/installer-test
rm -rf "$work"
mkdir -p "$work"
fail() { echo "test-windows-installer: $*" >&2; exit 1; }
# A prefix of its own: nothing installed before is seen, nothing is left after.
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
wineserver -p </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1
# NSIS takes the rest of the line after /D= as it is: Wine would quote a space.
target='C:\ptpclass-test'
folder=$WINEPREFIX/drive_c/ptpclass-test
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ptpclass'

echo "== silent install"
wine "$setup" /S "/D=$target" </dev/null
for f in bin/ptpclass.dll bin/Brelm.dll bin/Varlisk.dll bin/Varlisk.json bin/ptpctl.exe uninstall.exe \
         doc/README.md include/ptpclass/cptpclass.h lib/ptpclass.lib; do
  [ -f "$folder/$f" ] || fail "not installed: $f"
done
wine reg query "$key" </dev/null >/dev/null 2>&1 || fail "no uninstall entry"

echo "== ptpctl.exe from the installed folder"
WINEPATH="" PTPCLASS_VIRTUAL_STORAGE='C:\ptpclass-camera' \
  wine "$folder/bin/ptpctl.exe" --virtual summary </dev/null >"$work/summary" 2>&1 || { cat "$work/summary"; fail "ptpctl.exe failed"; }
grep -q "Virtual Camera" "$work/summary" || { cat "$work/summary"; fail "ptpctl.exe did not reach the virtual camera"; }

echo "== silent uninstall"
# The uninstaller copies itself away and returns at once: wait for the folder to go.
wine "$folder/uninstall.exe" /S </dev/null
for _ in $(seq 60); do [ -e "$folder" ] || break; sleep 1; done
[ ! -e "$folder" ] || fail "left behind: $(cd "$folder" && find . | tr '\n' ' ')"
! wine reg query "$key" </dev/null >/dev/null 2>&1 || fail "the uninstall entry is still there"
echo "test-windows-installer: all passed"
