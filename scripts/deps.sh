#!/usr/bin/env bash
# Installs the Debian packages the project needs, skipping those already there.
#   scripts/deps.sh              every package of the project
#   scripts/deps.sh PACKAGE...   only these (the Windows build names its own)
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libssl-dev libisal-dev zlib1g-dev libminizip-dev libbz2-dev liblzma-dev libzstd-dev gettext
  libgtest-dev libgmock-dev libfuse3-dev fuse3
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libqt6svg6 libsimpleini-dev
  gzip pigz isal zip unzip 7zip time libarchive-tools python3 python3-jsonschema zstd xvfb xauth dbus-daemon
  clang libclang-rt-14-dev
  dpkg-dev lintian appstream desktop-file-utils man-db bash-completion zsh fish
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  # the desktop program for Windows: its Qt (scripts/qt-windows.sh) and its icons
  ninja-build librsvg2-bin x11-utils
)
if (($#)); then packages=("$@"); fi

missing=()
for p in "${packages[@]}"; do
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
