#!/bin/sh
# Pictures of the desktop program for the README: the main window in each
# mode and every dialog, in English and in German, on the sample backup.
# Runs tsrestore-screenshots (tools/screenshots: the desktop program, which
# photographs its own windows into TSR_SCREENSHOT_DIR and then quits) under Xvfb.
#
#   tools/screenshots.sh [build folder]     (default: build/release)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
gui=$build/tools/screenshots/tsrestore-screenshots
mksample=$build/tools/mksample/mksample
out=$root/docs/screenshots
for prog in "$gui" "$mksample"; do
  [ -x "$prog" ] || { echo "missing $prog: build with -DTSR_BUILD_GUI=ON first" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed (package xvfb)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tsrestore-shots.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# a home of its own, so neither the user's settings nor their folders show
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
unset XDG_RUNTIME_DIR
mkdir -p "$HOME/Backup" "$HOME/Restored" "$HOME/Documents"
"$mksample" "$HOME/Backup" >/dev/null

mkdir -p "$out"
rm -f "$out"/*.png
for lang in en de; do
  rm -rf "$XDG_CONFIG_HOME"
  mkdir -p "$XDG_CONFIG_HOME/Tessary5"
  # the settings file is named after the program that reads it
  printf '[Config]\nSource=%s\nTarget=%s\nWidth=760\nHeight=560\n' \
    "$HOME/Backup/mirror/docs" "$HOME/Restored" >"$XDG_CONFIG_HOME/Tessary5/$(basename "$gui").ini"
  TSR_SCREENSHOT_DIR="$out" TSR_SCREENSHOT_SAMPLE="$HOME/Backup" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x900x24" "$gui" "/lang:$lang" 2>"$work/gui-$lang.log" || {
    cat "$work/gui-$lang.log" >&2
    exit 1
  }
done
# and the folder dialog on a fresh home, without any settings file
for lang in en de; do
  rm -rf "$XDG_CONFIG_HOME"
  TSR_SCREENSHOT_DIR="$out" TSR_SCREENSHOT_FRESH=1 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x900x24" "$gui" "/lang:$lang" 2>"$work/gui-fresh-$lang.log" || {
    cat "$work/gui-fresh-$lang.log" >&2
    exit 1
  }
done
ls "$out"
