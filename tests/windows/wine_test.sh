#!/usr/bin/env bash
# Runs a Windows test program under Wine. Under heavy load Wine itself now
# and then dies of SIGSEGV while a test process ends, after every test in it
# has passed. A crash of the program's own code is no such thing: Wine turns
# it into an exception status, never a signal. Only that case runs again,
# once, and says so; every other outcome stands as it is.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for attempt in 1 2; do
  wine "$@" | tee "$log"
  status=${PIPESTATUS[0]}
  if [ "$attempt" -eq 1 ] && [ "$status" -eq 139 ] && grep -q '^\[  PASSED  \] ' "$log" &&
    ! grep -q '^\[  FAILED  \] ' "$log"; then
    echo "wine-test: Wine died of SIGSEGV as the process ended, after its tests passed; running it again" >&2
    continue
  fi
  exit "$status"
done
