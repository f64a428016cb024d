#!/bin/bash
# The web page's checks in a real browser: builds the page with Emscripten
# (the web preset) and the native parts it is compared with (intro-record
# and web_reference, in the native build folder given, build/debug by
# default), then runs check.mjs in headless Chromium, which serves the page
# with python3's http.server on 127.0.0.1. Skipped, with a line saying so,
# when emcc or chromium is not installed.
#
#   tests/web/check.sh [NATIVE_BUILD_DIR]
#
# WEB_BUILD names the web build's folder (build/web by default).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
native=${1:-build/debug}
jobs=${JOBS:-6}
cd "$root"
case "$native" in /*) ;; *) native="$root/$native" ;; esac

for tool in emcc chromium node npm python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "web checks skipped: $tool is not installed"
    exit 0
  fi
done

web=${WEB_BUILD:-build/web}
case "$web" in /*) ;; *) web="$root/$web" ;; esac
cmake --preset web -B "$web" >/dev/null
cmake --build "$web" -j "$jobs" --target intro-web intro-web-single-file
if [ ! -f "$native/CMakeCache.txt" ]; then
  echo "web checks: no native build in $native (make test configures build/debug)" >&2
  exit 2
fi
cmake --build "$native" -j "$jobs" --target intro-record web_reference

if [ ! -d "$here/node_modules/playwright-core" ] || [ ! -d "$here/node_modules/axe-core" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

mkdir -p docs
exec node "$here/check.mjs" "$web/site" \
  "$native/programs/intro-record/intro-record" "$native/front/web/web_reference" \
  "$root/docs/web.png" "$web/intro.html"
