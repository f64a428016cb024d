#!/bin/sh
# `make help` against the Makefile itself: every target with a rule is in the
# .PHONY lists and in `make help` with a line that says what it does, and
# every name of those lists and of the help has a rule. A phony target with
# no recipe, or one left out of the help, fails here.
#
#   tests/make_help_check.sh [MAKEFILE]     (default: the tree's Makefile)
set -eu

makefile=${1:-$(dirname "$0")/../Makefile}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Rules: "name:" at the start of a line, not "NAME :=" nor ".PHONY:".
sed -nE 's/^([A-Za-z0-9_-]+):([^=].*)?$/\1/p' "$makefile" | sort -u >"$work/rules"
# The .PHONY lists, their continuation lines too.
sed -nE '/^\.PHONY:/{:a
/\\$/{N
ba
}
s/^\.PHONY://
s/\\\n/ /g
p
}' "$makefile" | tr -s ' \t' '\n\n' | sed '/^$/d' | sort -u >"$work/phony"

# The help as a user sees it, run by a make of its own (not a parent's
# jobserver or flags).
env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make -s -f "$makefile" help >"$work/help"
awk '{ print $1 }' "$work/help" | sort >"$work/help-names"
awk 'NF < 2 { print $1 }' "$work/help" >"$work/help-bare"

failed=0
differ() { # WHAT FILE_A FILE_B: the names of A that B lacks
  missing=$(comm -23 "$2" "$3" | tr '\n' ' ')
  if [ -n "$missing" ]; then
    echo "FAIL $1: $missing"
    failed=1
  fi
}
differ "targets not in .PHONY" "$work/rules" "$work/phony"
differ "in .PHONY with no rule" "$work/phony" "$work/rules"
differ "targets not in make help" "$work/rules" "$work/help-names"
differ "in make help with no rule" "$work/help-names" "$work/rules"
if [ -n "$(uniq -d "$work/help-names")" ]; then
  echo "FAIL listed twice in make help: $(uniq -d "$work/help-names" | tr '\n' ' ')"
  failed=1
fi
if [ -s "$work/help-bare" ]; then
  echo "FAIL in make help with no text: $(tr '\n' ' ' <"$work/help-bare")"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "make help: $(wc -l <"$work/help") targets, each in .PHONY and with a rule"
exit "$failed"
