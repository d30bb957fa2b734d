#!/usr/bin/env bash
# Cross-builds the Windows library (ptpclass.dll), its companions (Brelm.dll,
# Varlisk.dll), ptpctl.exe and their tests with MinGW-w64, for 32-bit and
# 64-bit Windows: scripts/build-windows.sh [cmake options...]
# Each architecture has a build folder of its own: build-windows (i686) and
# build-windows64 (x86-64); the library lands in bin/, the companions in lib/,
# the test environments in testenv/. PTPCLASS_WINDOWS_ARCHES="i686" (or
# "x86_64") builds one alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build_arch() {
  local arch=$1 build=$2
  shift 2
  local toolchain=$root/cmake/mingw-w64-$arch.cmake
  # GoogleTest from Debian's sources, built once with the same compilers.
  local gtest=$build/googletest
  if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest/install" >/dev/null
    cmake --build "$gtest/build" -j"$(nproc)" >/dev/null
    cmake --install "$gtest/build" >/dev/null
  fi
  # Tests are listed when CTest runs them (under Wine), not while building.
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPTPCLASS_WERROR=ON \
    -DGTest_DIR="$gtest/install/lib/cmake/GTest" -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST "$@"
  cmake --build "$build" -j"$(nproc)"
}

for arch in ${PTPCLASS_WINDOWS_ARCHES:-i686 x86_64}; do
  case $arch in
    i686) build_arch i686 "$root/build-windows" "$@" ;;
    x86_64) build_arch x86_64 "$root/build-windows64" "$@" ;;
    *) echo "unknown Windows architecture: $arch" >&2; exit 2 ;;
  esac
done
