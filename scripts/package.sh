#!/usr/bin/env bash
# Packages a built tree (scripts/build.sh): the Debian packages libptpclass,
# libptpclass-dev, ptpctl and python3-ptpclass (dpkg-buildpackage, checked
# with lintian), the Python wheel, and, unless --no-windows, the 32-bit
# Windows installer ptpclass-setup and a zip of the same folder, from
# build-windows/ (scripts/build-windows.sh). Everything lands in
# BUILD/packages. scripts/package.sh [--no-windows] [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
windows=1
[ "${1:-}" = "--no-windows" ] && { windows=0; shift; }
build=$(realpath "${1:-$root/build}")
out=$build/packages
"$root/scripts/build.sh" "$build" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
rm -rf "$out"
mkdir -p "$out"

echo "== Debian packages $version"
# A source folder of its own: the packaging and the docs it ships, with the
# changelog's version taken from the project.
src=$build/debian-src/ptpclass-$version
rm -rf "$build/debian-src"
mkdir -p "$src/docs"
cp -r "$root/packaging/debian" "$src/"
cp "$root/docs/ptpctl.md" "$root/docs/developer-guide.md" "$src/docs/"
# The USB permissions, when the tree has them.
[ -f "$root/udev/60-ptpclass.rules" ] && cp "$root/udev/60-ptpclass.rules" "$src/debian/libptpclass.ptpclass.udev"
cat >"$src/debian/changelog" <<CHANGELOG
ptpclass ($version) unstable; urgency=medium

  * Built from the ptpclass tree at version $version.

 -- ptpclass developers <ptpclass@example.org>  $(date -R -d @"${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}")
CHANGELOG
(cd "$src" && DEB_BUILD_OPTIONS=noddebs PTPCLASS_BUILD_DIR=$build \
  dpkg-buildpackage -b -uc -us >"$build/debian-src/build.log" 2>&1) ||
  { tail -40 "$build/debian-src/build.log" >&2; exit 1; }
mv "$build/debian-src"/*.deb "$out/"
echo "== lintian"
lintian --fail-on error "$out"/*.deb

echo "== Python wheel"
"$root/scripts/build-wheel.sh" "$build" "$out"

if [ $windows -eq 1 ]; then
  echo "== Windows installer"
  "$root/scripts/build-windows-installer.sh" "$out"
fi
ls -l "$out"
