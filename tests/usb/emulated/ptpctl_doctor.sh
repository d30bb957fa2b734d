#!/usr/bin/env bash
# ptpctl doctor against the emulated USB camera: a healthy camera; its node
# held open by another process; its lock held by another program; a PTP/IP
# camera that does not answer; and the camera set to mass storage. Failures from these causes end with the doctor's hint.
# Usage: ptpctl_doctor.sh USB_EMULATOR PTPCTL. Exits 77 (skipped) where the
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
  export WORK=$work
  for mode in still-image mass-storage; do
    flags=()
    [ "$mode" = mass-storage ] && flags=(--mass-storage)
    TMPDIR=$work/tmp timeout 300 "$emulator" --storage "$work/camera" --log "$work/device.log" "${flags[@]}" \
      -- bash "$0" "$emulator" "$ptpctl" "$mode" || { status=$?; echo "--- device log"; tail -20 "$work/device.log"; exit $status; }
  done
  echo "ptpctl doctor: all cases passed"
  exit 0
fi

# Inside the emulation from here on.
mode=$3
export PTPCLASS_LOCK_DIR=$WORK/locks PTPCLASS_VIRTUAL_CAMERA=0 HOME=$WORK/home
unset PTPCLASS_PTPIP_CAMERAS PTPCLASS_TRANSPORT_CONFIG XDG_CONFIG_HOME
mkdir -p "$HOME"
node=/dev/bus/usb/001/002
fail() { echo "FAIL: $*"; exit 1; }
step() { echo "== $*"; }
# doctor OUT [ENV...]: its text in OUT; the exit status in $status.
doctor() {
  local out=$1
  shift
  status=0
  env "$@" timeout 60 "$ptpctl" doctor > "$out" 2>&1 || status=$?
  cat "$out"
}
expect() { grep -qF -- "$2" "$1" || fail "no \"$2\" in: $(cat "$1")"; }

if [ "$mode" = mass-storage ]; then
  step "a camera in mass-storage mode: the menu setting to change"
  doctor "$WORK/ms.txt"
  [ "$status" = 1 ] || fail "exit status $status"
  expect "$WORK/ms.txt" "PROBLEM  Virtual Camera (1209:0001, serial EMU00001): a camera on USB at $node without a still-image interface"
  expect "$WORK/ms.txt" '"USB mode"'
  expect "$WORK/ms.txt" "choose PTP or PC remote"
  step "no camera found ends with the hint"
  timeout 60 "$ptpctl" summary > /dev/null 2> "$WORK/ms.err" && fail "summary succeeded"
  expect "$WORK/ms.err" "no camera found"
  expect "$WORK/ms.err" '(run `ptpctl doctor`)'
  exit 0
fi

step "a healthy camera; the JSON document"
doctor "$WORK/ok.txt"
[ "$status" = 0 ] || fail "exit status $status"
expect "$WORK/ok.txt" "ok       Virtual Camera (1209:0001, serial EMU00001): still-image interface at $node, accessible"
expect "$WORK/ok.txt" "a session opens"
expect "$WORK/ok.txt" "Summary: no problems found (2 checks passed)"
timeout 60 "$ptpctl" --json doctor > "$WORK/ok.json"
jq -e '.problems == 0 and (.checks | length) == 2 and .checks[0].check == "usb" and .checks[1].check == "open"' \
  "$WORK/ok.json" > /dev/null || fail "JSON: $(cat "$WORK/ok.json")"

step "the node held open by another process: named, with the fix"
bash -c "exec 3<>$node; exec sleep 60" &
holder=$!
sleep 0.5
doctor "$WORK/held.txt"
[ "$status" = 1 ] || fail "exit status $status"
expect "$WORK/held.txt" "$node is open in another process (sleep, pid $holder, user"
expect "$WORK/held.txt" "kill $holder"
status=0
timeout 60 "$ptpctl" --json doctor > "$WORK/held.json" || status=$?
[ "$status" = 1 ] || fail "JSON exit status $status"
jq -e '.problems == 1 and (.checks[] | select(.check == "interface_claimed") | .fix) and .error.exitStatus == 1' \
  "$WORK/held.json" > /dev/null || fail "JSON: $(cat "$WORK/held.json")"
kill "$holder"; wait "$holder" 2> /dev/null || true

step "the camera's lock held by another program: who holds it; the hint on a busy camera"
# Two processes cannot share the emulated device (a second one's session
# ends the first's), so the holder takes the camera's lock and no more.
timeout 60 "$ptpctl" --quiet -c 'usb\1:1' summary > /dev/null
lock=$(ls "$PTPCLASS_LOCK_DIR"/*Virtual*)
flock "$lock" sleep 60 &
holder=$!
sleep 0.5
doctor "$WORK/lock.txt"
[ "$status" = 1 ] || fail "exit status $status"
expect "$WORK/lock.txt" "PROBLEM  Virtual Camera (usb\\1:1): the camera is in use by another program (flock, pid $holder"
expect "$WORK/lock.txt" "fix: wait for that program to finish"
timeout 60 "$ptpctl" --wait 0 -c 'usb\1:1' summary > /dev/null 2> "$WORK/busy.err" && fail "a busy camera's summary succeeded"
expect "$WORK/busy.err" '(run `ptpctl doctor`)'
kill $(pgrep -P "$holder") "$holder"; wait "$holder" 2> /dev/null || true

step "a PTP/IP camera that does not answer"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
doctor "$WORK/ip.txt" PTPCLASS_PTPIP_CAMERAS=127.0.0.1:$port
[ "$status" = 1 ] || fail "exit status $status"
expect "$WORK/ip.txt" "PROBLEM  PTP/IP camera 127.0.0.1:$port: nothing answers there"
expect "$WORK/ip.txt" "correct the address in \$PTPCLASS_PTPIP_CAMERAS"
expect "$WORK/ip.txt" "a session opens"  # the USB camera still does
mkdir -p "$WORK/config"
echo "{\"ptpip\": {\"cameras\": [{\"host\": \"127.0.0.1\", \"port\": $port}]}}" > "$WORK/config/transport.json"
doctor "$WORK/ipfile.txt" PTPCLASS_TRANSPORT_CONFIG="$WORK/config/transport.json"
expect "$WORK/ipfile.txt" "correct the address in $WORK/config/transport.json"
timeout 60 env PTPCLASS_PTPIP_CAMERAS=127.0.0.1:$port "$ptpctl" -c PTP/IP summary > /dev/null 2> "$WORK/ip.err" \
  && fail "a silent camera's summary succeeded"
expect "$WORK/ip.err" '(run `ptpctl doctor`)'

# The node not accessible cannot be emulated: root opens a node whatever its
# mode, and for any user umockdev's preload library ends the process when it
# cannot connect to the node's socket, before ptpctl sees EACCES.
echo "node not accessible: skipped (the emulation cannot deny a node)"
