#!/bin/bash
# Builds the show's core for aarch64 with the cross compiler and runs the
# digest program under qemu-user: its digests must be the ones in
# expected.txt, which the x86-64 build checks too. qemu-aarch64 refuses a
# program built for any other processor.
#   tests/digest/cross_check.sh [JOBS]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${1:-6}
cd "$root"

for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
  if ! command -v "$tool" >/dev/null; then
    echo "cross_check: $tool is missing (packages g++-aarch64-linux-gnu, qemu-user)" >&2
    exit 1
  fi
done

milliseconds() { echo $(($(date +%s%N) / 1000000)); }
seconds() { printf '%d.%01d s' $(($1 / 1000)) $(($1 % 1000 / 100)); }

started=$(milliseconds)
cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64 -j "$jobs" --target show_digest
built=$(milliseconds)

status=0
qemu-aarch64 -L /usr/aarch64-linux-gnu build/aarch64/tests/digest/show_digest --jobs "$jobs" \
  --expect tests/digest/expected.txt || status=$?
ran=$(milliseconds)

verdict="the same as on x86-64"
[ $status -eq 0 ] || verdict="DIFFERENT"
echo "cross_check: aarch64 build $(seconds $((built - started))), digests under" \
  "qemu-aarch64 with $jobs threads $(seconds $((ran - built))): $verdict"
exit $status
