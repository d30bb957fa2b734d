#!/usr/bin/env bash
# Installs the Debian packages the build needs, when missing.
#   scripts/install-deps.sh           everything: the tests, the Windows build,
#                                     the fuzzers, the browser tests, packaging
#   scripts/install-deps.sh --base    only what the library, its companions
#                                     and ptpctl need to build (the demo)
set -euo pipefail
base=(cmake make ninja-build g++ pkg-config libstb-dev nlohmann-json3-dev libcli11-dev libusb-1.0-0-dev
      libasio-dev)
packages=("${base[@]}")
full=1
[ "${1:-}" = "--base" ] && full=0
if [ $full -eq 1 ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev libjpeg62-turbo-dev
             doxygen pybind11-dev python3-dev python3-pytest python3-jsonschema python3-venv
             googletest g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 locales chromium
             libumockdev-dev umockdev libglib2.0-dev  # the emulated USB camera (usbemu/)
             clang libclang-rt-14-dev llvm-14  # clang, libFuzzer and the symbolizer: the fuzz harnesses
             # The packages: Debian's, the wheel, the Windows installer, the man page.
             debhelper dh-python dpkg-dev fakeroot lintian python3-build python3-setuptools
             python3-wheel nsis zip help2man bash-completion)
  # The browser tests' runner; a Node.js from elsewhere is kept.
  command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
fi
# Wanted, not needed: without it the test it serves is skipped.
optional=()
[ $full -eq 1 ] && optional+=(gphoto2)  # a standard PTP/IP initiator, for the interoperability test
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# The Windows builds' tests run under 32-bit and 64-bit Wine.
if [ $full -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
missing=()
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
missingOptional=()
for p in "${optional[@]}"; do
  installed "$p" || missingOptional+=("$p")
done
# Other installs on this machine may hold dpkg's lock for a while.
apt() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }
if [ ${#missing[@]} -gt 0 ] || [ ${#missingOptional[@]} -gt 0 ]; then
  apt update -qq || true
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    apt install -y --no-install-recommends "${missing[@]}"
  fi
  if [ ${#missingOptional[@]} -gt 0 ]; then
    echo "installing (optional): ${missingOptional[*]}"
    apt install -y --no-install-recommends "${missingOptional[@]}" ||
      echo "optional packages not installed; their tests are skipped"
  fi
fi
# Code page 932 under Wine comes from a Japanese locale.
if [ $full -eq 1 ] && ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
