#!/bin/sh
# desktop-file-validate accepts the desktop file without errors or warnings.
set -eu
test -s "$1" || { echo "missing: $1"; exit 1; }
status=0
out=$(desktop-file-validate "$1" 2>&1) || status=$?
if [ $status -ne 0 ] || [ -n "$out" ]; then
  echo "$out"
  exit 1
fi
