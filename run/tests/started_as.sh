#!/bin/sh
# started_as.sh PROGRAM...: each program, started through a link of another
# name, names itself so in its version, its help, its usage and its errors.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
for program in "$@"; do
  name=tyrn-$(basename "$program")
  ln -s "$program" "$work/$name"
  "$work/$name" --version >"$work/out" 2>"$work/err"
  grep -qx "$name [0-9][0-9.]*" "$work/out" || fail "$name --version: $(cat "$work/out")"
  "$work/$name" --help >"$work/out" 2>"$work/err"
  grep -q "^usage: $name \|^$name - \|^Usage: $name " "$work/out" || fail "$name --help: $(head -n 2 "$work/out")"
  "$work/$name" --bogus >"$work/out" 2>"$work/err"
  status=$?
  test "$status" = 2 || fail "$name --bogus: status $status"
  grep -q "^usage: $name \|^$name: " "$work/err" || fail "$name --bogus: $(cat "$work/err")"
  grep -q "intro" "$work/out" && fail "$name --bogus wrote to standard output"
  # The terminal show's lines during and after the run too: a log it could
  # not write (with no terminal and no input, the show ends at its key read).
  if [ "$(basename "$program")" = intro ]; then
    "$work/$name" --input-log /dev/full </dev/null >"$work/out" 2>"$work/err"
    status=$?
    test "$status" = 1 || fail "$name --input-log /dev/full: status $status"
    grep -q "^$name: the input log /dev/full was not written in full" "$work/err" ||
      fail "$name --input-log /dev/full: $(cat "$work/err")"
  fi
  # Started by the build's name, it keeps that name.
  base=$(basename "$program")
  "$program" --version | grep -qx "$base [0-9][0-9.]*" || fail "$base --version"
done
exit $failed
