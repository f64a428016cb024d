#!/usr/bin/env bash
# The Debian packages (make deb), built out of the tree: the files git
# knows of, and new ones it does not ignore, copied to build/deb/source;
# dpkg-buildpackage there (it writes the packages beside the copy); the
# .deb files copied to build/deb; and lintian on them, which must find no
# error and no warning. The source tree is left as it was.
#   tests/package/build.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${1:-6}
out=build/deb
copy=$out/source/tyrn-intro

rm -rf "$out"
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
  tar --null --files-from=- --ignore-failed-read --warning=no-failed-read -cf - |
  tar -xf - -C "$copy"

if ! (cd "$copy" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b \
        >../build.log 2>&1); then
  tail -n 25 "$out/source/build.log"
  echo "deb: the build failed (log: $out/source/build.log)" >&2
  exit 1
fi
cp "$out"/source/*.deb "$out"/

# Lintian says once that it runs as root (CI does); that is no finding.
status=0
lintian --fail-on error,warning "$out"/*.deb >"$out/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges is not recommended!$' "$out/lintian.log" || true
if [ "$status" -ne 0 ]; then
  echo "deb: lintian found errors or warnings" >&2
  exit 1
fi
for deb in "$out"/*.deb; do echo "deb: $deb"; done
