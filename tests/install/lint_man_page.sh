#!/bin/sh
# Fails on any warning that groff (as man(1) runs it) or mandoc gives for a
# manual page. groff reports lines it cannot break only when it formats, so
# the page is formatted and the output thrown away.
# Usage: lint_man_page.sh PAGE
set -eu

page=$1
groff_warnings=$(groff -k -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
if [ -n "$groff_warnings" ]; then
  printf '%s\n' "$groff_warnings" >&2
  echo "FAIL: groff warns about $page" >&2
  exit 1
fi
# mandoc's STYLE notes (long source lines, which Japanese text needs) are
# not warnings.
if ! mandoc -Tlint -W warning "$page"; then
  echo "FAIL: mandoc warns about $page" >&2
  exit 1
fi
echo "$page: no warnings"
