#!/bin/sh
# tsrestore-gui --help and --version print and exit 0 without a display:
# no window is opened, so no platform plugin is ever asked for one.
set -eu
gui=$1
for option in --help -h --version; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$gui" "$option" 2>&1) ||
    { echo "$option: exit status $?: $out"; exit 1; }
  case $option in
    --version) want="tsrestore-gui " ;;
    *) want="Usage: tsrestore-gui " ;;
  esac
  case $out in
    "$want"*) ;;
    *) echo "$option printed: $out"; exit 1 ;;
  esac
done
