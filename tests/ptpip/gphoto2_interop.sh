#!/usr/bin/env bash
# A standard PTP/IP initiator (gphoto2) against the served virtual camera:
# its summary, an upload, and every file downloaded byte for byte; then
# against a served profile that is busy after each shot and late with its
# events (a capture downloaded), and against the replay of a session ptpctl
# recorded (its summary and its files listed).
# Usage: gphoto2_interop.sh PTPCTL. Exits 77 (skipped) without gphoto2, or
# when port 15740, the only one gphoto2 speaks to, is taken.
set -euo pipefail
ptpctl=$1
command -v gphoto2 > /dev/null || { echo "gphoto2 is not installed: skipped"; exit 77; }
if (exec 3<> /dev/tcp/127.0.0.1/15740) 2> /dev/null; then
  echo "port 15740 is in use: skipped"
  exit 77
fi

work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2> /dev/null && wait "$server" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

profiles=$(cd "$(dirname "$0")/../../profiles" && pwd)
export PTPCLASS_LOCK_DIR=$work/locks

serve() {  # serve STORAGE [VAR=VALUE...]: the camera on port 15740
  local storage=$1
  shift
  env "$@" "$ptpctl" serve --storage "$storage" --port 15740 > "$work/serve.log" 2>&1 &
  server=$!
  for _ in $(seq 100); do
    grep -q "listening on" "$work/serve.log" && break
    sleep 0.1
  done
  if ! grep -q "listening on" "$work/serve.log"; then
    cat "$work/serve.log"
    # Taken after the check above, by another run on this machine.
    grep -q "Address already in use" "$work/serve.log" && exit 77
    exit 1
  fi
}
stop() {
  kill -TERM "$server"
  wait "$server"
  server=
}

serve "$work/camera"

export HOME=$work/home  # gphoto2 keeps its settings there
mkdir -p "$HOME" "$work/downloads"
camera() { timeout 60 gphoto2 --quiet --port ptpip:127.0.0.1 --camera "PTP/IP Camera" "$@"; }

camera --summary > "$work/summary.txt"
grep -q "Model: Virtual Camera" "$work/summary.txt" || { cat "$work/summary.txt"; exit 1; }

# An image of our own: a sample with random bytes after its end-of-image mark.
{ cat "$work/camera/DCIM/100VIRT/IMG_0001.JPG"; head -c 300000 /dev/urandom; } > "$work/MINE.JPG"
camera --folder /store_00010001/DCIM/100VIRT --upload-file "$work/MINE.JPG" > /dev/null
cmp "$work/MINE.JPG" "$work/camera/DCIM/100VIRT/MINE.JPG"

(cd "$work/downloads" && camera --get-all-files > /dev/null)
count=0
while IFS= read -r -d '' file; do
  cmp "$file" "$work/downloads/$(basename "$file")"
  count=$((count + 1))
done < <(find "$work/camera" -type f -print0)
[ "$count" -ge 4 ] || { echo "only $count files compared"; exit 1; }

stop

# Busy for a while after each shot, ObjectAdded late and CaptureComplete
# doubled: gphoto2 still captures and downloads.
serve "$work/flaky" PTPCLASS_VIRTUAL_PROFILE="$profiles/flaky-camera.json"
camera --summary | grep -q "Model: Flaky F1"
(cd "$work/downloads" && camera --capture-image-and-download --filename shot.jpg > /dev/null)
[ -s "$work/downloads/shot.jpg" ] || { echo "no capture downloaded from the flaky camera"; exit 1; }
stop

# A session recorded in full by ptpctl, answered by the replay.
PTPCLASS_VIRTUAL_STORAGE=$work/recorded PTPCLASS_TRACE=$work/session.trace PTPCLASS_TRACE_DATA=1 \
  "$ptpctl" --virtual summary > /dev/null
PTPCLASS_VIRTUAL_STORAGE=$work/recorded PTPCLASS_TRACE=$work/session.trace PTPCLASS_TRACE_DATA=1 \
  "$ptpctl" --virtual get --all -o "$work/recorded-files" > /dev/null
serve "$work/replay" PTPCLASS_VIRTUAL_REPLAY="$work/session.trace"
camera --summary | grep -q "Model: Virtual Camera"
camera --list-files | grep -q "IMG_0001.JPG"
stop
echo "gphoto2: summary, upload and $count downloads agree; a flaky profile and a replay served"
