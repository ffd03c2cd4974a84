#!/usr/bin/env bash
# Runs one fuzz target for a number of seconds:
#   fuzz/run.sh zip_directory|zip_extract|zip_methods|gz_member|enc_stream|text|deflate64 SECONDS [libFuzzer options]
# Builds the targets with clang in $TSR_FUZZ_BUILD (default build/fuzz), a
# build of the whole project with -DTSR_BUILD_FUZZ=ON, makes
# the seed corpus with the project's writers, and fuzzes with the seeds and a
# growing corpus kept in the build folder. Findings land in
# <build>/findings/<target>/; keep each one under
# tests/data/fuzz-regressions/<target>/ once it is fixed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?target name}
seconds=${2:?seconds to run}
shift 2
build=${TSR_FUZZ_BUILD:-$root/build/fuzz}
cxx=$(command -v clang++-14 || command -v clang++)
cc=$(command -v clang-14 || command -v clang)

# a folder that the former stand-alone fuzz project configured is made anew
if [[ -f $build/CMakeCache.txt ]] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTSR_BUILD_FUZZ=ON -DTSR_BUILD_GUI=OFF -DTSR_BUILD_TESTS=OFF -DTSR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"${TSR_FUZZ_JOBS:-2}" --target "fuzz_$target" make_seeds >/dev/null

seeds=$build/seeds
rm -rf "$seeds"
"$build/fuzz/make_seeds" "$seeds"
corpus=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$corpus" "$findings"

# Leaks are reported; a hang is an input that runs past -timeout seconds.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  "$build/fuzz/fuzz_$target" "$corpus" "$seeds/$target" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$@"
