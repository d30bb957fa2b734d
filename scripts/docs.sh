#!/usr/bin/env bash
# Generates the developer reference from the headers' comments into
# build/docs/html (or the directory given) and fails when Doxygen warns,
# for instance about a member without documentation: scripts/docs.sh [out-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/docs}
mkdir -p "$out"
log=$out/doxygen-warnings.log
cd "$root"
{ cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = $out"; echo "WARN_LOGFILE = $log"; } | doxygen -
if [ -s "$log" ]; then
  cat "$log" >&2
  echo "docs: Doxygen reported $(wc -l <"$log") warning line(s)" >&2
  exit 1
fi
echo "docs: $out/html/index.html"
