#!/usr/bin/env bash
# ptpctl through libptpclass.so and libusb's real Linux backend to the
# emulated USB camera: listing, summary, browsing, a 64 MiB download, an
# upload that ends on a packet boundary, capture with its events from the
# interrupt endpoint, a cancel after a silent camera, a stalled endpoint, an
# unplug mid-transfer and the camera coming and going between listings.
# Usage: ptpctl_over_usb.sh USB_EMULATOR PTPCTL. Exits 77 (skipped) where the
# emulation cannot run.
set -euo pipefail
emulator=$(realpath "$1")
ptpctl=$(realpath "$2")
[ -x "$emulator" ] || { echo "no usb-emulator: skipped"; exit 77; }
if [ -n "${PTPCLASS_SANITIZED:-}" ]; then
  echo "umockdev's preload library cannot come before the sanitizer runtime: skipped"
  exit 77
fi

if [ -z "${USBEMU_CONTROL:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/tmp"
  # A first run fills the empty storage with the sample images.
  TMPDIR=$work/tmp timeout 60 "$emulator" --storage "$work/camera" -- true
  head -c $((64 << 20)) /dev/urandom > "$work/camera/DCIM/100VIRT/BIG.BIN"
  export WORK=$work
  TMPDIR=$work/tmp timeout 600 "$emulator" --storage "$work/camera" --log "$work/device.log" \
    -- bash "$0" "$emulator" "$ptpctl" || { status=$?; echo "--- device log"; tail -40 "$work/device.log"; exit $status; }
  exit 0
fi

# Inside the emulation from here on.
export PTPCLASS_LOCK_DIR=$WORK/locks PTPCLASS_VIRTUAL_CAMERA=0 HOME=$WORK/home
mkdir -p "$HOME"
log=$WORK/device.log
camera='usb\1:1'
run() { timeout 120 "$ptpctl" --quiet -c "$camera" "$@"; }
control() { echo "$*" > "$USBEMU_CONTROL"; sleep 0.2; }
fail() { echo "FAIL: $*"; exit 1; }
step() { echo "== $*"; }

step "list finds the camera at its bus path; its serial number"
timeout 60 "$ptpctl" list | tee "$WORK/list.txt"
grep -qF 'Virtual Camera  (usb\1:1)' "$WORK/list.txt" || fail "not listed"
run summary > "$WORK/summary.txt"
grep -q "Serial number:  EMU00001" "$WORK/summary.txt" || fail "serial: $(cat "$WORK/summary.txt")"

step "ls"
run ls DCIM/100VIRT | tee "$WORK/ls.txt"
grep -q IMG_0001.JPG "$WORK/ls.txt" && grep -q BIG.BIN "$WORK/ls.txt" || fail "ls"

step "get: 64 MiB byte for byte"
mkdir -p "$WORK/down"
start=$(date +%s.%N)
run get DCIM/100VIRT/BIG.BIN -o "$WORK/down"
end=$(date +%s.%N)
cmp "$WORK/camera/DCIM/100VIRT/BIG.BIN" "$WORK/down/BIG.BIN"
echo "64 MiB in $(echo "$end - $start" | bc) s"
rm "$WORK/down/BIG.BIN"

step "put: a data phase that fills its last packet"
head -c $((512 * 2000 - 12)) /dev/urandom > "$WORK/UP.BIN"
run put "$WORK/UP.BIN" --to DCIM/100VIRT
cmp "$WORK/UP.BIN" "$WORK/camera/DCIM/100VIRT/UP.BIN"

step "capture: the new file reported by an event on the interrupt endpoint"
before=$(grep -c "interrupt in" "$log" || true)
(cd "$WORK/down" && run capture --download --timeout 20) | tee "$WORK/capture.txt"
grep -q "captured" "$WORK/capture.txt" || fail "capture"
[ "$(grep -c "interrupt in" "$log")" -gt "$before" ] || fail "no event on the interrupt endpoint"
ls "$WORK/down"/*.JPG > /dev/null

step "cancel: a camera that falls silent mid-transfer gets the class Cancel request"
control silent-after 3000000
if PTPCLASS_USB_TIMEOUT_MS=1500 run get DCIM/100VIRT/BIG.BIN -o "$WORK/down" 2> "$WORK/cancel.err"; then
  fail "a silent camera's download succeeded"
fi
cat "$WORK/cancel.err"
grep -q "class request 0x64 cancel" "$log" || fail "no Cancel request"
grep -q "class request 0x67 get device status" "$log" || fail "no Get Device Status"
[ ! -e "$WORK/down/BIG.BIN" ] || fail "a partial download under its final name"
run get DCIM/100VIRT/IMG_0001.JPG -o "$WORK/down"
cmp "$WORK/camera/DCIM/100VIRT/IMG_0001.JPG" "$WORK/down/IMG_0001.JPG"

step "stall: bulk-in halted, cleared, and the camera usable again"
control halt-bulk-in
run ls DCIM > /dev/null 2>&1 || true
grep -q "clear halt 0x81" "$log" || fail "the halt was not cleared"
run ls DCIM/100VIRT | grep -q IMG_0001.JPG || fail "unusable after the stall"

step "unplug mid-transfer: a clear error, the lock released, no file under its final name"
control unplug-after 5000000
if run get DCIM/100VIRT/BIG.BIN -o "$WORK/down" 2> "$WORK/unplug.err"; then
  fail "a download from an unplugged camera succeeded"
fi
cat "$WORK/unplug.err"
[ -s "$WORK/unplug.err" ] || fail "no error message"
[ ! -e "$WORK/down/BIG.BIN" ] || fail "a partial download under its final name"
[ -z "$(find "$WORK/down" -name '*BIG*')" ] || fail "leftovers: $(ls -a "$WORK/down")"
timeout 60 "$ptpctl" list > "$WORK/list.txt" 2>&1 || true
! grep -qF 'usb\1:1' "$WORK/list.txt" || fail "an unplugged camera is still listed"

step "hot-plug: plugged in again at the same socket and a new address"
control plug
timeout 60 "$ptpctl" list | grep -qF 'usb\1:1' || fail "not listed after plugging in"
run --wait 0 summary | grep -q "Serial number:  EMU00001" || fail "lock held or camera unusable"
control unplug
timeout 60 "$ptpctl" list > "$WORK/list.txt" 2>&1 || true
! grep -qF 'usb\1:1' "$WORK/list.txt" || fail "still listed after unplugging"
control plug
timeout 60 "$ptpctl" list | grep -qF 'usb\1:1' || fail "not listed after plugging in again"
echo "ptpctl over emulated USB: all steps passed"
