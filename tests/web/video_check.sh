#!/bin/sh
# The recorder's MP4 and WebM played in headless Chromium (video_check.mjs):
# made by the intro-record given, at 720 x 540. Skipped (status 77), with a
# line saying so, when chromium or node is not installed.
#
#   tests/web/video_check.sh INTRO_RECORD
set -eu
here=$(cd "$(dirname "$0")" && pwd)
record=$1
for tool in chromium node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "video checks skipped: $tool is not installed"
    exit 77
  fi
done
if [ ! -d "$here/node_modules/playwright-core" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$record" --video "$work/show.mp4" --scale 1
"$record" --video "$work/show.webm" --scale 1
cd "$here"
node video_check.mjs "$work/show.mp4" "$work/show.webm"
