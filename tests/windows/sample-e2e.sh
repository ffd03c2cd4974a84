#!/usr/bin/env bash
# tsrestore.exe under Wine restores the sample backup in every mode (files,
# dir, a zip as a folder, a file inside a zip, schedule, verify) and the
# result must equal, byte for byte, what the Linux build restores from the
# same backup. Bad zip names are refused there with the refusal message.
#   tests/windows/sample-e2e.sh LINUX-BUILD WINDOWS-BUILD
set -euo pipefail
linux=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
work=$(mktemp -d "$win/e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=${WINEPREFIX:-$win/wineprefix} WINEDEBUG=-all
wine=/usr/lib/wine/wine64
exe=$win/src/cli/tsrestore.exe
export TSRESTORE_PASSWORD=sample-pass-2024

"$linux"/tools/mksample/mksample "$work/sample" >/dev/null
cd "$work"

# one run per mode: the same arguments for both builds, paths relative to $work
runs=(
  "dir|mirror|sample/mirror"
  "dir|zip|sample/mirror/archive.zip"
  "schedule|schedule|--date 2024-03-06 sample/schedule"
)
# a few single sources of every kind for the files mode
mapfile -t singles < <(cd sample/mirror && find . -maxdepth 2 -type f \( -name '*.gz' -o -name '*.gze' -o -name '*.enc' -o -name '*.txt' \) | sort | head -6)

fail=0
run_both() {  # mode name args...
  local mode=$1 name=$2; shift 2
  "$linux"/src/cli/tsrestore "$mode" --yes --quiet --target "out-linux/$name" "$@" >/dev/null 2>"linux-$name.err" || true
  # Windows paths with "\" for the program under Wine; WIN_FORM=slash gives
  # full paths with a drive letter and "/", as PowerShell users may type them
  local wargs=() a target="out-win\\$name"
  if [[ ${WIN_FORM:-} == slash ]]; then
    for a in "$@"; do wargs+=("Z:$PWD/$a"); done
    target="Z:$PWD/out-win/$name"
  else
    for a in "$@"; do wargs+=("${a//\//\\}"); done
  fi
  "$wine" "$exe" "$mode" --yes --quiet --target "$target" "${wargs[@]}" >/dev/null 2>"win-$name.err" || true
  if ! diff -r "out-linux/$name" "out-win/$name" >"diff-$name.txt" 2>&1; then
    echo "FAIL $mode $name: the Windows restore differs"; cat "diff-$name.txt" "win-$name.err"; fail=1
  elif [[ -z $(find "out-linux/$name" -type f | head -1) ]]; then
    echo "FAIL $mode $name: nothing restored"; cat "linux-$name.err"; fail=1
  else
    echo "ok   $mode $name ($(find "out-win/$name" -type f | wc -l) files)"
  fi
}
for r in "${runs[@]}"; do
  IFS='|' read -r mode name args <<<"$r"
  # shellcheck disable=SC2086
  run_both "$mode" "$name" $args
done
files=()
for s in "${singles[@]}"; do files+=("sample/mirror/${s#./}"); done
run_both files files "${files[@]}"
WIN_FORM=slash run_both files files-slash "${files[@]}"
# a member of the archive, reached through it
member=$(python3 -c 'import zipfile,sys; print([n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/")][0])' sample/mirror/archive.zip)
run_both files zipmember "sample/mirror/archive.zip/$member"

# the German catalogs beside the program are read without a gettext library
"$wine" "$exe" /lang:de files --yes --target 'out-de' "${files[@]//\//\\}" >de.out 2>&1 || true
if tr -d '\r' <de.out | grep -qx "${#files[@]} Dateien kopiert"; then
  echo "ok   files in German"
else
  echo "FAIL /lang:de gave no German summary:"; cat de.out; fail=1
fi

# verify reads everything and writes nothing, on both
if ! "$wine" "$exe" dir --verify --quiet 'sample\mirror' >/dev/null 2>verify.err; then
  echo "FAIL verify under Wine"; cat verify.err; fail=1
else
  echo "ok   dir --verify"
fi

# zip names Windows would misread are refused, nothing lands outside; a
# drive before the name is dropped with a warning, the rest restores below the target
python3 - <<'PY'
import zipfile
with zipfile.ZipFile("bad.zip", "w") as z:
    for n in ["../up.txt", "C:/../drive-up.txt", "C:/drive.txt", "CON", "nul.txt", "aux/x.txt", "COM1.log",
              "dot.", "space ", "name:stream", "good.txt"]:
        z.writestr(n, n)
PY
"$wine" "$exe" dir --yes --target 'out-bad' bad.zip >bad.out 2>&1 || true
tr -d '\r' <bad.out >bad.txt
for n in "../up.txt" "../drive-up.txt" "CON" "nul.txt" "aux/x.txt" "COM1.log" "dot." "space " "name:stream"; do
  if ! grep -qF "Entry $n would be written outside the target folder and was refused" bad.txt; then
    echo "FAIL bad zip name not refused: '$n'"; fail=1
  fi
done
if ! grep -qF "Entry C:/drive.txt has an absolute name and is restored as drive.txt below the target folder" bad.txt; then
  echo "FAIL bad zip: no warning for C:/drive.txt"; cat bad.txt; fail=1
fi
if [[ $(cd out-bad && find . -type f | sort | tr '\n' ' ') != "./drive.txt ./good.txt " ]]; then
  echo "FAIL bad zip: the target holds other than drive.txt and good.txt:"; (cd out-bad && find . | sort); fail=1
else
  echo "ok   bad zip names refused, drive.txt and good.txt restored"
fi

# sources that differ only in letter case are one file on Windows: the second
# fails as a target restored before, whatever the overwrite mode
mkdir -p twins && printf 'upper\n' >twins/A.txt && printf 'lower\n' >twins/a.txt
for policy in always never; do
  rm -rf out-twins
  rc=0
  "$wine" "$exe" dir --yes --overwrite "$policy" --target 'out-twins' twins >twins.out 2>twins.err || rc=$?
  if [[ $rc -ne 1 ]] || ! tr -d '\r' <twins.err | grep -qxF '   twins\a.txt has the same name as twins\A.txt restored before' ||
     [[ $(cat out-twins/*) != upper ]]; then
    echo "FAIL case twins with --overwrite $policy (exit $rc)"; cat twins.out twins.err; fail=1
  else
    echo "ok   case twins with --overwrite $policy"
  fi
done

# a drive's root as the target, in each form
mkdir -p droot
ln -sfn "$PWD/droot" "$WINEPREFIX/dosdevices/t:"
for target in 'T:\' 'T:/' '\\?\T:\'; do
  rm -rf droot/*
  if ! "$wine" "$exe" dir --yes --quiet --target "$target" 'sample\mirror' >droot.out 2>&1 ||
     ! diff -r out-linux/mirror droot >/dev/null; then
    echo "FAIL dir into the drive root $target"; cat droot.out; fail=1
  else
    echo "ok   dir into the drive root $target"
  fi
done
rm -f "$WINEPREFIX/dosdevices/t:"

# password files as Notepad and PowerShell save them, under a name outside ASCII
pw=sample-pass-2024
printf '\xef\xbb\xbf%s\r\n' "$pw" >pw-bom.txt
printf '%s\r\nsecond\r\n' "$pw" | iconv -t UTF-16 >pw-utf16.txt
printf '%s\n' "$pw" >"pw-$(printf 'J\xc3\xb6rg').txt"
for f in pw-bom.txt pw-utf16.txt "pw-$(printf 'J\xc3\xb6rg').txt"; do
  rm -rf out-pw
  if ! env -u TSRESTORE_PASSWORD "$wine" "$exe" dir --yes --quiet --password-file "$f" --target 'out-pw' 'sample\mirror' \
       >pw.out 2>&1 || ! diff -r out-linux/mirror out-pw >/dev/null; then
    echo "FAIL password file $f"; cat pw.out; fail=1
  else
    echo "ok   password file $f"
  fi
done

# Notepad's default, the ANSI code page: a backup whose password has an "ä"
"$linux"/tools/mksample/mksample ansi-sample --password $'P\xe4ss-2024' >/dev/null
printf 'P\xe4ss-2024\r\n' >pw-ansi.txt
TSRESTORE_PASSWORD=$'P\xc3\xa4ss-2024' "$linux"/src/cli/tsrestore dir --yes --quiet --target out-linux-ansi \
  ansi-sample/mirror >/dev/null 2>&1 || true
rm -rf out-ansi
if ! env -u TSRESTORE_PASSWORD "$wine" "$exe" dir --yes --quiet --password-file pw-ansi.txt --target 'out-ansi' \
     'ansi-sample\mirror' >pw.out 2>&1 || ! diff -r out-linux-ansi out-ansi >/dev/null; then
  echo "FAIL password file in the ANSI code page"; cat pw.out; fail=1
else
  echo "ok   password file in the ANSI code page"
fi

# JSON times carry the zone's offset as +HH:MM, under a zone msvcrt names
TZ=Europe/Berlin "$wine" "$exe" ls --json --date 2024-03-06 'sample\schedule' >ls.json 2>ls.err || true
if python3 - ls.json <<'PY'
import json, re, sys
times = re.findall(r'"time":\s*"([^"]*)"', open(sys.argv[1], encoding="utf-8").read())
assert times, "no times"
bad = [t for t in times if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d", t)]
assert not bad, bad
PY
then
  echo "ok   ls --json times with an offset"
else
  echo "FAIL ls --json times:"; head -c 600 ls.json; cat ls.err; fail=1
fi

# --help offers no mount where there is none
if "$wine" "$exe" --help | tr -d '\r' | grep -q 'tsrestore mount'; then
  echo "FAIL --help offers mount on Windows"; fail=1
else
  echo "ok   --help without mount"
fi
exit $fail
