#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libjpeg62-turbo-dev libstb-dev nlohmann-json3-dev libcli11-dev libusb-1.0-0-dev
          doxygen pybind11-dev python3-dev python3-pytest python3-jsonschema
          googletest g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 locales
          libasio-dev chromium
          libumockdev-dev umockdev libglib2.0-dev  # the emulated USB camera (usbemu/)
          clang libclang-rt-14-dev llvm-14)  # clang, libFuzzer and the symbolizer: the fuzz harnesses
# The browser tests' runner; a Node.js from elsewhere is kept.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
# Wanted, not needed: without it the test it serves is skipped.
optional=(gphoto2)  # a standard PTP/IP initiator, for the interoperability test
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# The Windows builds' tests run under 32-bit and 64-bit Wine.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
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
if [ ${#missing[@]} -gt 0 ] || [ ${#missingOptional[@]} -gt 0 ]; then
  $sudo apt-get update -qq || true
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  if [ ${#missingOptional[@]} -gt 0 ]; then
    echo "installing (optional): ${missingOptional[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends \
      "${missingOptional[@]}" || echo "optional packages not installed; their tests are skipped"
  fi
fi
# Code page 932 under Wine comes from a Japanese locale.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
