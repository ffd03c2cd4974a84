#!/usr/bin/env bash
# Installs what is missing for the command line (scripts/deps.sh run), builds
# tsrestore and mksample alone (no desktop program, tests or benchmarks),
# writes the sample backup and restores it with tsrestore, printing the
# summaries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

./scripts/deps.sh run
build=${TSR_BUILD_DIR:-build/sample}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTSR_BUILD_GUI=OFF -DTSR_BUILD_TESTS=OFF -DTSR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"${TSR_JOBS:-$(nproc)}" --target tsrestore mksample

tsrestore=$build/src/cli/tsrestore
export TSRESTORE_PASSWORD=sample-pass-2024

rm -rf sample-backup restored
"$build"/tools/mksample/mksample sample-backup

echo
echo "== tsrestore dir sample-backup/mirror -> restored/mirror"
"$tsrestore" dir --yes --target restored/mirror sample-backup/mirror

echo
echo "== tsrestore dir sample-backup/mirror/archive.zip -> restored/archive"
"$tsrestore" dir --yes --target restored/archive sample-backup/mirror/archive.zip

echo
echo "== tsrestore schedule --date 2024-03-06 sample-backup/schedule -> restored/schedule"
"$tsrestore" schedule --yes --date 2024-03-06 --target restored/schedule sample-backup/schedule

echo
echo "Restored files:"
find restored -type f | sort
