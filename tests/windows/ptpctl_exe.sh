#!/usr/bin/env bash
# ptpctl.exe under Wine, as a user runs it, with every download compared
# byte for byte with the camera's own file.
#   ptpctl_exe.sh virtual EXE SCRATCH               the built-in virtual camera
#   ptpctl_exe.sh unicode EXE SCRATCH               names beyond ASCII, to the camera and back
#   ptpctl_exe.sh windows-fetches EXE SCRATCH PTPCTL  a POSIX `ptpctl serve`, ptpctl.exe its initiator
#   ptpctl_exe.sh windows-serves EXE SCRATCH PTPCTL   `ptpctl.exe serve`, the POSIX ptpctl its initiator
# Exit status 77 (skipped) when the POSIX ptpctl is not there.
set -euo pipefail
mode=$1 exe=$2 scratch=$3 posix=${4:-}
if [ "$mode" != virtual ] && [ "$mode" != unicode ] && [ ! -x "$posix" ]; then
  echo "no POSIX ptpctl at '$posix': build it first (scripts/test.sh does)"
  exit 77
fi
rm -rf "$scratch"
mkdir -p "$scratch/store/DCIM/100VIRT" "$scratch/got"
store=$scratch/store got=$scratch/got
unset PTPCTL_LIBRARY_DIR PTPCLASS_VIRTUAL_CAMERA PTPCLASS_PTPIP_CAMERAS
server=0
finish() {
  [ "$server" -gt 0 ] && kill -KILL "$server" 2>/dev/null
  return 0
}
trap finish EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Runs "$@", failing with its output unless it exits with status want.
expect() {
  local want=$1
  shift
  local status=0
  "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" -eq "$want" ] || fail "$* exited with $status, not $want: $(cat "$scratch/out" "$scratch/err")"
}
same() { cmp -s "$1" "$2" || fail "$2 differs from the camera's $1"; }
win() { wine "$exe" "$@"; }

# More than one transfer chunk, of bytes that no text-mode write would keep.
head -c 3000000 /dev/urandom >"$store/DCIM/100VIRT/DATA0001.JPG"
printf 'a\r\nb\nc\x1a\n' >"$store/DCIM/100VIRT/TEXT0002.JPG"

# Starts "$@" as a PTP/IP server and sets port from its "listening on" line.
serve() {
  "$@" >"$scratch/serve.out" 2>"$scratch/serve.err" &
  server=$!
  for _ in $(seq 200); do
    port=$(sed -n 's/^listening on [0-9.]*:\([0-9][0-9]*\).*/\1/p' "$scratch/serve.out" | tr -d '\r')
    [ -n "$port" ] && return 0
    kill -0 "$server" 2>/dev/null || fail "the server ended: $(cat "$scratch/serve.err")"
    sleep 0.05
  done
  fail "the server never said its port: $(cat "$scratch/serve.err")"
}
# Wine 8 turns SIGINT into the console's Ctrl-C event for 32-bit programs
# only: a 64-bit one never sees it.
exe_is_64bit() {
  [ "$(od -An -tx1 -j"$(( $(od -An -tu4 -j60 -N4 "$exe") + 4 ))" -N2 "$exe" | tr -d ' ')" = 6486 ]
}
# Ctrl-C (under Wine: the console's Ctrl-C event) is how a server ends: status 0.
stop() {
  if [ "$mode" = windows-serves ] && exe_is_64bit; then
    echo "note: Wine delivers no Ctrl-C to a 64-bit program; the server is ended by signal"
    kill -TERM "$server"
    wait "$server" || true
    server=0
    return 0
  fi
  kill -INT "$server"
  local status=0
  wait "$server" || status=$?
  server=0
  [ "$status" -eq 0 ] || fail "the server ended with $status after Ctrl-C: $(cat "$scratch/serve.err")"
  grep -q stopped "$scratch/serve.err" || fail "the server did not stop cleanly: $(cat "$scratch/serve.err")"
}

case $mode in
  virtual)
    v=(--virtual --virtual-storage "Z:$store")
    expect 0 win "${v[@]}" --json summary
    grep -q '"model"' "$scratch/out" || fail "summary: $(cat "$scratch/out")"
    expect 0 win "${v[@]}" ls
    grep -q DATA0001.JPG "$scratch/out" || fail "ls: $(cat "$scratch/out")"
    expect 0 win "${v[@]}" get DCIM/100VIRT/DATA0001.JPG DCIM/100VIRT/TEXT0002.JPG -o "Z:$got"
    same "$store/DCIM/100VIRT/DATA0001.JPG" "$got/DATA0001.JPG"
    same "$store/DCIM/100VIRT/TEXT0002.JPG" "$got/TEXT0002.JPG"
    # An existing file is kept (status 3) and no partial file stays behind.
    echo kept >"$got/TEXT0002.JPG"
    expect 3 win "${v[@]}" get DCIM/100VIRT/TEXT0002.JPG -o "Z:$got"
    [ "$(cat "$got/TEXT0002.JPG")" = kept ] || fail "get replaced an existing file without --force"
    [ -z "$(find "$got" -name '.*ptpctl-*')" ] || fail "a partial file was left: $(ls -a "$got")"
    expect 0 win "${v[@]}" get --force DCIM/100VIRT/TEXT0002.JPG -o "Z:$got"
    same "$store/DCIM/100VIRT/TEXT0002.JPG" "$got/TEXT0002.JPG"
    # To standard output as the bytes are, line ends and ^Z included.
    win "${v[@]}" get DCIM/100VIRT/TEXT0002.JPG -o - >"$scratch/stdout.jpg" || fail "get -o - failed"
    same "$store/DCIM/100VIRT/TEXT0002.JPG" "$scratch/stdout.jpg"
    # A player that goes away ends the stream, not with an error.
    status=0
    win "${v[@]}" liveview --frames 100 2>"$scratch/err" | head -c 2 >"$scratch/frame" || status=$?
    [ "$status" -eq 0 ] && [ "$(od -An -tx1 "$scratch/frame" | tr -d ' ')" = ffd8 ] ||
      fail "liveview into a pipe that closed: $(cat "$scratch/err")"
    # Ctrl-C (the console's Ctrl-C event under Wine) stops a download through
    # the library: status 130, and neither the file nor its partial copy stays.
    # Wine 8 turns SIGINT into the console's Ctrl-C event for 32-bit programs
    # only: a 64-bit one never sees it, so there this part is left out.
    if exe_is_64bit; then
      echo "note: Wine delivers no Ctrl-C to a 64-bit program; the cancelled download is left out"
    else
    truncate -s 256M "$store/big.bin"
    mkdir -p "$scratch/cancel"
    PTPCLASS_VIRTUAL_MAX_READ=4096 wine "$exe" "${v[@]}" get big.bin -o "Z:$scratch/cancel" \
      >"$scratch/out" 2>"$scratch/err" &
    pid=$!
    for _ in $(seq 400); do
      [ -n "$(find "$scratch/cancel" -name '.big.bin.ptpctl-*' -size +0)" ] && break
      sleep 0.025
    done
    kill -INT "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 130 ] || fail "Ctrl-C during a download: status $status: $(cat "$scratch/err")"
    [ -z "$(ls -A "$scratch/cancel")" ] || fail "Ctrl-C left files behind: $(ls -A "$scratch/cancel")"
    rm "$store/big.bin"
    fi
    # What Windows cannot do is said, not skipped silently.
    expect 0 win "${v[@]}" --wait 0 list
    grep -q -- "--wait has no effect" "$scratch/err" || fail "--wait on Windows: $(cat "$scratch/err")"
    # A capture lands on the card and, downloaded, is the same image, in a
    # folder whose name the ANSI code page could not hold.
    captured="$scratch/aufnahmen-é-写真"
    expect 0 win "${v[@]}" capture --download -o "Z:$captured"
    shot=$(sed -n 's/^captured \(DCIM[^ ]*\).*/\1/p' "$scratch/out" | tr -d '\r')
    [ -n "$shot" ] || fail "capture named no file: $(cat "$scratch/out")"
    same "$store/$shot" "$captured/$(basename "$shot")"
    ;;
  unicode)
    # Names in Latin, Japanese and outside the BMP, up to the camera and back
    # through ptpctl.exe, whose manifest makes UTF-8 its ANSI code page under
    # whatever system code page CTest runs it (1252, 932).
    v=(--virtual --virtual-storage "Z:$store")
    head -c 70000 /dev/urandom >"$scratch/plain.jpg"
    names=("nämé_Ünïcödé.jpg" "名前_写真.jpg" "cam_📷_🎞.jpg")
    for name in "${names[@]}"; do
      expect 0 win "${v[@]}" put "Z:$scratch/plain.jpg" --name "$name"
      same "$scratch/plain.jpg" "$store/$name"
    done
    # A local file of such a name, given by its path in either slash style.
    local_name="$scratch/pút_名前_📷.jpg"
    cp "$scratch/plain.jpg" "$local_name"
    expect 0 win "${v[@]}" put "Z:$local_name"
    same "$local_name" "$store/pút_名前_📷.jpg"
    expect 0 win "${v[@]}" ls
    for name in "${names[@]}"; do
      grep -qF "$name" "$scratch/out" || fail "ls does not show $name: $(cat "$scratch/out")"
    done
    for name in "${names[@]}"; do
      expect 0 win "${v[@]}" get "$name" -o "Z:$got"
      same "$store/$name" "$got/$name"
    done
    # A folder of such names, downloaded whole, keeps every name.
    folder="DCIM/100VIRT/旅行_été_🗻"
    mkdir -p "$store/$folder"
    for name in "${names[@]}"; do cp "$scratch/plain.jpg" "$store/$folder/$name"; done
    expect 0 win "${v[@]}" get "$folder" -o "Z:$scratch/folder"
    for name in "${names[@]}"; do
      same "$store/$folder/$name" "$scratch/folder/旅行_été_🗻/$name"
    done
    # A folder that cannot be made (a file has its name): the system's own
    # reason, never "Success".
    expect 3 win "${v[@]}" get "${names[0]}" -o "Z:$scratch/plain.jpg"
    ! grep -qiE "success|unknown error" "$scratch/err" || fail "a failure without its reason: $(cat "$scratch/err")"
    ;;
  windows-fetches)
    serve "$posix" serve --port 0 --storage "$store"
    camera="ptpip\\127.0.0.1:$port"
    export PTPCLASS_PTPIP_CAMERAS=127.0.0.1:$port
    expect 0 win -c "$camera" ls
    grep -q DATA0001.JPG "$scratch/out" || fail "ls over PTP/IP: $(cat "$scratch/out")"
    expect 0 win -c "$camera" get DCIM/100VIRT/DATA0001.JPG DCIM/100VIRT/TEXT0002.JPG -o "Z:$got"
    same "$store/DCIM/100VIRT/DATA0001.JPG" "$got/DATA0001.JPG"
    same "$store/DCIM/100VIRT/TEXT0002.JPG" "$got/TEXT0002.JPG"
    # Camera names that mean a stream, a drive or a device to Windows land
    # as plain files of safe names.
    stop
    mkdir -p "$store/NAMES" "$got/names"
    names=("a.txt:stream" "W01.JPG:Zone.Identifier" "C:evil.JPG" "CON.JPG")
    safe=("a.txt_stream" "W01.JPG_Zone.Identifier" "C_evil.JPG" "_CON.JPG")
    for n in "${names[@]}"; do printf '%s' "$n" >"$store/NAMES/$n"; done
    serve "$posix" serve --port 0 --storage "$store"
    camera="ptpip\\127.0.0.1:$port"
    export PTPCLASS_PTPIP_CAMERAS=127.0.0.1:$port
    expect 0 win -c "$camera" get "${names[@]/#/NAMES/}" -o "Z:$got/names"
    for i in "${!names[@]}"; do
      same "$store/NAMES/${names[$i]}" "$got/names/${safe[$i]}"
    done
    [ "$(ls -A "$got/names" | wc -l)" -eq "${#names[@]}" ] || fail "names: $(ls -A "$got/names")"
    stop
    ;;
  windows-serves)
    serve wine "$exe" serve --port 0 --storage "Z:$store"
    camera="ptpip\\127.0.0.1:$port"
    export PTPCLASS_PTPIP_CAMERAS=127.0.0.1:$port
    expect 0 "$posix" -c "$camera" ls
    grep -q DATA0001.JPG "$scratch/out" || fail "ls over PTP/IP: $(cat "$scratch/out")"
    expect 0 "$posix" -c "$camera" get DCIM/100VIRT/DATA0001.JPG DCIM/100VIRT/TEXT0002.JPG -o "$got"
    same "$store/DCIM/100VIRT/DATA0001.JPG" "$got/DATA0001.JPG"
    same "$store/DCIM/100VIRT/TEXT0002.JPG" "$got/TEXT0002.JPG"
    # And the other way: an upload lands on the Windows host's card unchanged.
    head -c 200000 /dev/urandom >"$scratch/UP_0003.JPG"
    expect 0 "$posix" -c "$camera" put "$scratch/UP_0003.JPG"
    landed=$(find "$store" -name UP_0003.JPG | head -1)
    [ -n "$landed" ] || fail "the upload is not on the card: $(find "$store")"
    same "$scratch/UP_0003.JPG" "$landed"
    stop
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
echo "ok: $mode"
