#!/usr/bin/env bash
# A second USB initiator (gphoto2) against the emulated camera, which checks
# the device side's USB framing: auto-detect on usb:, summary, the file list,
# every file downloaded byte for byte (an 8 MiB one among them; gphoto2
# skips files of an unknown format, hence .JPG), and capture with download.
# Usage: gphoto2_over_usb.sh USB_EMULATOR. Exits 77 (skipped) without gphoto2
# or where the emulation cannot run.
set -euo pipefail
emulator=$(realpath "$1")
command -v gphoto2 > /dev/null || { echo "gphoto2 is not installed: skipped"; exit 77; }
[ -x "$emulator" ] || { echo "no usb-emulator: skipped"; exit 77; }
if [ -z "${USBEMU_CONTROL:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/tmp"
  TMPDIR=$work/tmp timeout 60 "$emulator" --storage "$work/camera" -- true
  head -c $((8 << 20)) /dev/urandom > "$work/camera/DCIM/100VIRT/BIG.JPG"
  export WORK=$work
  TMPDIR=$work/tmp timeout 300 "$emulator" --storage "$work/camera" -- bash "$0" "$emulator"
  exit 0
fi

export HOME=$WORK/home  # gphoto2 keeps its settings there
mkdir -p "$HOME" "$WORK/downloads" "$WORK/captured"
camera() { timeout 120 gphoto2 --quiet --port usb:001,002 "$@"; }

timeout 60 gphoto2 --auto-detect | tee "$WORK/detect.txt"
grep -q "usb:001,002" "$WORK/detect.txt" || { echo "FAIL: not detected on usb:"; exit 1; }
camera --summary > "$WORK/summary.txt"
grep -q "Model: Virtual Camera" "$WORK/summary.txt" && grep -q "Serial Number: EMU00001" "$WORK/summary.txt" ||
  { cat "$WORK/summary.txt"; exit 1; }
camera --list-files > "$WORK/files.txt"
grep -q BIG.JPG "$WORK/files.txt" || { cat "$WORK/files.txt"; exit 1; }
(cd "$WORK/downloads" && camera --get-all-files > /dev/null)
count=0
while IFS= read -r -d '' file; do
  cmp "$file" "$WORK/downloads/$(basename "$file")"
  count=$((count + 1))
done < <(find "$WORK/camera" -type f -print0)
[ "$count" -ge 4 ] || { echo "FAIL: only $count files compared"; exit 1; }
(cd "$WORK/captured" && camera --capture-image-and-download > /dev/null)
[ -n "$(find "$WORK/captured" -name '*.JPG' -size +1k)" ] || { echo "FAIL: no capture downloaded"; exit 1; }
echo "gphoto2 over emulated USB: detect, summary, list, $count downloads and a capture agree"
