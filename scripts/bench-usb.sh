#!/usr/bin/env bash
# Download speed over the emulated USB camera: ptpctl (libptpclass.so and
# its USB link) against gphoto2, the same 64 MiB file from the same device,
# best of three runs each. Usage: scripts/bench-usb.sh [MiB]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mib=${1:-64}
emulator=$here/build/bin/usb-emulator
ptpctl=$here/build/bin/ptpctl
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/home" "$work/out"
TMPDIR=$work/tmp "$emulator" --storage "$work/camera" -- true
# .JPG: gphoto2 leaves files of a format it does not know alone.
head -c $((mib << 20)) /dev/urandom > "$work/camera/DCIM/100VIRT/BENCH.JPG"
cat > "$work/inner.sh" <<'INNER'
set -euo pipefail
best() { sort -n | head -1; }
timed() { local s e; s=$(date +%s.%N); "$@" > /dev/null 2>&1; e=$(date +%s.%N); echo "$e - $s" | bc; }
ours=$(for _ in 1 2 3; do rm -f "$OUT/BENCH.JPG"
  timed "$PTPCTL" --quiet get DCIM/100VIRT/BENCH.JPG -o "$OUT"; cmp -s "$OUT/BENCH.JPG" "$SRC" || echo 999; done | best)
theirs=
if command -v gphoto2 > /dev/null; then
  n=$(gphoto2 --quiet --list-files | awk '/BENCH.JPG/ {print substr($1, 2)}')
  theirs=$(for _ in 1 2 3; do rm -f "$OUT/BENCH.JPG"
    (cd "$OUT" && timed gphoto2 --quiet --get-file "$n"); cmp -s "$OUT/BENCH.JPG" "$SRC" || echo 999; done | best)
fi
printf "ptpctl : %s MiB in %.2f s = %.1f MiB/s\n" "$MIB" "$ours" "$(echo "$MIB / $ours" | bc -l)"
[ -n "$theirs" ] && printf "gphoto2: %s MiB in %.2f s = %.1f MiB/s\n" "$MIB" "$theirs" "$(echo "$MIB / $theirs" | bc -l)"
true
INNER
HOME=$work/home PTPCLASS_LOCK_DIR=$work/locks PTPCLASS_VIRTUAL_CAMERA=0 OUT=$work/out MIB=$mib \
  SRC=$work/camera/DCIM/100VIRT/BENCH.JPG PTPCTL=$ptpctl TMPDIR=$work/tmp \
  "$emulator" --storage "$work/camera" -- bash "$work/inner.sh"
