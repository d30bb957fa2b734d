#!/usr/bin/env bash
# Cross-builds the 32-bit Windows library (ptpclass.dll), its companions
# (Brelm.dll, Varlisk.dll) and their tests with MinGW-w64:
# scripts/build-windows.sh [cmake options...]
# The library lands in build-windows/bin, the companions in build-windows/lib;
# the test environments in build-windows/testenv.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-windows
toolchain=$root/cmake/mingw-w64-i686.cmake
"$root/scripts/install-deps.sh"

# GoogleTest from Debian's sources, built once with the same compilers.
gtest=$build/googletest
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
