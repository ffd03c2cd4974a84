#!/usr/bin/env bash
# Installs what is missing, builds everything, and shows what was built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)"
echo
echo "Built:"
find build/release -maxdepth 3 -type f -perm -u+x -name 'tsr*' | sort
