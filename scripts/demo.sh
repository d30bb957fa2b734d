#!/usr/bin/env bash
# Builds the library, its companions and ptpctl (nothing else: no tests, no
# Windows build), then drives the built-in virtual camera with ptpctl:
# summary, capture, ls, download, property change. Each command is echoed
# before it runs. scripts/demo.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/scripts/install-deps.sh" --base
# A tree that scripts/build.sh configured keeps its parts; a new one gets
# only what the demo runs, optimised for size without debugging information
# (which compiles in about half the time), with Ninja, which compiles a
# target's files without waiting for the libraries it links.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DPTPCLASS_WERROR=ON -DCMAKE_BUILD_TYPE=MinSizeRel -DPTPCLASS_TESTS=OFF \
    -DPTPCLASS_BENCHMARKS=OFF -DPTPCLASS_PYTHON=OFF >/dev/null
fi
# ptpctl brings the library and both companions with it.
cmake --build "$build" -j"$(nproc)" --target ptpctl

# A fresh camera storage and download folder inside the build folder, so the
# demo touches nothing of the user's own.
demo=$build/demo
rm -rf "$demo/camera" "$demo/downloads"
mkdir -p "$demo/downloads"
export PTPCLASS_VIRTUAL_STORAGE=$demo/camera

ptpctl() { "$build/bin/ptpctl" "$@"; }
run() {
  printf '\n$ %s\n' "$*"
  "$@"
}

cd "$demo/downloads"
printf '\n# The virtual camera keeps its storage in %s\n' "$PTPCLASS_VIRTUAL_STORAGE"
printf '$ cd %s\n' "$demo/downloads"
run ptpctl --virtual list
run ptpctl --virtual summary
run ptpctl --virtual capture
run ptpctl --virtual ls
run ptpctl --virtual get DCIM/100VIRT/IMG_0004.JPG
run ptpctl --virtual get DCIM/100VIRT/IMG_0001.JPG --thumbnail
run ptpctl --virtual get-prop whitebalance
run ptpctl --virtual set-prop whitebalance daylight
run ptpctl --virtual --json set-prop fnumber 8

image=$demo/downloads/IMG_0004.JPG
[ -s "$image" ] || { echo "demo: the captured image was not downloaded" >&2; exit 1; }
printf '\nDone. The captured image is at %s (%s bytes); more in %s\n' \
  "$image" "$(stat -c %s "$image")" "$demo/downloads"
