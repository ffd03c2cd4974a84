#!/usr/bin/env bash
# Builds the Debian packages in a build folder with cpack, has lintian judge
# them (errors fail), unpacks them into a throw-away root with dpkg -x, and
# runs the installed programs from there: --version, and a restore of the
# sample backup in German, which needs the installed catalogs.
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build/tsrestore_${version}_${arch}.deb")
gui=$build/tsrestore-gui_${version}_${arch}.deb
[[ -f $gui ]] && debs+=("$gui")
for deb in "${debs[@]}"; do
  [[ -f $deb ]] || { echo "cpack wrote no $deb"; exit 1; }
  echo "== $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done

# errors fail; warnings and the rest are listed
lintian --fail-on error "${debs[@]}"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root/fs"; done

"$root/fs/usr/bin/tsrestore" --version | tee "$root/version"
grep -qx "tsrestore $version" "$root/version"
if [[ -f $gui ]]; then
  "$root/fs/usr/bin/tsrestore-gui" --version | tee "$root/version-gui"
  grep -q "^Qt " "$root/version-gui"
fi

"$build/tools/mksample/mksample" "$root/sample" >/dev/null
TSRESTORE_PASSWORD=sample-pass-2024 "$root/fs/usr/bin/tsrestore" dir --yes /lang:de \
  -t "$root/restored" "$root/sample/mirror" | tee "$root/summary"
grep -q "Dateien kopiert" "$root/summary"
printf 'Dear reader,\nthis letter was stored encrypted.\n' | cmp - "$root/restored/docs/letter.txt"
echo "Packages install and run."
