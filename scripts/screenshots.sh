#!/usr/bin/env bash
# Regenerates the screenshots of `ptpctl web` in docs/ from the virtual camera:
# scripts/screenshots.sh [build-dir]. Needs a built tree and chromium.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$build/web-tests
SKIP_WEB_TESTS=1 "$root/scripts/test-web.sh" "$build"
cd "$work"
PTPCTL=$build/bin/ptpctl WEB_TEST_SCRATCH=$work/scratch-screenshots node screenshots.mjs "$root/docs"
