#!/usr/bin/env bash
# The Python wheel of a built tree, with Debian's build, setuptools and wheel
# (no network): scripts/build-wheel.sh BUILD-DIR OUTPUT-DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1") out=$(realpath "$2")
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
# setuptools writes beside setup.py: a copy inside the build tree.
work=$build/wheel-src
rm -rf "$work"
cp -r "$root/packaging/wheel" "$work"
PTPCLASS_BUILD_DIR=$build "$python" -m build --wheel --no-isolation --outdir "$out" "$work" \
  >"$build/wheel-build.log" 2>&1 || { tail -30 "$build/wheel-build.log" >&2; exit 1; }
ls "$out"/ptpclass-*.whl
