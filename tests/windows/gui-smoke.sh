#!/usr/bin/env bash
# The desktop program as a Windows user starts it, under Wine inside Xvfb on
# Qt's windows platform: tsrestore-gui.exe from the unpacked zip must map its
# main window within a minute.
#   tests/windows/gui-smoke.sh WINDOWS-BUILD
set -euo pipefail
win=$(cd "$1" && pwd)
work=$(mktemp -d "$win/gui-smoke.XXXXXX")
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=${WINEPREFIX:-$win/wineprefix} WINEDEBUG=-all
unzip -q "$win"/tsrestore-*-win64.zip -d "$work"
gui=$(echo "$work"/tsrestore-*-win64/tsrestore-gui.exe)

cat >"$work/run.sh" <<EOS
/usr/lib/wine/wine64 "$gui" >"$work/gui.log" 2>&1 &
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
exit \$ok
EOS
if ! QT_QPA_PLATFORM=windows xvfb-run -a -s "-screen 0 1280x900x24" bash "$work/run.sh"; then
  echo "FAIL: tsrestore-gui.exe showed no window"; cat "$work/gui.log"; exit 1
fi
echo "ok   tsrestore-gui.exe shows its window"
