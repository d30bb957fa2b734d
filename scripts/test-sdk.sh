#!/usr/bin/env bash
# What application developers get, tested as they use it, on a tree that
# scripts/build.sh has built: the reference without Doxygen warnings; the
# Python module from the build tree; then `cmake --install` into a prefix in
# the build folder, the examples built from that prefix alone (CMake package
# and pkg-config) and run against the virtual camera, and the Python tests
# again against the installed module. scripts/test-sdk.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$build/sdk-tests
rm -rf "$work"
mkdir -p "$work/locks"

"$root/scripts/docs.sh" "$build/docs"

python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
pydir=$(sed -n 's/^PTPCLASS_PYTHON_INSTALL_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
pytest() {
  PTPCLASS_TEST_DIR=$work/$1 PYTHONPATH=$2 PTPCLASS_EXPECT_MODULE_DIR=$2 PTPCLASS_EXAMPLES_DIR=$3 \
    "$python" -m pytest -q -p no:cacheprovider "$root/python/tests"
}
echo "== Python module, build tree"
pytest tree "$build/python" "$root/examples/python"

echo "== install"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# The virtual camera on a storage of its own; nothing of the build tree reached.
export PTPCLASS_VIRTUAL_CAMERA=1 PTPCLASS_USB=0 PTPCLASS_LOCK_DIR=$work/locks
export PTPCLASS_TRANSPORT_CONFIG=$work/no-config.json PTPCLASS_VIRTUAL_STORAGE=$work/camera
unset PTPCLASS_LIBRARY_DIR
fail() { echo "test-sdk: $*" >&2; exit 1; }
count() { find "$1" -maxdepth 1 -name '*.JPG' | wc -l; }

echo "== examples from the installed prefix (CMake package)"
cmake -S "$prefix/share/ptpclass/examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >"$work/examples.log"
grep -qF "loaded from $prefix/lib/ptpclass" "$work/examples.log" ||
  fail "the CMake package does not name the installed lib/ptpclass"
cmake --build "$work/examples" -j"$(nproc)" >/dev/null
"$work/examples/list_cameras" | grep -q "Virtual Camera" || fail "list_cameras did not list the virtual camera"
"$work/examples/download_new_images" "$work/images" >/dev/null
[ "$(count "$work/images")" -eq 3 ] || fail "download_new_images did not fetch the three sample images"
rm "$work/images/IMG_0002.JPG"
"$work/examples/download_new_images" "$work/images" | grep -c bytes | grep -qx 1 ||
  fail "download_new_images fetched more than the one missing image"
"$work/examples/capture_every" 1 2 "$work/captures" >/dev/null
[ "$(count "$work/captures")" -eq 2 ] || fail "capture_every did not bring two images"

echo "== examples from the installed prefix (pkg-config)"
# The flags go through a shell, as make's recipes and eval do: the module
# folder is a quoted string there.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
eval "g++ -std=c++20 -Wall -Wextra -Werror '$root/examples/list_cameras.cpp' -o '$work/list_cameras_pc' \
  $(pkg-config --cflags --libs ptpclass)"
"$work/list_cameras_pc" | grep -q "Virtual Camera" || fail "the pkg-config build did not list the camera"
# GNU modes define the macros unix and linux: a prefix that spells them must
# still be the folder the library is loaded from, and the folder a string.
gnu=$work/unix/linux
cmake --install "$build" --prefix "$gnu" >/dev/null
cat >"$work/module_dir.cpp" <<'EOF'
#include <cstdio>
#include <string>
#include "ptpclass/camera.hpp"
int main() {
  const std::string folder(PTPCLASS_MODULE_DIR);
  std::printf("%s %s\n", folder.c_str(), ptpclass::sdk::Library::DefaultDirectory().string().c_str());
  return ptpclass::sdk::Library::Load() ? 0 : 1;
}
EOF
eval "g++ -std=gnu++20 -Wall -Wextra -Werror '$work/module_dir.cpp' -o '$work/module_dir' \
  $(PKG_CONFIG_PATH=$gnu/lib/pkgconfig pkg-config --cflags --libs ptpclass)"
[ "$("$work/module_dir")" = "$gnu/lib/ptpclass $gnu/lib/ptpclass" ] ||
  fail "the GNU-mode pkg-config build loads from $("$work/module_dir" || true), not $gnu/lib/ptpclass"

echo "== Python module, installed"
pytest installed "$prefix/$pydir" "$prefix/share/ptpclass/examples/python"
echo "test-sdk: all passed"
