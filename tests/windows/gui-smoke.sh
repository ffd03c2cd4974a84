#!/usr/bin/env bash
# The desktop program under Wine inside Xvfb, on Qt's windows platform:
# tsrestore-gui.exe from the unpacked zip must map its main window; then the
# same program driven through its Shown hook (tsrestore-gui-smoke.exe)
# restores the sample backup in Directory mode, and the result must equal,
# in bytes and times, what the Linux build restores. The run happens in a
# Wine prefix of its own with an empty home, from C:\Backup\mirror to
# C:\Restored, so that the window's picture after the run
# (WINDOWS-BUILD/gui-smoke.png) shows Windows paths and nothing of this machine.
#   tests/windows/gui-smoke.sh LINUX-BUILD WINDOWS-BUILD
set -euo pipefail
linux=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
work=$(mktemp -d "$win/gui-smoke.XXXXXX")
# an empty home: Wine links the user's Desktop and Documents to it
mkdir -p "$work/home/Desktop" "$work/home/Documents"
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all HOME=$work/home
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver -w
drive=$WINEPREFIX/drive_c
unzip -q "$win"/tsrestore-*-win64.zip -d "$work/zip"
app=$(echo "$work"/zip/tsrestore-*-win64)
cp "$win/tests/windows/tsrestore-gui-smoke.exe" "$app"/
password=sample-pass-2024
"$linux"/tools/mksample/mksample "$drive/Backup" >/dev/null
TSRESTORE_PASSWORD=$password "$linux"/src/cli/tsrestore dir --yes --quiet --target "$work/out-linux" \
  "$drive/Backup/mirror" >/dev/null 2>&1 || true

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
TSR_SMOKE_SOURCE='C:\Backup\mirror' TSR_SMOKE_TARGET='C:\Restored' \
  TSR_SMOKE_SHOT='C:\shot.png' TSR_SMOKE_PASSWORD=$password \
  /usr/lib/wine/wine64 ./tsrestore-gui-smoke.exe >"$work/smoke.log" 2>&1 || { echo "FAIL: the window's run"; exit 1; }
echo "ok   the window's run ended (\$((SECONDS - start)) s)"
EOS
if ! QT_QPA_PLATFORM=windows xvfb-run -a -s "-screen 0 1280x900x24" bash "$work/run.sh"; then
  cat "$work"/*.log; exit 1
fi
[[ -n $(find "$work/out-linux" -type f | head -1) ]] || { echo "FAIL: the Linux build restored nothing"; exit 1; }
if ! diff -r "$work/out-linux" "$drive/Restored"; then
  echo "FAIL: the window's restore differs from the Linux one"; exit 1
fi
# the files' times (folders are made by the run, in both builds)
times() { (cd "$1" && find . -type f -printf '%p %T@\n' | sort); }
if ! diff <(times "$work/out-linux") <(times "$drive/Restored"); then
  echo "FAIL: the window's restore has other times"; exit 1
fi
cp "$drive/shot.png" "$win/gui-smoke.png"
echo "ok   the window restored the sample ($(find "$drive/Restored" -type f | wc -l) files) as the Linux build does"
