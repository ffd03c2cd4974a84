#!/bin/sh
# A manual page renders at 80 columns without a warning from man or groff.
set -eu
page=$1
test -s "$page" || { echo "missing: $page"; exit 1; }
warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
# the page names its program
MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -q "^NAME" || { echo "no NAME section"; exit 1; }
