#!/bin/bash
# The web page's figures (web_figures.mjs) as key=value lines: builds the
# page with the web preset first (in WEB_BUILD, build/web by default), and
# the checks' playwright-core if it is not there yet.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
web=${WEB_BUILD:-build/web}
cmake --preset web -B "$web" >/dev/null
cmake --build "$web" -j "${JOBS:-6}" --target intro-web intro-web-single-file >/dev/null
if [ ! -d tests/web/node_modules/playwright-core ]; then
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
exec node bench/web/web_figures.mjs "$web/site" "$web/intro.html"
