#!/usr/bin/env bash
# Cross-builds both programs for 64-bit Windows with MinGW-w64:
# tsrestore.exe and tsrestore-gui.exe (static, no DLLs beside them; the
# window with the static Qt of scripts/qt-windows.sh, built once per
# machine), the test suites, and tsrestore-VERSION-win64.zip. Installs the
# Debian packages it needs first.
# Compiler warnings are errors (TSR_WERROR=OFF in the environment relaxes that).
#   scripts/build-windows.sh [build-folder]      (default build/win64)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/win64}

./scripts/deps.sh windows
qt_started=$SECONDS
# its progress goes to standard error as it comes; its last line names the Qt
# (not through `tee /dev/stderr`, which reopens a log file and empties it)
qt=$(./scripts/qt-windows.sh | {
  last=
  while IFS= read -r line; do
    printf '%s\n' "$line" >&2
    last=$line
  done
  printf '%s\n' "$last"
})
echo "Qt for Windows ($qt): $((SECONDS - qt_started)) s"

jobs=${TSR_JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DTSR_WERROR="${TSR_WERROR:-ON}" -DTSR_QT_PREFIX="$qt"
cmake --build "$build" -j"$jobs"

# static programs: only DLLs of Windows itself may be named in their import tables
for exe in "$build/src/cli/tsrestore.exe" "$build/src/ui/tsrestore-gui.exe"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  for dll in $imports; do
    case "$dll" in
      kernel32.dll|advapi32.dll|bcrypt.dll|msvcrt.dll|ole32.dll|shell32.dll|shlwapi.dll|user32.dll) ;;
      # the window's Qt: Windows' own libraries of drawing, fonts and shell
      comdlg32.dll|d3d9.dll|d3d11.dll|d2d1.dll|dwmapi.dll|dwrite.dll|dxgi.dll|gdi32.dll|imm32.dll) ;;
      mpr.dll|netapi32.dll|oleaut32.dll|setupapi.dll|shcore.dll|userenv.dll|uxtheme.dll|version.dll) ;;
      winmm.dll|ws2_32.dll|wtsapi32.dll|authz.dll|comctl32.dll|uiautomationcore.dll) ;;
      # API sets of Windows 8 and later (Qt 6 needs Windows 10)
      api-ms-win-core-*.dll) ;;
      *) echo "$(basename "$exe") needs $dll: not a static build" >&2; exit 1 ;;
    esac
  done
done
(cd "$build" && cpack -G ZIP)
ls -l "$build"/tsrestore-*-win64.zip
