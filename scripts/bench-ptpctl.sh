#!/usr/bin/env bash
# ptpctl against the in-process virtual camera, beside what the system's own
# tools take for the same files: scripts/bench-ptpctl.sh BUILD-DIR [FILES]
# Appends its figures to $PTPCLASS_BENCH_SUMMARY (see bench/summary_reporter.h)
# and prints them. Works on tmpfs (/dev/shm) where there is one, so the disk's
# speed is not what is measured; ptpctl keeps its fsync per file, which tmpfs
# makes nearly free, and one run without it (fsync made a no-op) shows its share.
set -euo pipefail
build=$1
files=${2:-10000}
ptpctl=$build/bin/ptpctl
base=/tmp
[ -d /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/ptpclass-bench-ptpctl-XXXXXX")
trap 'rm -rf "$work"' EXIT
summary=${PTPCLASS_BENCH_SUMMARY:-$work/summary.tsv}

mkdir -p "$work/store/DCIM"
head -c 4096 /dev/urandom > "$work/one"
for ((i = 0; i < files; i++)); do cp "$work/one" "$work/store/DCIM/IMG$(printf %06d "$i").JPG"; done

# A shim that turns fsync into a no-op, for the run without it.
printf 'int fsync(int fd) { (void)fd; return 0; }\n' > "$work/nofsync.c"
cc -shared -fPIC -o "$work/nofsync.so" "$work/nofsync.c"

# Times a command three times (each after its setup) and prints
# "median best" in microseconds per file.
measure() {
  local setup=$1
  shift
  local times=()
  for _ in 1 2 3; do
    eval "$setup"
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk -v n="$files" '{ t[NR] = $1 } END { printf "%.4g %.4g", t[2] / n, t[1] / n }'
}
line() {  # label, "median best", unit, baseline label, "median best"
  local f=($2) b=($5)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\tlower\n' "$1" "${f[0]}" "${f[1]}" "$3" "$4" "${b[0]}" "${b[1]}" |
    tee -a "$summary"
}

virtual=(-q --virtual --virtual-storage "$work/store")
fresh='rm -rf "$work/out"'
ls_figure=$(measure : "$ptpctl" "${virtual[@]}" ls)
ls_base=$(measure : ls -l "$work/store/DCIM")
get_figure=$(measure "$fresh" "$ptpctl" "${virtual[@]}" get --all -o "$work/out")
get_nofsync=$(measure "$fresh" env LD_PRELOAD="$work/nofsync.so" "$ptpctl" "${virtual[@]}" get --all -o "$work/out")
cp_base=$(measure "$fresh" cp -r "$work/store" "$work/out")

line "ptpctl ls of $files objects, per object" "$ls_figure" us "ls -l of the folder" "$ls_base"
line "ptpctl get --all of $files x 4 KiB (fsync), per file" "$get_figure" us "cp -r of the folder" "$cp_base"
line "ptpctl get --all of $files x 4 KiB (no fsync), per file" "$get_nofsync" us "cp -r of the folder" "$cp_base"
