#!/usr/bin/env bash
# Runs a Windows test program under Wine. Under heavy load Wine itself now
# and then fails around a test process: its loader dies of SIGSEGV as the
# process ends, after every test in it has passed, or the process loses its
# connection to the Wine server ("wine client error"), or its launcher
# cannot start the program at all ("Application could not be started", with
# no line of the program's own output). A crash of the
# program's own code is no such thing: Wine turns it into an exception
# status, never a signal, and keeps the connection. Only those three cases run
# again, once, and say so; every other outcome stands as it is.
set -uo pipefail
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  wine "$@" 2>"$err" | tee "$out"
  status=${PIPESTATUS[0]}
  cat "$err" >&2
  [ "$attempt" -eq 1 ] && [ "$status" -ne 0 ] || exit "$status"
  if grep -q '^wine client error' "$err"; then
    echo "wine-test: the process lost its Wine server; running it again" >&2
  elif grep -q '^Application could not be started' "$err" && ! [ -s "$out" ]; then
    echo "wine-test: Wine's launcher could not start the program; running it again" >&2
  elif [ "$status" -eq 139 ] && grep -q '^\[  PASSED  \] ' "$out" && ! grep -q '^\[  FAILED  \] ' "$out"; then
    echo "wine-test: Wine died of SIGSEGV as the process ended, after its tests passed; running it again" >&2
  else
    exit "$status"
  fi
done
