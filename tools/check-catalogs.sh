#!/bin/sh
# Fails when a translation catalog misses a text that the sources show.
#
# The texts of each gettext domain are collected from the sources with
# xgettext, and every catalog locale/<lang>/<domain>.po must translate all
# of them (untranslated and fuzzy entries count as missing).
#
#   tools/check-catalogs.sh [project folder]        check
#   tools/check-catalogs.sh [project folder] --pot  write the templates into <project>/pot
set -eu

root=${1:-$(dirname "$0")/..}
root=$(cd "$root" && pwd)
mode=${2:-check}
work=$(mktemp -d "${TMPDIR:-/tmp}/tsr-catalogs.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

cd "$root"
# The texts keep Windows line breaks on purpose, so that warning is dropped.
quiet() { grep -v "should not contain the '\\\\r' escape sequence" >&2 || true; }
xgt() {  # xgettext over the given files with the given keywords
  out=$1
  shift
  xgettext --from-code=UTF-8 --language=C++ --no-wrap --sort-output --omit-header \
    --package-name=TsRestore -o "$out" "$@" 2>"$work/xgt.err"
  quiet <"$work/xgt.err"
}

# Default domain: Tr and TrN (plural forms), by their one-domain forms everywhere (the engine, the windows, the command line),
# and the texts the time-comparison dialog looks up there first.
find src tools/screenshots -name '*.cpp' -o -name '*.h' | grep -v '^src/util/Translate\.h$' | sort >"$work/all"
xgt "$work/tsrestore.pot" --keyword= --keyword=Tr:1,1t --keyword=TrN:1,2,3t $(cat "$work/all")
[ -f src/ui/dialogs/TimeCompareDlg.cpp ] &&
  xgt "$work/tsrestore.pot" --join-existing --keyword= --keyword=TrDefaultOrDialogs src/ui/dialogs/TimeCompareDlg.cpp

# "tsrestore-dialogs": the password, information and directory dialogs and the shell views.
grep -l 'TrDialogs\|TrDefaultOrDialogs' $(cat "$work/all") | grep -v 'TimeCompareDlg\|DialogText' >"$work/dlg" || true
if [ -s "$work/dlg" ]; then
  xgt "$work/tsrestore-dialogs.pot" --keyword= --keyword=TrDialogs --keyword=TrDefaultOrDialogs $(cat "$work/dlg")
fi

# "tsrestore-units": error messages, size units, "Version" and the zip reader's reasons.
# The error-code texts sit in tables that are translated by look-up, so every
# literal of that file counts, except the printf format of the hex code.
xgt "$work/tsrestore-units.pot" --keyword= --keyword=TrUnits --keyword=ZipDamaged:3 $(cat "$work/all")
xgt "$work/codes.pot" --extract-all src/util/ErrorCodes.cpp
msggrep --invert-match --msgid --regexp='^%08X$' --no-wrap -o "$work/codes2.pot" "$work/codes.pot"
msgcat --use-first --no-wrap --sort-output -o "$work/tsrestore-units.pot" "$work/tsrestore-units.pot" "$work/codes2.pot" 2>"$work/cat.err"
quiet <"$work/cat.err"

if [ "$mode" = "--pot" ]; then
  mkdir -p pot
  cp "$work"/tsrestore.pot "$work"/tsrestore-units.pot pot/
  [ -f "$work/tsrestore-dialogs.pot" ] && cp "$work/tsrestore-dialogs.pot" pot/
  echo "templates written to $root/pot"
  exit 0
fi

status=0
for pot in "$work"/tsrestore.pot "$work"/tsrestore-units.pot "$work"/tsrestore-dialogs.pot; do
  [ -f "$pot" ] || continue
  domain=$(basename "$pot" .pot)
  for langdir in locale/*/; do
    [ -d "$langdir" ] || continue
    po="$langdir$domain.po"
    if [ "$langdir" = locale/en/ ]; then
      # the sources' own language: a catalog holds only corrections, and each must still be a text of the sources
      [ -f "$po" ] || continue
      if ! msgcomm --more-than=1 --no-wrap -o "$work/en-used.po" "$po" "$pot" 2>"$work/cmp" ||
        [ "$(msgattrib --translated --no-obsolete "$po" | grep -c '^msgid ')" != \
          "$(msgattrib --translated "$work/en-used.po" 2>/dev/null | grep -c '^msgid ')" ]; then
        echo "English catalog holds texts the sources do not show: $po" >&2
        status=1
      fi
      msgfmt --check -o /dev/null "$po" || status=1
      continue
    fi
    if [ ! -f "$po" ]; then
      echo "missing catalog: $po" >&2
      status=1
      continue
    fi
    if ! msgcmp "$po" "$pot" 2>"$work/cmp"; then
      echo "incomplete catalog: $po" >&2
      quiet <"$work/cmp"
      status=1
    fi
    if ! msgfmt --check -o /dev/null "$po" 2>"$work/fmt"; then
      echo "bad catalog: $po" >&2
      cat "$work/fmt" >&2
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "catalogs complete"
exit $status
