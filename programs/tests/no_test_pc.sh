#!/bin/sh
# no_test_pc.sh PROGRAM LINK_LINE [PROGRAM LINK_LINE ...]
#
# The programs run the show on the one machine; the simulated PC for tests
# (platform/sim, the library show_sim) is for tests, test tools and benches
# only. For each program: its link line (the build's link.txt; "-" when the
# build writes none) names no show_sim, and its symbols hold nothing of
# pc::sim. A program with none of the machine's own symbols cannot be told
# about, and fails too.
set -u

if [ $# -eq 0 ] || [ $(($# % 2)) -ne 0 ]; then
  echo "usage: no_test_pc.sh PROGRAM LINK_LINE [PROGRAM LINK_LINE ...]" >&2
  exit 2
fi

failed=0
while [ $# -ge 2 ]; do
  program=$1
  link=$2
  shift 2
  name=${program##*/}
  if [ "$link" != "-" ]; then
    if [ ! -r "$link" ]; then
      echo "$name: no link line at $link"
      failed=1
    elif grep -q 'show_sim' "$link"; then
      echo "$name: its link line names the test PC: $(grep -o '[^ ]*show_sim[^ ]*' "$link" | head -n 1)"
      failed=1
    fi
  fi
  if [ ! -f "$program" ]; then
    echo "$name: $program is not built"
    failed=1
  elif ! nm -C "$program" > /dev/null 2>&1; then
    echo "$name: nm cannot read $program"
    failed=1
  elif ! nm -C "$program" | grep -q 'pc::Machine::'; then
    echo "$name: no symbols of pc::Machine in $program, so nothing can be told from them"
    failed=1
  elif nm -C "$program" | grep -q 'pc::sim::'; then
    echo "$name: holds code of the test PC: $(nm -C "$program" | grep 'pc::sim::' | head -n 1)"
    failed=1
  else
    echo "$name: no test PC"
  fi
done
exit $failed
