#!/usr/bin/env bash
# The packages as users get them (scripts/package.sh into BUILD/packages):
#  - the Debian packages installed on this machine with apt-get, ptpctl run
#    from /usr/bin, an example built against the installed -dev package
#    (CMake package and pkg-config) and run, the module imported by the
#    system Python, then everything purged and nothing of it left behind;
#  - the wheel in a fresh virtual environment (no index), the Python tests
#    run there against it;
#  - unless --no-windows, the Windows installer under Wine: a silent install,
#    ptpctl.exe from the installed folder, a silent uninstall leaving nothing.
# scripts/test-packages.sh [--no-windows] [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
windows=""
[ "${1:-}" = "--no-windows" ] && { windows=--no-windows; shift; }
build=$(realpath "${1:-$root/build}")
"$root/scripts/package.sh" $windows "$build"
out=$build/packages
work=$build/package-tests
rm -rf "$work"
mkdir -p "$work/locks"
fail() { echo "test-packages: $*" >&2; exit 1; }
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 -qq "$@"; }
debs=(libptpclass libptpclass-dev ptpctl python3-ptpclass)
# Nothing of the build tree, nor the user's settings, is reached.
export PTPCLASS_USB=0 PTPCLASS_LOCK_DIR=$work/locks PTPCLASS_TRANSPORT_CONFIG=$work/no-config.json
export PTPCLASS_VIRTUAL_STORAGE=$work/camera
unset PTPCLASS_LIBRARY_DIR PTPCTL_LIBRARY_DIR PYTHONPATH

echo "== Debian packages: install"
# Every file the packages hold, to see that removing them takes all back.
for deb in "$out"/*.deb; do dpkg-deb -c "$deb"; done | awk '$1 !~ /^d/ {print substr($6, 2)}' >"$work/files"
files=()
for p in "${debs[@]}"; do files+=("$(ls "$out/${p}_"*.deb)"); done
apt install -y "${files[@]}" >/dev/null
trap 'apt purge -y "${debs[@]}" >/dev/null 2>&1 || true' EXIT
/usr/bin/ptpctl --version | grep -qx "ptpctl $(dpkg-query -W -f='${Version}' ptpctl)" ||
  fail "ptpctl --version does not give the package's version"
/usr/bin/ptpctl --virtual summary >"$work/summary"
grep -q "Virtual Camera" "$work/summary" || fail "ptpctl --virtual summary from /usr/bin did not reach the camera"
man -w ptpctl >/dev/null || fail "no man page for ptpctl"
bash -c 'source /usr/share/bash-completion/completions/ptpctl; COMP_WORDS=(ptpctl get --th); COMP_CWORD=2
         _ptpctl; [ "${COMPREPLY[*]}" = "--thumbnail --thumbnail-only" ]' || fail "the completion does not complete"

echo "== Debian packages: an example against the -dev package"
export PTPCLASS_VIRTUAL_CAMERA=1
cmake -S /usr/share/ptpclass/examples -B "$work/examples" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" \
  >"$work/examples.log"
grep -qF "loaded from /usr/lib/ptpclass" "$work/examples.log" || fail "find_package did not find the installed package"
cmake --build "$work/examples" --target list_cameras >/dev/null
"$work/examples/list_cameras" | grep -q "Virtual Camera" || fail "the find_package build did not list the camera"
# The flags go through a shell, as make's recipes and eval do: the module
# folder is a quoted string there.
eval "g++ -std=c++20 -Wall -Wextra -Werror /usr/share/ptpclass/examples/list_cameras.cpp -o '$work/list_cameras_pc' \
  $(pkg-config --cflags --libs ptpclass)"
"$work/list_cameras_pc" | grep -q "Virtual Camera" || fail "the pkg-config build did not list the camera"

echo "== Debian packages: the module with the system Python"
(cd "$work" && /usr/bin/python3 -c '
import ptpclass
assert ptpclass.__file__.startswith("/usr/lib/python3/dist-packages/"), ptpclass.__file__
assert ptpclass.library_directory() == "/usr/lib/ptpclass", ptpclass.library_directory()
with ptpclass.open() as cam:
    assert cam.files(), "no files on the virtual camera"
')

echo "== Debian packages: purge"
apt purge -y "${debs[@]}" >/dev/null
trap - EXIT
left=$(while read -r f; do [ -e "$f" ] && echo "$f"; done <"$work/files" || true)
for d in /usr/lib/ptpclass /usr/include/ptpclass /usr/lib/cmake/ptpclass /usr/share/ptpclass /usr/share/doc/ptpctl; do
  [ -e "$d" ] && left+=" $d"
done
[ -z "${left// /}" ] || fail "left behind after purge: $left"

echo "== wheel in a fresh virtual environment"
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
# The system's pytest is seen from the environment; the module is the wheel's.
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install -q --no-index "$out"/ptpclass-*.whl
site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')
[ -f "$site/ptpclass.libs/libptpclass.so" ] || fail "the wheel did not bring the library"
PTPCLASS_TEST_DIR=$work/wheel PTPCLASS_EXPECT_MODULE_DIR=$site PTPCLASS_EXAMPLES_DIR=$root/examples/python \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
(cd "$work" && "$work/venv/bin/python" -c "
import ptpclass
assert ptpclass.library_directory() == '$site/ptpclass.libs', ptpclass.library_directory()")
"$work/venv/bin/python" -m pip uninstall -q -y ptpclass
[ ! -e "$site/ptpclass.libs" ] || fail "pip uninstall left the wheel's library behind"

[ -n "$windows" ] || "$root/scripts/test-windows-installer.sh" "$out"
echo "test-packages: all passed"
