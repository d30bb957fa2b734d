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
# The same page served by ptpctl.exe under Wine, on loopback, when a Windows
# build is given: PTPCTL_WINDOWS_BUILD=build-windows scripts/test-web.sh
if [ -n "${PTPCTL_WINDOWS_BUILD:-}" ]; then
  windows=$(cd "$PTPCTL_WINDOWS_BUILD" && pwd)
  wrapper=$work/ptpctl-wine
  printf '#!/bin/sh\nexec wine %s "$@"\n' "$windows/bin/ptpctl.exe" > "$wrapper"
  chmod +x "$wrapper"
  WINEPREFIX=$windows/wineprefix WINEDEBUG=-all PTPCTL_WEB=$wrapper PTPCTL=$build/bin/ptpctl \
    WEB_TEST_SCRATCH=$work/scratch-windows node --test --test-concurrency=1 --test-reporter=tap web.test.mjs
fi
