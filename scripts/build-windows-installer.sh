#!/usr/bin/env bash
# The 32-bit Windows installer (NSIS) and a zip of the same folder, from the
# Windows build (scripts/build-windows.sh): OUTPUT-DIR/ptpclass-setup-VERSION-win32.exe
# and ptpclass-VERSION-win32.zip. scripts/build-windows-installer.sh OUTPUT-DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(realpath "$1")
build=$root/build-windows
[ -f "$build/CMakeCache.txt" ] || "$root/scripts/build-windows.sh" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
name=ptpclass-$version-win32
stage=$build/installer/$name
rm -rf "$build/installer"
cmake --install "$build" --prefix "$stage" --strip >/dev/null
mkdir -p "$stage/doc"
cp "$root/README.md" "$stage/doc/"
cp "$root"/docs/*.md "$stage/doc/"
# The uninstaller's list: every file, then every folder deepest first.
list=$build/installer/uninstall-list.nsh
(cd "$stage" && find . -type f | sed 's|^\./||' | sort | tr / '\\' | sed 's|.*|  Delete "$INSTDIR\\&"|'
 cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r | tr / '\\' | sed 's|.*|  RMDir "$INSTDIR\\&"|') >"$list"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DSTAGE_LIST="$list" \
  -DOUTFILE="$out/ptpclass-setup-$version-win32.exe" "$root/packaging/windows/ptpclass.nsi"
(cd "$build/installer" && rm -f "$out/$name.zip" && zip -qr "$out/$name.zip" "$name")
ls "$out/ptpclass-setup-$version-win32.exe" "$out/$name.zip"
