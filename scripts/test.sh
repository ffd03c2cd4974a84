#!/usr/bin/env bash
# Installs what each step needs (scripts/deps.sh), then runs the steps in
# order: the format check, every test in a normal build, the Debian packages
# (scripts/check-package.sh), every test under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded suites under ThreadSanitizer, and
# the Windows build under Wine. Every build treats compiler warnings as
# errors (TSR_WERROR) and goes through ccache, whose folder (CCACHE_DIR,
# ccache's own default unless set) lies outside the clone, so that a later
# run on the same machine reuses it. The time of each step is printed at
# the end, also when a step fails.
#   scripts/test.sh            every step
#   scripts/test.sh STEP...    only these (format release package asan tsan windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=${TSR_JOBS:-$(nproc)}
export TSR_JOBS=$jobs
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
# paths below the clone hash alike wherever it lies
export CCACHE_BASEDIR=$root

# builds a folder and runs its tests
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 900 | tee ctest.log)
}

# Tests that skip when run as root (a folder root may read or delete from
# anyway) run again as an unprivileged user, so that they run at all. The
# test programs are copied where that user may run them.
run_skipped_unprivileged() {
  local dir=$1
  [[ $(id -u) -eq 0 ]] || return 0
  local names
  names=$(sed -n 's/^[[:space:]]*[0-9]* - \([A-Za-z0-9_/.]*\) (Skipped)$/\1/p' "$dir/ctest.log" | paste -sd:)
  [[ -n $names ]] || return 0
  local work
  work=$(mktemp -d)
  chmod 755 "$work"
  cp "$dir"/tests/tsr_*_tests "$work/"
  install -d -o nobody -g nogroup "$work/home"
  local ran=0 suite out
  for suite in "$work"/tsr_*_tests; do
    out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/home" TMPDIR="$work/home" \
      QT_QPA_PLATFORM=offscreen "$suite" --gtest_filter="$names" --gtest_brief=1 2>&1) || {
      echo "$out"
      rm -rf "$work"
      return 1
    }
    if grep -q "SKIPPED" <<<"$out"; then
      echo "$out"
      echo "$(basename "$suite"): a test skipped as an unprivileged user too"
      rm -rf "$work"
      return 1
    fi
    ran=$((ran + $(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' <<<"$out" | head -1)))
  done
  rm -rf "$work"
  echo "As user nobody: $ran tests that skip as root passed (${names//:/ })."
  (( ran == $(tr ':' '\n' <<<"$names" | wc -l) ))
}

step_format() {
  ./scripts/deps.sh clang-format git
  # the house style of .clang-format over every C and C++ source
  git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
}

step_release() {
  ./scripts/deps.sh run test
  run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSR_WERROR=ON
  run_skipped_unprivileged build/release
}

# the Debian packages, built twice as Debian would: lintian, hardening, the
# same bytes, and the programs run in a fresh root
step_package() {
  ./scripts/deps.sh run test package
  ./scripts/check-package.sh build/package
}

step_asan() {
  ./scripts/deps.sh run test
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" \
    run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DTSR_SANITIZE=ON -DTSR_BUILD_BENCH=OFF -DTSR_WERROR=ON
}

# ThreadSanitizer over the threaded code: the owner queue, parked threads
# and write-behind pipe, the second thread of the authentication code, the
# workers, the zip extraction, the engine (Pause, Stop, Cancel, the end of a
# worker) and the window with its engine thread.
# Only these test programs are built, and their tests run side by side
# (ctest labels them by suite); any report fails the run. Debian's Qt is not
# instrumented, so in the window's suite accesses made inside Qt are not
# judged (ignore_noninstrumented_modules); every access of our own code still
# is, and the engine thread hands calls to the window under a lock of ours.
step_tsan() {
  ./scripts/deps.sh run test
  cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSR_TSAN=ON -DTSR_BUILD_BENCH=OFF -DTSR_WERROR=ON
  cmake --build build/tsan -j"$jobs" --target tsr_util_tests tsr_crypto_tests tsr_workers_tests tsr_engine_tests \
    tsr_ui_tests
  local tsan="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1"
  (cd build/tsan && TSAN_OPTIONS="$tsan" ctest --output-on-failure -j"$jobs" --timeout 900 \
    -L '^(util|crypto|workers|engine)$')
  (cd build/tsan && TSAN_OPTIONS="$tsan ignore_noninstrumented_modules=1" QT_QPA_PLATFORM=offscreen \
    ctest --output-on-failure -j"$jobs" --timeout 900 -L '^ui$')
}

# The Windows build, cross-compiled with MinGW-w64: its test programs under
# Wine, then tsrestore.exe on the sample backup, compared byte for byte with
# the normal build's restore.
step_windows() {
  ./scripts/deps.sh windows
  ./scripts/build-windows.sh build/win64
  # the util, crypto, workers, engine, startup and window suites; their tests that need Linux
  # things are left out by name in tests/windows/CMakeLists.txt
  (cd build/win64 && WINEPREFIX="$root/build/win64/wineprefix" WINEDEBUG=-all ctest --output-on-failure -R '^win_')
  WINEPREFIX="$root/build/win64/wineprefix" WINEDEBUG=-all tests/windows/sample-e2e.sh build/release build/win64
  # the window program on Qt's windows platform inside Xvfb: it starts, and it
  # restores the sample backup as the Linux build does
  WINEDEBUG=-all tests/windows/gui-smoke.sh build/release build/win64
}

steps=("$@")
((${#steps[@]})) || steps=(format release package asan tsan windows)
times=()
report() {
  local status=$?
  echo
  echo "Time of each step (${jobs} jobs):"
  printf '  %s\n' "${times[@]}"
  ((status == 0)) || echo "  (failed in: $current)"
}
trap report EXIT
total=$SECONDS
for current in "${steps[@]}"; do
  declare -F "step_$current" >/dev/null || { echo "no step $current" >&2; exit 2; }
  echo "==== $current"
  start=$SECONDS
  "step_$current"
  times+=("$(printf '%-8s %5d s' "$current" $((SECONDS - start)))")
done
times+=("$(printf '%-8s %5d s' all $((SECONDS - total)))")
echo "All steps passed: ${steps[*]}."
