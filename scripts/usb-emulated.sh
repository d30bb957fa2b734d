#!/usr/bin/env bash
# Runs a program with an emulated USB still-image camera attached and nothing
# else on the bus, e.g.
#   scripts/usb-emulated.sh build/bin/ptpctl summary
#   scripts/usb-emulated.sh gphoto2 --auto-detect
# Each run has a test bed of its own in a TMPDIR of its own, removed at the end.
# USBEMU_STORAGE names the camera's storage folder (a fresh one with sample
# images when unset), USBEMU_LOG a file for what the device saw, USBEMU_SERIAL
# its serial number, USBEMU_MASS_STORAGE=1 presents the camera set to mass
# storage (no still-image interface). The program finds the bus's control FIFO in
# $USBEMU_CONTROL (see usbemu/main.cpp).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
emulator=${USBEMU_EMULATOR:-$here/build/bin/usb-emulator}
[ $# -gt 0 ] || { echo "usage: $0 PROGRAM [ARGS...]" >&2; exit 2; }
[ -x "$emulator" ] || { echo "$emulator is not built (needs libumockdev-dev)" >&2; exit 2; }

run=$(mktemp -d "${TMPDIR:-/tmp}/usb-emulated.XXXXXX")
trap 'rm -rf "$run"' EXIT
mkdir -p "$run/tmp"
storage=${USBEMU_STORAGE:-$run/camera}
args=(--storage "$storage")
[ -n "${USBEMU_LOG:-}" ] && args+=(--log "$USBEMU_LOG")
[ -n "${USBEMU_SERIAL:-}" ] && args+=(--serial "$USBEMU_SERIAL")
[ "${USBEMU_MASS_STORAGE:-}" = 1 ] && args+=(--mass-storage)
status=0
TMPDIR=$run/tmp "$emulator" "${args[@]}" -- "$@" || status=$?
exit $status
