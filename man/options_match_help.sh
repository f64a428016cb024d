#!/bin/sh
# options_match_help.sh PAGE PROGRAM: the options the manual page's source
# lists (the lines that open with *--name* or *-x*) are those the program's
# --help lists (the lines that open with --name or -x, in the options'
# column).
set -u
page=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grep '^\*--*[a-z]' "$page" | grep -o '\*--*[a-z][a-z-]*\*' | tr -d '*' | sort -u >"$work/page"
"$program" --help | grep '^ \{1,4\}--*[a-z]' | sed 's/^ *//; s/ .*//' | tr ',' '\n' | sort -u \
  >"$work/help"
if ! diff -u "$work/help" "$work/page"; then
  echo "FAIL: the options of $program --help (-) and of $page (+) differ"
  exit 1
fi
test -s "$work/page" || { echo "FAIL: no options found in $page"; exit 1; }
