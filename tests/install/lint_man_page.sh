#!/bin/sh
# Fails on any warning that groff (as man(1) runs it) or mandoc gives for a
# manual page. groff reports lines it cannot break only when it formats, so
# the page is formatted, at the widths terminals commonly have and at one
# so wide that every paragraph stays on one line. (Below 72 columns groff
# cannot justify the lines of an English page that quote long Japanese
# texts, which have no spaces to widen; a Japanese page is set ragged.)
# A page in Japanese (one under a folder named ja) fails also on what groff
# does not warn about but a reader stumbles on: a space after 「。」 or 「、」
# where two input lines were joined (end such a line with \c), and a line
# that ends in a number whose counter (行, 列, つ, 回, 秒, 件, バイト, 文字, 章,
# 番, 個) starts the next line (join them with \~).
# Usage: lint_man_page.sh PAGE
set -eu

page=$1
widths="72 78 80 100 132 20000"
case $page in
*/ja/*) japanese=1 widths="60 64 68 $widths" ;;
*) japanese=0 ;;
esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
backspace=$(printf '\010')
escape=$(printf '\033')
status=0

for width in $widths; do
  if ! LC_ALL=C.UTF-8 groff -k -mandoc -Tutf8 -ww -rLL="${width}n" "$page" \
    >"$scratch/rendered" 2>"$scratch/warnings" || [ -s "$scratch/warnings" ]; then
    cat "$scratch/warnings" >&2
    echo "FAIL: groff warns about $page at $width columns" >&2
    status=1
  fi
  [ "$japanese" = 1 ] || continue
  # The text as a reader sees it: no bold by overstriking, no colours.
  sed -e "s/.$backspace//g" -e "s/$escape\[[0-9;]*m//g" "$scratch/rendered" \
    >"$scratch/text"
  if grep -n '[。、]  *[^ ]' "$scratch/text" >&2; then
    echo "FAIL: a space after 。 or 、 in $page at $width columns" >&2
    status=1
  fi
  if ! awk -v width="$width" '
    {
      line = $0
      sub(/[ \t]+$/, "", line)
    }
    number_ends && line ~ /^[ \t]*(行|列|つ|回|秒|件|バイト|文字|章|番|個)/ {
      print NR - 1 ": " last "\n" NR ": " line
      parted = 1
    }
    {
      number_ends = line ~ /[0-9]$/
      last = line
    }
    END { exit parted }' "$scratch/text" >&2; then
    echo "FAIL: a number parted from its counter in $page at $width columns" >&2
    status=1
  fi
done

# mandoc's STYLE notes (long source lines, which Japanese text needs) are
# not warnings.
if ! mandoc -Tlint -W warning "$page"; then
  echo "FAIL: mandoc warns about $page" >&2
  status=1
fi
[ "$status" = 0 ] && echo "$page: no warnings"
exit "$status"
