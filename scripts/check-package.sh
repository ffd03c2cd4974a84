#!/usr/bin/env bash
# Builds the Debian packages twice (scripts/build-package.sh, in two
# folders) and checks them:
#  - the two builds give the same bytes;
#  - lintian (errors fail; warnings and the rest are listed);
#  - hardening-check on the programs, and no source or build path in them;
#  - the packages installed with apt into a fresh Debian root
#    (debootstrap --variant=minbase, from the archive of this system's own
#    sources; when debootstrap is there and we are root), where the sample
#    backup is restored in German, the manual pages are formatted, the
#    completions answer in bash, zsh and fish, and the window comes up under
#    Xvfb with its SVG icons. Elsewhere the packages are unpacked with dpkg -x
#    and the programs run from there, on this system's libraries.
#   scripts/check-package.sh [build-folder]     (default build/package; the
#                                               second build goes to FOLDER-again)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/package}

"$root/scripts/build-package.sh" "$build" >/dev/null
rm -rf "$build-again"
"$root/scripts/build-package.sh" "$build-again" >/dev/null
build=$(cd "$build" && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
debs=("$build/tsrestore_${version}_${arch}.deb")
gui=$build/tsrestore-gui_${version}_${arch}.deb
[[ -f $gui ]] && debs+=("$gui")
for deb in "${debs[@]}"; do
  [[ -f $deb ]] || { echo "cpack wrote no $deb"; exit 1; }
  echo "== $(basename "$deb")"
  dpkg-deb -f "$deb" Depends Recommends Multi-Arch
  cmp "$deb" "$build-again/$(basename "$deb")" || { echo "two builds differ: $(basename "$deb")"; exit 1; }
done
echo "Two builds give the same packages."

lintian --fail-on error "${debs[@]}"

work=$(mktemp -d)
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
for deb in "${debs[@]}"; do dpkg -x "$deb" "$work/fs"; done
programs=("$work/fs/usr/bin/tsrestore")
[[ -f $gui ]] && programs+=("$work/fs/usr/bin/tsrestore-gui")
# bookworm's dpkg-buildflags has no control-flow protection yet
hardening-check --nocfprotection "${programs[@]}"
for p in "${programs[@]}"; do
  for path in "$root" "$build" /usr/local; do
    if grep -qaF "$path" "$p"; then
      echo "$(basename "$p") holds the path $path"
      exit 1
    fi
  done
done

"$build/tools/mksample/mksample" "$work/sample" >/dev/null
expected_letter=$'Dear reader,\nthis letter was stored encrypted.'

if [[ $(id -u) -ne 0 ]] || ! command -v debootstrap >/dev/null; then
  echo "No debootstrap or not root: the programs run from an unpacked root on this system's libraries."
  "$work/fs/usr/bin/tsrestore" --version | tee "$work/version"
  grep -qx "tsrestore $version" "$work/version"
  if [[ -f $gui ]]; then
    "$work/fs/usr/bin/tsrestore-gui" --version | tee "$work/version-gui"
    grep -q "^Qt " "$work/version-gui"
  fi
  TSRESTORE_PASSWORD=sample-pass-2024 "$work/fs/usr/bin/tsrestore" dir --yes /lang:de \
    -t "$work/restored" "$work/sample/mirror" | tee "$work/summary"
  grep -q "Dateien kopiert" "$work/summary"
  [[ $(cat "$work/restored/docs/letter.txt") == "$expected_letter" ]]
  echo "Packages unpack and run."
  exit 0
fi

# a fresh minimal Debian of this system's release from its own archive
. /etc/os-release
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' | awk -v r="$VERSION_CODENAME" '$2 == r { print $1; exit }')
[[ -n $mirror ]] || { echo "no archive for $VERSION_CODENAME in the apt sources"; exit 1; }
sys=$work/root
echo "== debootstrap --variant=minbase $VERSION_CODENAME from $mirror"
debootstrap --variant=minbase "$VERSION_CODENAME" "$sys" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -20 "$work/debootstrap.log"; exit 1; }
for m in proc dev; do
  if mount --bind "/$m" "$sys/$m" 2>/dev/null; then mounted+=("$sys/$m"); fi
done
in_root() { chroot "$sys" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

mkdir -p "$sys/pkgs"
cp "${debs[@]}" "$sys/pkgs/"
cp -r "$work/sample" "$sys/sample"
cp tests/artefacts/check-completion.sh "$sys/check-completion.sh"
# the packages with what apt finds they need; the rest are the tools of the checks
tools=(man-db bash-completion zsh fish)
[[ -f $gui ]] && tools+=(xvfb xauth)
local_debs=()
for deb in "${debs[@]}"; do local_debs+=("/pkgs/$(basename "$deb")"); done
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${local_debs[@]}" "${tools[@]}" >"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log"; exit 1; }

in_root tsrestore --version | tee "$work/version"
grep -qx "tsrestore $version" "$work/version"
in_root env TSRESTORE_PASSWORD=sample-pass-2024 tsrestore dir --yes /lang:de -t /restored /sample/mirror |
  tee "$work/summary"
grep -q "Dateien kopiert" "$work/summary"
[[ $(cat "$sys/restored/docs/letter.txt") == "$expected_letter" ]]

pages=(tsrestore)
[[ -f $gui ]] && pages+=(tsrestore-gui)
for page in "${pages[@]}"; do
  in_root man -l "/usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/man.err"
  [[ ! -s $work/man.err ]] || { cat "$work/man.err"; exit 1; }
  grep -q "^NAME" "$work/$page.txt"
done

in_root sh /check-completion.sh bash /usr/share/bash-completion/completions/tsrestore
in_root sh /check-completion.sh zsh /usr/share/zsh/vendor-completions/_tsrestore
in_root sh /check-completion.sh fish /usr/share/fish/vendor_completions.d/tsrestore.fish

if [[ -f $gui ]]; then
  in_root tsrestore-gui --version | grep "^Qt "
  # the window runs until the timeout ends it; Qt's plugin log shows whether
  # the SVG plugins, which dpkg-shlibdeps cannot see, were there to draw the icons
  status=0
  in_root env QT_DEBUG_PLUGINS=1 timeout 8 xvfb-run -a tsrestore-gui >"$work/gui.log" 2>&1 || status=$?
  if ((status != 124)); then
    tail -20 "$work/gui.log"
    echo "the window ended by itself (status $status)"
    exit 1
  fi
  grep -q "imageformats/libqsvg.so\|iconengines/libqsvgicon.so" "$work/gui.log" ||
    { tail -20 "$work/gui.log"; echo "no SVG plugin for the icons"; exit 1; }
  echo "The window came up with its SVG plugins."
fi
echo "Packages install into a fresh $VERSION_CODENAME and run."
