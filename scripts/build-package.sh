#!/usr/bin/env bash
# Builds the Debian packages the way a Debian package build would: the
# compiler and linker flags of dpkg-buildflags with every hardening feature
# (PIE, stack protector, fortify, full RELRO with BIND_NOW), the programs
# configured for /usr, the source and build folders mapped away from the
# binaries, and SOURCE_DATE_EPOCH (the last commit's time unless set) for
# every time stamp, so that two builds give the same bytes.
#   scripts/build-package.sh [build-folder]      (default build/package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p "${1:-build/package}"
build=$(cd "${1:-build/package}" && pwd)

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || stat -c %Y "$root/packaging/changelog")
fi
export SOURCE_DATE_EPOCH

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flag() { (cd "$root" && dpkg-buildflags --get "$1"); }
map="-ffile-prefix-map=$root=. -ffile-prefix-map=$build=."
cflags="$(flag CFLAGS) $(flag CPPFLAGS) $map"
cxxflags="$(flag CXXFLAGS) $(flag CPPFLAGS) $map"
ldflags=$(flag LDFLAGS)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DTSR_BUILD_TESTS=OFF -DTSR_BUILD_BENCH=OFF -DTSR_LOCALE_FROM_BUILD=OFF -DTSR_WERROR="${TSR_WERROR:-ON}" >/dev/null
cmake --build "$build" -j"${TSR_JOBS:-$(nproc)}"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/*.deb
