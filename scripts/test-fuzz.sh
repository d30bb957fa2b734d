#!/usr/bin/env bash
# The fuzz harnesses as tests: every input kept in fuzz/corpus once, then
# ten seconds of fuzzing each.
exec "$(dirname "$0")/fuzz.sh" --check "${1:-10}"
