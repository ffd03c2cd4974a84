#!/usr/bin/env bash
# The desktop program under Wine inside Xvfb, on Qt's windows platform:
# tsrestore-gui.exe from the unpacked zip must map its main window; then the
# same program driven through its Shown hook (tsrestore-gui-smoke.exe)
# restores the sample backup in Directory mode, and the result must equal,
# in bytes and times, what the Linux build restores. The window's picture
# before Start is left in WINDOWS-BUILD/gui-smoke.png.
#   tests/windows/gui-smoke.sh LINUX-BUILD WINDOWS-BUILD
set -euo pipefail
linux=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
work=$(mktemp -d "$win/gui-smoke.XXXXXX")
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=${WINEPREFIX:-$win/wineprefix} WINEDEBUG=-all
unzip -q "$win"/tsrestore-*-win64.zip -d "$work/zip"
app=$(echo "$work"/zip/tsrestore-*-win64)
cp "$win/tests/windows/tsrestore-gui-smoke.exe" "$app"/
password=sample-pass-2024
"$linux"/tools/mksample/mksample "$work/Backup" >/dev/null
TSRESTORE_PASSWORD=$password "$linux"/src/cli/tsrestore dir --yes --quiet --target "$work/out-linux" \
  "$work/Backup/mirror" >/dev/null 2>&1 || true
winpath() { echo "Z:${1//\//\\}"; }

cat >"$work/run.sh" <<EOS
set -u
cd "$app"
/usr/lib/wine/wine64 ./tsrestore-gui.exe >"$work/gui.log" 2>&1 &
pid=\$!
# its main window, by its title, mapped on the screen
shown() {
  local id
  id=\$(xwininfo -root -tree 2>/dev/null | grep '"Restore files from backup": ("tsrestore-gui.exe"' | awk '{print \$1}' | head -1)
  [[ -n \$id ]] && xwininfo -id "\$id" | grep -q 'Map State: IsViewable'
}
ok=1
for _ in \$(seq 60); do
  if shown; then ok=0; break; fi
  sleep 1
done
kill \$pid; wait \$pid 2>/dev/null
if ((ok)); then echo "FAIL: tsrestore-gui.exe showed no window"; exit 1; fi
echo "ok   tsrestore-gui.exe shows its window"
start=\$SECONDS
TSR_SMOKE_SOURCE="$work/Backup/mirror" TSR_SMOKE_TARGET='$(winpath "$work/out-win")' \
  TSR_SMOKE_SHOT='$(winpath "$work/shot.png")' TSR_SMOKE_PASSWORD=$password \
  /usr/lib/wine/wine64 ./tsrestore-gui-smoke.exe >"$work/smoke.log" 2>&1 || { echo "FAIL: the window's run"; exit 1; }
echo "ok   the window's run ended (\$((SECONDS - start)) s)"
EOS
if ! QT_QPA_PLATFORM=windows xvfb-run -a -s "-screen 0 1280x900x24" bash "$work/run.sh"; then
  cat "$work"/*.log; exit 1
fi
[[ -n $(find "$work/out-linux" -type f | head -1) ]] || { echo "FAIL: the Linux build restored nothing"; exit 1; }
if ! diff -r "$work/out-linux" "$work/out-win"; then
  echo "FAIL: the window's restore differs from the Linux one"; exit 1
fi
# the files' times (folders are made by the run, in both builds)
times() { (cd "$1" && find . -type f -printf '%p %T@\n' | sort); }
if ! diff <(times "$work/out-linux") <(times "$work/out-win"); then
  echo "FAIL: the window's restore has other times"; exit 1
fi
cp "$work/shot.png" "$win/gui-smoke.png"
echo "ok   the window restored the sample ($(find "$work/out-win" -type f | wc -l) files) as the Linux build does"
