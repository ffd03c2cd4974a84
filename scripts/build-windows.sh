#!/usr/bin/env bash
# Cross-builds the command-line program for 64-bit Windows with MinGW-w64:
# tsrestore.exe (static, no DLLs beside it), the core test suites, and
# tsrestore-VERSION-win64.zip. Installs the Debian packages it needs first.
# Compiler warnings are errors (TSR_WERROR=OFF in the environment relaxes that).
#   scripts/build-windows.sh [build-folder]      (default build/win64)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/win64}

./scripts/deps.sh windows

jobs=${TSR_JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DTSR_WERROR="${TSR_WERROR:-ON}"
cmake --build "$build" -j"$jobs"

exe="$build/src/cli/tsrestore.exe"
# a static program: only system DLLs may be named in its import table
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
for dll in $imports; do
  case "$dll" in
    kernel32.dll|advapi32.dll|bcrypt.dll|msvcrt.dll|ole32.dll|shell32.dll|shlwapi.dll|user32.dll) ;;
    *) echo "tsrestore.exe needs $dll: not a static build" >&2; exit 1 ;;
  esac
done
(cd "$build" && cpack -G ZIP)
ls -l "$build"/tsrestore-*-win64.zip
