#!/usr/bin/env bash
# Installs the Debian packages of the named groups, skipping those already there.
#   scripts/deps.sh              every group
#   scripts/deps.sh GROUP...     run, test, windows, fuzz, package
#   scripts/deps.sh PACKAGE...   a word that names no group is a package
# run      build tsrestore and mksample and restore the sample (scripts/run-sample.sh)
# test     the whole build with the desktop program and the test suites, the
#          peer programs the tests compare with, the artefact checkers, the
#          format check and the compiler cache
# windows  the MinGW-w64 cross build and Wine (scripts/build-windows.sh)
# fuzz     clang and its libFuzzer runtime (fuzz/run.sh)
# package  cpack's tools, lintian, hardening-check, debootstrap (scripts/check-package.sh)
set -euo pipefail

group_run=(
  build-essential cmake pkg-config gettext gzip
  libssl-dev libisal-dev zlib1g-dev libminizip-dev libbz2-dev liblzma-dev libzstd-dev libsimpleini-dev
  libfuse3-dev
)
group_test=(
  "${group_run[@]}" ccache clang-format git
  libgtest-dev libgmock-dev fuse3
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libqt6svg6
  pigz isal zip unzip 7zip time libarchive-tools python3 python3-jsonschema zstd xvfb xauth dbus-daemon
  appstream desktop-file-utils man-db bash-completion zsh fish
)
group_windows=(
  cmake ccache zip unzip g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 libgtest-dev libsimpleini-dev libminizip-dev
  # the desktop program: its Qt (scripts/qt-windows.sh), its icons, its translations and its smoke test
  qt6-base-dev qt6-base-dev-tools ninja-build dpkg-dev librsvg2-bin qt6-translations-l10n python3 xvfb xauth x11-utils
)
group_fuzz=(
  "${group_run[@]}" clang libclang-rt-14-dev
)
group_package=(
  dpkg-dev fakeroot lintian devscripts debootstrap
)

words=("$@")
if ((${#words[@]} == 0)); then words=(run test windows fuzz package); fi
packages=()
for w in "${words[@]}"; do
  case "$w" in
    run) packages+=("${group_run[@]}") ;;
    test) packages+=("${group_test[@]}") ;;
    windows) packages+=("${group_windows[@]}") ;;
    fuzz) packages+=("${group_fuzz[@]}") ;;
    package) packages+=("${group_package[@]}") ;;
    *) packages+=("$w") ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
