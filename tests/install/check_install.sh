#!/bin/sh
# Installs the build into scratch folders and checks what users get:
#  - with --prefix (not the configured prefix), that the installed tree
#    holds exactly the promised files (the program, the compressed manual
#    pages or the licence, the README, the Japanese guide and reference and
#    the example tables), that they are the files of the source and build
#    trees (in the flat layout, the guides as plain text), and
#    that line 15 of the installed program's help text names the installed
#    guide;
#  - that it still does after the installed tree is moved to a folder whose
#    name holds a space and Japanese characters;
#  - with DESTDIR, that it names the guide under DESTDIR.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR LAYOUT PREFIX BINDIR
#                         MANDIR DOCDIR NAMES_INSTALLED_GUIDE
set -eu

cmake=$1 build=$2 source=$3 layout=$4 prefix=$5 bindir=$6 mandir=$7
docdir=$8 names_installed_guide=$9

# The physical path: the program finds itself by it.
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "$layout" = flat ]; then
  bindir=. docdir=. guide=README.ja.txt
  expected="tabrin
README.txt
$guide
REFERENCE.ja.txt
LICENSE.txt
examples/members_sjis.csv
examples/members_utf8.csv"
else
  guide=README.ja.md
  expected="$bindir/tabrin
$mandir/man1/tabrin.1.gz
$mandir/ja/man1/tabrin.1.gz
$docdir/README.md
$docdir/$guide
$docdir/REFERENCE.ja.md
$docdir/examples/members_sjis.csv
$docdir/examples/members_utf8.csv"
fi

"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
actual=$(cd "$scratch/prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
expected=$(printf '%s\n' "$expected" | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  printf 'installed:\n%s\nexpected:\n%s\n' "$actual" "$expected" >&2
  fail "the installed tree is not the promised one"
fi

installed() { echo "$scratch/prefix/$1" | sed 's|/\./|/|'; }
[ -x "$(installed "$bindir/tabrin")" ] || fail "tabrin is not executable"
for table in members_utf8.csv members_sjis.csv; do
  cmp "$(installed "$docdir/examples/$table")" "$source/examples/$table"
done
if [ "$layout" = unix ]; then
  cmp "$(installed "$docdir/README.md")" "$source/README.md"
  cmp "$(installed "$docdir/$guide")" "$source/README.ja.md"
  cmp "$(installed "$docdir/REFERENCE.ja.md")" "$source/REFERENCE.ja.md"
  gzip -dc "$(installed "$mandir/man1/tabrin.1.gz")" |
    cmp - "$build/man/tabrin.1"
  gzip -dc "$(installed "$mandir/ja/man1/tabrin.1.gz")" |
    cmp - "$build/man/ja/tabrin.1"
else
  for text in README.txt "$guide" REFERENCE.ja.txt LICENSE.txt; do
    cmp "$(installed "$text")" "$build/doc/$text"
  done
fi

if [ "$names_installed_guide" != 1 ]; then
  echo "TABRIN_DOC_URL is set by hand: its address is not checked"
  exit 0
fi

# Line 15 of the help text of the program in the tree at $1 must name the
# guide in that tree, and the guide must be there: by its file: URL, or in
# the flat layout by its path.
check_line15() {
  root=$1
  program=$(echo "$root/$bindir/tabrin" | sed 's|/\./|/|')
  path=$(echo "$root/$docdir/$guide" | sed 's|/\./|/|')
  [ -f "$path" ] || fail "$path is not installed"
  address="file://$(printf '%s' "$path" | sed 's/%/%25/g; s/ /%20/g')"
  if [ "$layout" = flat ]; then
    address=$path
  fi
  line15=$("$program" --help </dev/null | sed -n 15p)
  [ "$line15" = "詳しくは $address" ] ||
    fail "help line 15 of $program is '$line15', not '詳しくは $address'"
}

check_line15 "$scratch/prefix"

moved="$scratch/moved tree/日本語"
mkdir -p "$scratch/moved tree"
mv "$scratch/prefix" "$moved"
check_line15 "$moved"

DESTDIR="$scratch/root" "$cmake" --install "$build" >/dev/null
check_line15 "$scratch/root$prefix"
echo "installed tree ($layout layout) holds the promised files and names its guide"
