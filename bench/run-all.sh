#!/usr/bin/env bash
# Every restore benchmark against its peers, side by side on the same data:
# makes the data once, runs each command RUNS times (median), and prints one
# table of ratios (ours / peer; below 1 is faster) with the peak memory.
#
#   bench/run-all.sh [ROW...]        rows: gz zip aes enc smallzip small gztree
#                                    zip1m tree1m; not run by default: zip10m
#                                    (about 1 GB of zip, 10,000,000 free inodes
#                                    on the disk, minutes a run), wine
#
# The two small-file rows also run against the commit floor
# (bench/floor/commit_floor.c): the same files made with only the system
# calls of our commit (O_TMPFILE, write, futimens, linkat, close), and with
# O_CREAT|O_EXCL under the final name as cp and bsdtar make them. The rows of
# many entries (zip1m, tree1m, zip10m) are made of empty files: what they
# measure is the memory per entry, and their data would not fit on a disk.
#
# TSRESTORE   the program (default build/release/src/cli/tsrestore)
# TSRESTORE_EXE  the Windows build for the wine row, against the program
#             above on the same data (default build/win64/src/cli/tsrestore.exe)
# BENCH_DATA  where the data is made and kept (default build/bench-data)
# RUNS        runs per command (default 5)
# SCALE_RUNS  runs per command of the rows of many entries (default 1)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${TSRESTORE:-$root/build/release/src/cli/tsrestore}
data=${BENCH_DATA:-$root/build/bench-data}
runs=${RUNS:-5}
rows=("$@")
((${#rows[@]})) || rows=(gz zip aes enc smallzip small gztree zip1m tree1m)
export TSRESTORE_PASSWORD=bench
[[ -x $bin ]] || { echo "no program at $bin (build it, or set TSRESTORE)" >&2; exit 2; }
sevenzip=$(command -v 7zz || command -v 7z)
mkdir -p "$data"
out="$data/out"

# ---------------------------------------------------------------- the data

make_data() {
  cd "$data"
  if [[ ! -f big ]]; then
    echo "making a 256 MiB file: 3/4 text, 1/4 random bytes" >&2
    python3 - <<'EOF'
import random
rng = random.Random(20261214)
words = [''.join(rng.choice('etaoinshrdlucmfwypvbgkjqxz') for _ in range(rng.randint(2, 10))) for _ in range(5000)]
block = 1 << 16
with open('big', 'wb') as f:
    for i in range(256 * 1024 * 1024 // block):
        if i % 4 == 3:
            f.write(rng.randbytes(block))
        else:
            text = ' '.join(rng.choice(words) for _ in range(block // 5)).encode()
            f.write((text + b'\n' * block)[:block])
EOF
  fi
  [[ -f big.gz ]] || gzip -6 -c big >big.gz
  [[ -f big-deflate.zip ]] || zip -q -6 big-deflate.zip big
  [[ -f big-aes.zip ]] || "$sevenzip" a -bd -tzip -mem=AES256 -mx=5 -pbench big-aes.zip big >/dev/null
  if [[ ! -f big.enc ]]; then
    python3 "$root/tests/crypto/enc_reference.py" "$(python3 -c "print(b'bench'.hex())")" 3 00112233445566778899aabbccddeeff big big.enc
  fi
  if [[ ! -d small ]]; then
    echo "making 5,000 files of 4 KiB" >&2
    python3 - <<'EOF'
import os, random
rng = random.Random(5000)
for d in range(50):
    os.makedirs(f'small/d{d:02}', exist_ok=True)
    for i in range(100):
        with open(f'small/d{d:02}/f{i:03}.txt', 'wb') as f:
            f.write(rng.randbytes(1024) + b'x' * 3072)
EOF
  fi
  if [[ ! -f smallzip.zip ]]; then
    echo "making a zip of 20,000 small deflated entries" >&2
    python3 - <<'EOF'
import random, zipfile
rng = random.Random(20000)
words = [b'alpha', b'beta', b'gamma', b'delta', b'epsilon', b'zeta', b'eta', b'theta']
with zipfile.ZipFile('smallzip.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(20000):
        body = b' '.join(rng.choice(words) for _ in range(rng.randint(50, 600)))
        z.writestr(f'e{i // 500:02}/entry{i:05}.txt', body)
EOF
  fi
  # made each time: it takes a moment, and is never stale
  cc -O2 -Wall -Wextra -Werror -o commit_floor "$root/bench/floor/commit_floor.c"
  if [[ ! -d gztree ]]; then
    echo "making 64 .gz files of 4 MiB" >&2
    mkdir -p gztree
    for i in $(seq -w 0 63); do
      dd if=big bs=1M skip=$((10#$i * 4 % 252)) count=4 status=none | gzip -6 >"gztree/part$i.bin.gz"
    done
  fi
  cd - >/dev/null
}

# made only for the rows that need them
make_many() {
  case $1 in
    zip1m) [[ -f $data/many-1m.zip ]] || python3 "$root/bench/many_zip.py" "$data/many-1m.zip" 1000000 ;;
    zip10m) [[ -f $data/many-10m.zip ]] || python3 "$root/bench/many_zip.py" "$data/many-10m.zip" 10000000 ;;
    tree1m)
      if [[ ! -d $data/tree1m ]]; then
        echo "making a tree of 1,000,000 empty files" >&2
        mkdir -p "$data/tree1m.part"
        "$data/commit_floor" excl "$data/tree1m.part" 1000000 0 1000
        mv "$data/tree1m.part" "$data/tree1m"
      fi
      ;;
  esac
}

# the mean size of a zip's entries, for a floor that makes as many files of it
mean_size() {
  python3 -c "import sys, zipfile; l = zipfile.ZipFile(sys.argv[1]).infolist(); print(sum(i.file_size for i in l) // len(l), len(l))" "$1"
}

# ---------------------------------------------------------------- measuring

# measure OURS... -- PEER...: the median seconds and the largest peak memory
# (MiB) of each over RUNS runs, the two taking turns so that a disturbance of
# the machine (say, the file system still freeing the last row's files)
# weighs on both alike; the output folder is emptied before each run,
# outside the time. The peak comes from GNU time: a child of Python would
# count Python's own memory from before the exec.
measure() {
  python3 - "${row_runs:-$runs}" "$out" "$@" <<'EOF2'
import os, shutil, statistics, subprocess, sys, tempfile, time
runs, out, args = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
peak_file = tempfile.NamedTemporaryFile(prefix="peak", delete=False).name
cut = args.index("--")
cmds = [args[:cut], args[cut + 1:]]
times, peaks = [[], []], [0, 0]
for _ in range(runs):
    for k, cmd in enumerate(cmds):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        # the last run's writes reach the disk first, not during this one
        os.sync()
        t = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + cmd,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err = p.stderr.read()
        p.stderr.close()
        _, status, _ = os.wait4(p.pid, 0)
        times[k].append(time.perf_counter() - t)
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f"failed ({code}): {' '.join(cmd)}\n{err.decode(errors='replace')}")
        with open(peak_file) as f:
            peaks[k] = max(peaks[k], int(f.read().split()[-1]))  # KiB
os.remove(peak_file)
print(" ".join(f"{statistics.median(times[k]):.3f} {peaks[k] / 1024:.1f}" for k in range(2)))
EOF2
}

table=()
# row NAME PEER_NAME -- OUR_CMD... -- PEER_CMD...
row() {
  local name=$1 peer=$2; shift 3
  local ours=() theirs=()
  while [[ $1 != -- ]]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  local r
  r=$(measure "${ours[@]}" -- "${theirs[@]}") || { echo "$r" >&2; return 1; }
  read -r ta ma tb mb <<<"$r"
  table+=("$(printf '| %s | %s | %s s | %s s | %s | %s MiB | %s MiB |' "$name" "$peer" "$ta" "$tb" \
    "$(python3 -c "print(f'{$ta / $tb:.2f}')")" "$ma" "$mb")")
}

has_jobs() { "$bin" --help 2>&1 | grep -q -- '--jobs'; }

make_data
q=(-q -y)
for r in "${rows[@]}"; do
  case $r in
    gz)
      row "one 256 MiB .gz" "gzip -dc" -- "$bin" files "${q[@]}" -t "$out" "$data/big.gz" -- sh -c "gzip -dc '$data/big.gz' >'$out/big'"
      row "one 256 MiB .gz" "igzip -dc" -- "$bin" files "${q[@]}" -t "$out" "$data/big.gz" -- sh -c "igzip -dc '$data/big.gz' >'$out/big'"
      ;;
    zip)
      row "deflated zip, one 256 MiB member" "bsdtar -xf" -- "$bin" dir "${q[@]}" -t "$out" "$data/big-deflate.zip" -- bsdtar -xf "$data/big-deflate.zip" -C "$out"
      ;;
    aes)
      row "AES-256 zip, one 256 MiB member" "7z x" -- "$bin" dir "${q[@]}" -t "$out" "$data/big-aes.zip" -- "$sevenzip" x -bd -y -pbench "-o$out" "$data/big-aes.zip"
      ;;
    enc)
      # the authentication code over the same bytes is the floor of any decryption
      row ".enc of 256 MiB" "openssl dgst -sha1 -hmac" -- "$bin" files "${q[@]}" -t "$out" "$data/big.enc" -- openssl dgst -sha1 -hmac bench -out /dev/null "$data/big.enc"
      ;;
    smallzip)
      row "zip of 20,000 small entries, dir" "bsdtar -xf" -- "$bin" dir "${q[@]}" -t "$out" "$data/smallzip.zip" -- bsdtar -xf "$data/smallzip.zip" -C "$out"
      row "zip of 20,000 small entries, dir" "unzip -q" -- "$bin" dir "${q[@]}" -t "$out" "$data/smallzip.zip" -- unzip -q "$data/smallzip.zip" -d "$out"
      read -r size count <<<"$(mean_size "$data/smallzip.zip")"
      row "zip of 20,000 small entries, dir" "floor O_TMPFILE, $count of $size B" -- "$bin" dir "${q[@]}" -t "$out" "$data/smallzip.zip" -- "$data/commit_floor" tmpfile "$out" "$count" "$size" 500
      row "zip of 20,000 small entries, dir" "floor O_EXCL, $count of $size B" -- "$bin" dir "${q[@]}" -t "$out" "$data/smallzip.zip" -- "$data/commit_floor" excl "$out" "$count" "$size" 500
      # two processes sharing the folders, as two workers do: what both cores could give
      half=$((count / 2))
      row "zip of 20,000 small entries, dir" "floor O_TMPFILE, two at once" -- "$bin" dir "${q[@]}" -t "$out" "$data/smallzip.zip" -- sh -c "'$data/commit_floor' tmpfile '$out' $half $size 500 0 2 & '$data/commit_floor' tmpfile '$out' $((count - half)) $size 500 1 2 && wait \$!"
      ;;
    small)
      row "dir, 5,000 files of 4 KiB" "cp -r" -- "$bin" dir "${q[@]}" -t "$out" "$data/small" -- cp -r "$data/small" "$out/small"
      row "dir, 5,000 files of 4 KiB" "floor O_TMPFILE" -- "$bin" dir "${q[@]}" -t "$out" "$data/small" -- "$data/commit_floor" tmpfile "$out" -s "$data/small"
      row "dir, 5,000 files of 4 KiB" "floor O_EXCL" -- "$bin" dir "${q[@]}" -t "$out" "$data/small" -- "$data/commit_floor" excl "$out" -s "$data/small"
      ;;
    gztree)
      if has_jobs; then
        row "dir, 64 .gz of 4 MiB" "ours --jobs 1" -- "$bin" dir "${q[@]}" --jobs 2 -t "$out" "$data/gztree" -- "$bin" dir "${q[@]}" --jobs 1 -t "$out" "$data/gztree"
      else
        row "dir, 64 .gz of 4 MiB" "gzip -dc of each" -- "$bin" dir "${q[@]}" -t "$out" "$data/gztree" -- sh -c "for f in '$data'/gztree/*.gz; do gzip -dc \"\$f\" >'$out'/\$(basename \"\$f\" .gz); done"
      fi
      ;;
    zip1m | zip10m)
      make_many "$r"
      z=$data/many-${r#zip}.zip
      n=$([[ $r == zip1m ]] && echo 1,000,000 || echo 10,000,000)
      row_runs=${SCALE_RUNS:-1}
      row "dry run, zip of $n empty entries" "unzip -l" -- "$bin" dir "${q[@]}" -n -t "$out" "$z" -- unzip -l "$z"
      row "zip of $n empty entries, dir" "bsdtar -xf" -- "$bin" dir "${q[@]}" -t "$out" "$z" -- bsdtar -xf "$z" -C "$out"
      unset row_runs
      ;;
    tree1m)
      make_many tree1m
      row_runs=${SCALE_RUNS:-1}
      row "dir, 1,000,000 empty files" "cp -r" -- "$bin" dir "${q[@]}" -t "$out" "$data/tree1m" -- cp -r "$data/tree1m" "$out/tree1m"
      unset row_runs
      ;;
    wine)
      # what Wine and zlib cost: the Windows build against ours on Linux
      exe=${TSRESTORE_EXE:-$root/build/win64/src/cli/tsrestore.exe}
      [[ -f $exe ]] || { echo "no Windows build at $exe (scripts/build-windows.sh)" >&2; exit 2; }
      export WINEPREFIX=${WINEPREFIX:-$(dirname "$(dirname "$(dirname "$exe")")")/wineprefix} WINEDEBUG=-all
      # one server and its services for all runs, started here: their start is not
      # the program's time, and they must not hold the measuring pipes open
      # a prefix not made yet: Wine's first start goes on setting it up in the
      # background after the program has returned, and the first rows would
      # time that too; make it and wait until its server has ended
      if [[ ! -f $WINEPREFIX/system.reg ]]; then
        /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 </dev/null
        /usr/lib/wine/wineserver -w
      fi
      /usr/lib/wine/wineserver -p || true  # one may be running already
      /usr/lib/wine/wine64 "$exe" --version >/dev/null 2>&1 </dev/null
      w=(/usr/lib/wine/wine64 "$exe")
      row "one 256 MiB .gz, Wine" "ours on Linux" -- "${w[@]}" files "${q[@]}" -t "$out" "$data/big.gz" -- "$bin" files "${q[@]}" -t "$out" "$data/big.gz"
      row ".enc of 256 MiB, Wine" "ours on Linux" -- "${w[@]}" files "${q[@]}" -t "$out" "$data/big.enc" -- "$bin" files "${q[@]}" -t "$out" "$data/big.enc"
      row "deflated zip, 256 MiB, Wine" "ours on Linux" -- "${w[@]}" dir "${q[@]}" -t "$out" "$data/big-deflate.zip" -- "$bin" dir "${q[@]}" -t "$out" "$data/big-deflate.zip"
      row "AES-256 zip, 256 MiB, Wine" "ours on Linux" -- "${w[@]}" dir "${q[@]}" -t "$out" "$data/big-aes.zip" -- "$bin" dir "${q[@]}" -t "$out" "$data/big-aes.zip"
      /usr/lib/wine/wineserver -k || true
      ;;
    *) echo "unknown row: $r" >&2; exit 2 ;;
  esac
done
rm -rf "$out"

echo
echo "$(date +%F), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), median of $runs"
echo
echo "| work | peer | ours | peer | ours / peer | our peak memory | peer's peak memory |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
