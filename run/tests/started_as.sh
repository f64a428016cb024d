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
  # Started by the build's name, it keeps that name.
  base=$(basename "$program")
  "$program" --version | grep -qx "$base [0-9][0-9.]*" || fail "$base --version"
done
exit $failed
