#!/usr/bin/env bash
# Builds a static Qt (Core, Gui, Widgets, Test) for 64-bit Windows with
# MinGW-w64, once per machine, from Debian's own qt6-base source with Debian's
# patches applied. The result lives outside the clone, in a folder named by
# the Qt version and this script's hash, so a changed script builds afresh and
# a second run returns at once. Prints that folder as the last line. Qt's
# licence texts and those of the libraries it bundles go to its licenses/.
#   scripts/qt-windows.sh            (TSR_QT_CACHE overrides /var/cache/tsrestore,
#                                     TSR_QT_JOBS the build's parallelism)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

qt_version=6.4.2
deb_version=6.4.2+dfsg-10
# the toolchain file shapes the build as much as this script does
script_hash=$(cat "$0" "$root/cmake/mingw-w64.cmake" | sha256sum | cut -c1-12)
cache=${TSR_QT_CACHE:-/var/cache/tsrestore}
prefix="$cache/qt6-mingw-$qt_version-$script_hash"

if [[ -f "$prefix/.complete" ]]; then
  echo "$prefix"
  exit 0
fi

"$root/scripts/deps.sh" g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools cmake ninja-build \
  dpkg-dev xz-utils

# The Qt build alone takes about 40 CPU-minutes; others may share the machine.
jobs=${TSR_QT_JOBS:-$(nproc)}
if ((jobs > 8)); then jobs=8; fi

work="$cache/build-qt6-mingw-$qt_version-$script_hash"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
trap 'rm -rf "$work"' EXIT

# A private apt configuration: deb-src lines made from the system's own Debian
# entry, its lists and cache in the build folder, so the system's apt state
# stays as it is.
sources=/etc/apt/sources.list.d/debian.sources
awk '
  function flush() {
    if (types ~ /deb/ && uris != "" && suites != "")
      { n = split(suites, s, " "); for (i = 1; i <= n; i++)
          printf "deb-src [signed-by=%s] %s %s %s\n", key, uris, s[i], comps }
    types = uris = suites = comps = key = "" }
  /^[[:space:]]*$/ { flush(); next }
  /^#/ { next }
  /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
  /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
  /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
  /^Components:/ { sub(/^Components:[[:space:]]*/, ""); comps = $0 }
  /^Signed-By:/ { sub(/^Signed-By:[[:space:]]*/, ""); key = $0 }
  END { flush() }' "$sources" >"$work/apt/sources.list"
apt_opts=(-o Dir::Etc::sourcelist="$work/apt/sources.list" -o Dir::Etc::sourceparts=/nonexistent
  -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
  -o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" update -q
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only -q "qt6-base=$deb_version")
# dpkg-source applies debian/patches (the package's quilt series) while it unpacks
(cd "$work/src" && dpkg-source --no-check -x "qt6-base_$deb_version.dsc" qtbase)

# Every third-party library bundled, nothing beyond the window's needs.
# dynamicgl: qwindowswindow.cpp of 6.4.2 does not compile with it on and
# opengl off; tabletevent: the +dfsg tarball has no 3rdparty/wintab.
started=$SECONDS
cmake -S "$work/src/qtbase" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON \
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
  -DFEATURE_vulkan=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
  -DFEATURE_xml=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF \
  -DFEATURE_dynamicgl=OFF -DFEATURE_tabletevent=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
  -DFEATURE_system_textmarkdownreader=OFF -DFEATURE_style_windowsvista=ON
echo "Qt configure: $((SECONDS - started)) s"
started=$SECONDS
cmake --build "$work/build" -j"$jobs"
echo "Qt build: $((SECONDS - started)) s"
rm -rf "$prefix"
cmake --install "$work/build"
# what a program linked with this Qt ships beside it
mkdir -p "$prefix/licenses"
(cd "$work/src/qtbase" &&
  { find . -maxdepth 1 -name 'LICENSE*'
    find src/3rdparty \( -iname 'LICENSE*' -o -iname 'COPYING*' -o -name qt_attribution.json \); } |
  xargs -r cp -r --parents -t "$prefix/licenses")
# the window's tests and its smoke test need both platform plugins
for plugin in qwindows qoffscreen; do
  if ! find "$prefix/plugins/platforms" -name "lib$plugin.a" | grep -q .; then
    echo "the Qt build has no $plugin plugin" >&2
    exit 1
  fi
done
touch "$prefix/.complete"
echo "$prefix"
