#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: once in a
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer;
# then the threaded suites once more under ThreadSanitizer. The normal build
# is also packaged and the packages checked. Every build treats compiler
# warnings as errors (TSR_WERROR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

./scripts/deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 900)
}

run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSR_WERROR=ON
# the Debian packages from that build: lintian, and the programs run from an
# unpacked root
./scripts/check-package.sh build/release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" \
  run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DTSR_SANITIZE=ON -DTSR_BUILD_BENCH=OFF -DTSR_WERROR=ON
# ThreadSanitizer over the threaded code: the hand-off queue, parked threads
# and write-behind pipe, the second thread of the authentication code, the
# workers, the zip extraction, the engine (Pause, Stop, Cancel, the end of a
# worker) and the window with its engine thread.
# Only these test programs are built; any report fails the run. Debian's Qt
# is not instrumented, so in the window's suite accesses made inside Qt are
# not judged (ignore_noninstrumented_modules); every access of our own code still is,
# and the engine thread hands calls to the window under a lock of ours.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSR_TSAN=ON -DTSR_BUILD_BENCH=OFF -DTSR_WERROR=ON
cmake --build build/tsan -j"$jobs" --target tsr_util_tests tsr_crypto_tests tsr_workers_tests tsr_engine_tests tsr_ui_tests
tsan="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1"
for suite in util crypto workers engine; do
  TSAN_OPTIONS="$tsan" build/tsan/tests/tsr_${suite}_tests --gtest_brief=1
done
TSAN_OPTIONS="$tsan ignore_noninstrumented_modules=1" QT_QPA_PLATFORM=offscreen \
  build/tsan/tests/tsr_ui_tests --gtest_brief=1
# The Windows build, cross-compiled with MinGW-w64: its test programs under
# Wine, then tsrestore.exe on the sample backup, compared byte for byte with
# the normal build's restore.
windows_start=$SECONDS
TSR_JOBS=$jobs ./scripts/build-windows.sh build/win64
export WINEPREFIX="$root/build/win64/wineprefix" WINEDEBUG=-all
# the util, crypto, workers, engine, startup and window suites; their tests that need Linux
# things are left out by name in tests/windows/CMakeLists.txt
(cd build/win64 && ctest --output-on-failure -R '^win_')
tests/windows/sample-e2e.sh build/release build/win64
# the window program on Qt's windows platform inside Xvfb: it starts, and it
# restores the sample backup as the Linux build does
tests/windows/gui-smoke.sh build/release build/win64
echo "Windows part: $((SECONDS - windows_start)) s"
echo "All tests passed (normal, sanitizer, thread-sanitizer and Windows builds)."
