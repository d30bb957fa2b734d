#!/usr/bin/env bash
# The page of `ptpctl web` in Debian's chromium, headless, driven by
# puppeteer-core: scripts/test-web.sh [build-dir]. Needs a built tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$build/web-tests
mkdir -p "$work"
# node_modules stays in the build dir and is installed again only when the lock changes.
if ! cmp -s "$root/tests/web/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules" ]; then
  cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
fi
cp "$root"/tests/web/*.mjs "$work/"
[ -z "${SKIP_WEB_TESTS:-}" ] || exit 0  # only the set-up, for scripts/screenshots.sh
cd "$work"
PTPCTL=$build/bin/ptpctl WEB_TEST_SCRATCH=$work/scratch node --test --test-concurrency=1 --test-reporter=tap web.test.mjs
