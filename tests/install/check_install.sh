#!/bin/sh
# Installs the build twice into scratch folders and checks what users get:
#  - with --prefix, that the installed tree holds exactly the promised files
#    (the program, the manual pages, the README and the example tables), and
#    that they are the files of the source and build trees;
#  - with DESTDIR under the configured prefix, that the documentation named
#    by line 15 of the help text is the installed README.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR LAYOUT PREFIX BINDIR
#                         MANDIR DOCDIR DOC_URL_IS_INSTALLED_README
set -eu

cmake=$1 build=$2 source=$3 layout=$4 prefix=$5 bindir=$6 mandir=$7
docdir=$8 doc_is_installed=$9

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "$layout" = flat ]; then
  bindir=. docdir=.
  expected="tabrin
README.md
examples/members_sjis.csv
examples/members_utf8.csv"
else
  expected="$bindir/tabrin
$mandir/man1/tabrin.1
$mandir/ja/man1/tabrin.1
$docdir/README.md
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
cmp "$(installed "$docdir/README.md")" "$source/README.md"
for table in members_utf8.csv members_sjis.csv; do
  cmp "$(installed "$docdir/examples/$table")" "$source/examples/$table"
done
if [ "$layout" = unix ]; then
  cmp "$(installed "$mandir/man1/tabrin.1")" "$build/man/tabrin.1"
  cmp "$(installed "$mandir/ja/man1/tabrin.1")" "$build/man/ja/tabrin.1"
fi

if [ "$doc_is_installed" != 1 ]; then
  echo "TABRIN_DOC_URL is set by hand: its address is not checked"
  exit 0
fi
DESTDIR="$scratch/root" "$cmake" --install "$build" >/dev/null
root="$scratch/root$prefix"
line15=$("$root/$bindir/tabrin" --help </dev/null | sed -n 15p)
if [ "$layout" = flat ]; then
  [ "$line15" = "詳しくは tabrin と同じフォルダの README.md" ] ||
    fail "help line 15 is '$line15'"
  cmp "$root/README.md" "$source/README.md"
else
  address=${line15#"詳しくは file://"}
  [ "$address" != "$line15" ] || fail "help line 15 is '$line15'"
  [ -f "$scratch/root$address" ] ||
    fail "help line 15 names $address, which the install did not put in place"
  cmp "$scratch/root$address" "$source/README.md"
fi
echo "installed tree ($layout layout) holds the promised files"
